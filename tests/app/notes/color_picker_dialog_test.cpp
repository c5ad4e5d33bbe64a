/*
 * Covers the colour picker from the panel's tiles to the edit in the document. Each test that
 * needs a selection builds a controller over a one-word document, and the panel reads its current
 * colours from there. Clicking a tile in the dialog changes the controller's document, closes the
 * layer and lets a waiting coroutine go on. The toolbar icon is tested separately by reading
 * pixels from the pixmap it draws.
 */
#include "app/features/notes/views/note_screen/menus/color_picker_dialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>

#include "app/common/theme.h"
#include "app/common/widgets/overlay_menu.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// The selection 0 to 4 covers exactly "word", so the attributes given are those of the whole
// selection. The newline is its own plain operation, which keeps the word first in the JSON that
// the dialog test reads back.
std::unique_ptr<rt::RichTextController> coloured(QJsonObject attributes) {
    const QJsonArray ops{QJsonObject{{"insert", "word"}, {"attributes", attributes}},
                         QJsonObject{{"insert", "\n"}}};
    return std::make_unique<rt::RichTextController>(rt::Document::fromJson(ops), rt::TextSelection{0, 4});
}

// Gives the index of the selected tile, -1 for none and -2 for several, so a doubled mark cannot
// pass as a correct one.
int markedIndex(const QList<ColorTile*>& tiles) {
    int marked = -1;
    for (int i = 0; i < int(tiles.size()); ++i) {
        if (!tiles[i]->isSelected()) continue;
        if (marked != -1) return -2;  // more than one
        marked = i;
    }
    return marked;
}

// Raises the flag only once the picker's task has finished. A QCoro task starts at the call and
// runs on when its handle is dropped, so the caller may ignore the result, but the pointers passed
// in must stay valid until the flag is set.
QCoro::Task<void> pickThenFlag(QWidget* over, rt::RichTextController* controller, bool* done) {
    auto picking = showTextAndBackgroundColorPicker(over, controller);
    co_await picking;
    *done = true;
}

struct MarkCase {
    const char* what;
    QJsonObject attributes;
    std::optional<QString> text;
    std::optional<QString> background;
    // Expected tile positions: 0 is the default tile without a colour, and -1 means that no tile
    // is marked.
    int textTile;
    int backgroundTile;
};

TEST(ColorPickerPanel, MarksTheTilesOfTheSelectionsColours) {
    // Eight-digit colours carry the alpha first. "#00FF0000" has alpha 0 and counts as no colour,
    // while "#80FF0000" is half transparent, loses its alpha and becomes "#ff0000", which no tile
    // has. The css value rgb(235, 236, 237) is eb, ec, ed in hex and so finds background tile 1.
    const MarkCase cases[] = {
        {"no colours: both defaults", {}, std::nullopt, std::nullopt, 0, 0},
        {"upper-case blue and a yellow background",
         {{"color", "#2B83A4"}, {"background", "#FDF3C9"}},
         QStringLiteral("#2b83a4"),
         QStringLiteral("#fdf3c9"),
         6,
         4},
        {"a transparent colour counts as none", {{"color", "#00FF0000"}}, std::nullopt, std::nullopt, 0, 0},
        {"a colour off the palette marks no tile",
         {{"color", "#80FF0000"}},
         QStringLiteral("#ff0000"),
         std::nullopt,
         -1,
         0},
        {"a css background",
         {{"background", "rgb(235, 236, 237)"}},
         std::nullopt,
         QStringLiteral("#ebeced"),
         0,
         1},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto controller = coloured(c.attributes);
        ColorPickerPanel panel(controller.get());
        EXPECT_EQ(panel.currentText(), c.text);
        EXPECT_EQ(panel.currentBackground(), c.background);
        EXPECT_EQ(markedIndex(panel.textTiles()), c.textTile);
        EXPECT_EQ(markedIndex(panel.backgroundTiles()), c.backgroundTile);
    }
}

TEST(ColorPickerPanel, TilesShowTheirColourAndAReadableLetter) {
    // The panel also has to work without a controller, since nothing here applies a colour.
    ColorPickerPanel panel(nullptr);
    ASSERT_EQ(panel.textTiles().size(), 10);
    ASSERT_EQ(panel.backgroundTiles().size(), 10);
    const QColor grey(0x2B, 0x2C, 0x30);
    for (ColorTile* tile : panel.textTiles()) {
        SCOPED_TRACE(tile->toolTip().toStdString());
        EXPECT_EQ(tile->size(), QSize(36, 36));
        EXPECT_EQ(tile->toolTip(), tile->option().label);
        EXPECT_EQ(tile->tileColor(), grey);
        // The default option has no colour, so its letter falls back to white.
        EXPECT_EQ(tile->letterColor(), tile->option().color.value_or(theme::color::white));
    }
    EXPECT_EQ(panel.textTiles()[0]->toolTip(), QStringLiteral("기본"));
    EXPECT_EQ(panel.backgroundTiles()[0]->tileColor(), grey);
    EXPECT_EQ(panel.backgroundTiles()[0]->letterColor(), theme::color::white);
    // Starts at 1 because tile 0 has no colour and the dereference below needs one.
    for (qsizetype i = 1; i < panel.backgroundTiles().size(); ++i) {
        ColorTile* tile = panel.backgroundTiles()[i];
        SCOPED_TRACE(tile->toolTip().toStdString());
        EXPECT_EQ(tile->tileColor(), *tile->option().color);
        EXPECT_EQ(tile->letterColor(), theme::color::black);
    }
    // A dark background would take a white letter.
    ColorTile dark({QStringLiteral("dark"), QColor(0x20, 0x20, 0x20)}, true, false);
    // The palette's backgrounds all take a black letter, so this tile is built by hand to reach
    // the other choice.
    EXPECT_EQ(dark.letterColor(), theme::color::white);
}

TEST(ColorPickerDialog, ChoosingATileAppliesItAndClosesPressingOutsideOnlyCloses) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    const auto controller = coloured({{"color", "#b54646"}});

    // Choosing "파란색" stores its digits and the dialog goes; the waiting caller completes.
    bool done = false;
    pickThenFlag(&window, controller.get(), &done);
    auto* panel = window.findChild<ColorPickerPanel*>();
    ASSERT_NE(panel, nullptr);
    // The geometry is read only after the panel is shown, when its size and place are settled.
    ASSERT_TRUE(norv::test::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_GE(panel->width(), 200);
    // Centred in the window.
    EXPECT_NEAR(panel->geometry().center().x(), window.width() / 2, 2);
    EXPECT_NEAR(panel->geometry().center().y(), window.height() / 2, 2);
    QTest::mouseClick(panel->textTiles()[6], Qt::LeftButton);
    ASSERT_TRUE(norv::test::waitUntil([&] { return done; }));
    // By the time the caller goes on, the panel is already gone from the window, not merely
    // hidden.
    EXPECT_EQ(window.findChild<ColorPickerPanel*>(), nullptr);
    EXPECT_EQ(controller->document().toJson().first().toObject().value("attributes").toObject(),
              (QJsonObject{{"color", "#2b83a4"}}));

    // The default background removes the attribute; a press outside changes nothing.
    OverlayLayer* layer = openColorPicker(&window, controller.get());
    // A QPointer turns null when its object is destroyed, so the wait below is for the layer's
    // deletion.
    const QPointer<OverlayLayer> watched(layer);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(norv::test::waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(controller->document().toJson().first().toObject().value("attributes").toObject(),
              (QJsonObject{{"color", "#2b83a4"}}));
    // Puts a background on the word first, so that choosing the default has something to remove;
    // it also has to show up as tile 9.
    controller->formatSelection(rt::Attribute::background(QStringLiteral("#fde1e5")));
    openColorPicker(&window, controller.get());
    panel = window.findChild<ColorPickerPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(markedIndex(panel->backgroundTiles()), 9);
    QTest::mouseClick(panel->backgroundTiles()[0], Qt::LeftButton);
    // Read straight after the click without waiting, so the edit must be made while the click is
    // handled. The text colour stays.
    EXPECT_EQ(controller->document().toJson().first().toObject().value("attributes").toObject(),
              (QJsonObject{{"color", "#2b83a4"}}));
}

TEST(ColorPickerIcon, ShowsTheLetterInTheTextColourOverTheBackgroundBar) {
    // Takes logical coordinates and scales them to the image's own pixels: at a ratio of 2, (10,
    // 16) reads the pixel at (20, 32).
    const auto pixelAt = [](const QPixmap& pixmap, QPointF logical) {
        const QImage image = pixmap.toImage();
        return image.pixelColor((logical * pixmap.devicePixelRatio()).toPoint());
    };
    const QPointF barMiddle(10, 16);  // the bar spans 1..19 across and 13..19 down
    // Colours given: the bar takes the background.
    const QPixmap withColours = buildColorPickerIcon(
        rt::Attributes{{QStringLiteral("color"), "#b54646"}, {QStringLiteral("background"), "#2b83a4"}});
    EXPECT_EQ(withColours.deviceIndependentSize(), QSizeF(20, 20));
    EXPECT_EQ(pixelAt(withColours, barMiddle), QColor(0x2B, 0x83, 0xA4));
    // The letter's strokes carry the text colour.
    const QImage letter = withColours.toImage();
    int red = 0;
    int white = 0;
    // Looks at the top 12 of 20 logical rows only, which stops above the bar at 13, so its colour
    // cannot be counted as part of the letter.
    for (int y = 0; y < letter.height() * 12 / 20; ++y) {
        for (int x = 0; x < letter.width(); ++x) {
            const QColor c = letter.pixelColor(x, y);
            // Half-covered edge pixels are left out by the alpha check; only solid strokes count.
            red += c.alpha() == 255 && c == QColor(0xB5, 0x46, 0x46);
            white += c.alpha() == 255 && c == Qt::white;
        }
    }
    EXPECT_GT(red, 10);
    EXPECT_EQ(white, 0);
    // No colours: a white letter, and a faint see-through bar.
    const QPixmap plain = buildColorPickerIcon({});
    const QColor bar = pixelAt(plain, barMiddle);
    EXPECT_GE(bar.red(), 250);
    // An alpha of 64 out of 255 is about a quarter opaque.
    EXPECT_NEAR(bar.alpha(), 64, 2);
    int whiteLetter = 0;
    const QImage plainImage = plain.toImage();
    for (int y = 0; y < plainImage.height() * 12 / 20; ++y)
        for (int x = 0; x < plainImage.width(); ++x)
            whiteLetter += plainImage.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(whiteLetter, 10);
}

}  // namespace
}  // namespace app::test
