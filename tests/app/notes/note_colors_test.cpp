/*
 * Checks the note colour helpers from a stored attribute value to the edited document. Reading and
 * marking belong together: attributeHexValue turns a stored value into the optional hex string
 * that isSelected compares with an option. The palettes feed the later tests, which pick their
 * options from them by index and hand them to applyColorOption with a rich text controller.
 * Everything runs on plain values and in-memory documents, so no fixture is needed and the tests
 * depend on no order.
 */
#include "app/features/notes/views/note_screen/editor/note_colors.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <optional>

#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;
using namespace app::note_colors;

// Pairs one stored value with the two readings expected of it: argb, alpha included, from
// colorFromAttributeValue, and current, six digits without alpha, from attributeHexValue. They can
// differ: `#00FF0000` still reads as a colour but has no current value.
struct ReadCase {
    const char* what;
    QVariant value;
    std::optional<QRgb> argb;  // none: no colour
    // Compared only when value holds a string; the other rows leave it empty.
    std::optional<QString> current;
};

TEST(NoteColors, ReadsStoredValuesAsColoursAndCurrentValues) {
    // In `#80FF0000` the first pair, 80, is the alpha, so the current value keeps only ff0000.
    // `rgb(256, 0, 0)` comes out black because 256 is 0x100, whose low 8 bits are zero. QColor(1,
    // 2, 3, 4) takes its alpha last while QRgb holds it in the top byte, hence 0x04010203.
    const ReadCase cases[] = {
        {"opaque six digits", QStringLiteral("#9E9E9E"), 0xFF9E9E9E, QStringLiteral("#9e9e9e")},
        {"eight digits carry alpha first", QStringLiteral("#80FF0000"), 0x80FF0000,
         QStringLiteral("#ff0000")},
        {"alpha 0 is no current value", QStringLiteral("#00FF0000"), 0x00FF0000, std::nullopt},
        {"three digits are no colour", QStringLiteral("#FFF"), std::nullopt, std::nullopt},
        {"blanks around are trimmed", QStringLiteral("  #2b83a4 "), 0xFF2B83A4, QStringLiteral("#2b83a4")},
        {"a sign is no digit", QStringLiteral("#-12345"), std::nullopt, std::nullopt},
        {"no hash", QStringLiteral("9E9E9E"), std::nullopt, std::nullopt},
        {"css rgb", QStringLiteral("rgb(255, 0, 0)"), 0xFFFF0000, QStringLiteral("#ff0000")},
        {"css rgba, alpha 7 is clamped to 1", QStringLiteral("rgba(1, 2, 3, 7)"), 0xFF010203,
         QStringLiteral("#010203")},
        {"css red 256 keeps its low 8 bits", QStringLiteral("rgb(256, 0, 0)"), 0xFF000000,
         QStringLiteral("#000000")},
        {"css percentages are no colour", QStringLiteral("rgb(50%, 0, 0)"), std::nullopt, std::nullopt},
        {"css is case-sensitive", QStringLiteral("RGB(1, 2, 3)"), std::nullopt, std::nullopt},
        {"css after other text", QStringLiteral("colour: rgb(1, 2, 3);"), 0xFF010203,
         QStringLiteral("#010203")},
        {"css with two pieces", QStringLiteral("rgb(1, 2)"), std::nullopt, std::nullopt},
        {"css with an unreadable alpha is opaque", QStringLiteral("rgba(4, 5, 6, x)"), 0xFF040506,
         QStringLiteral("#040506")},
        {"0x literal ARGB", QStringLiteral("0xFF00FF00"), 0xFF00FF00, QStringLiteral("#00ff00")},
        {"0x literal that is no number", QStringLiteral("0xZZ"), std::nullopt, std::nullopt},
        {"transparent", QStringLiteral("transparent"), std::nullopt, std::nullopt},
        {"transparent in any case", QStringLiteral("TransParent"), std::nullopt, std::nullopt},
        {"a colour object as it is", QVariant::fromValue(QColor(1, 2, 3, 4)), 0x04010203, std::nullopt},
        {"a number is no colour", QVariant(42), std::nullopt, std::nullopt},
        {"no value", QVariant(), std::nullopt, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QColor> color = colorFromAttributeValue(c.value);
        // Ends the test when only one side has a colour, so that c.argb can be dereferenced below
        // whenever color is set.
        ASSERT_EQ(color.has_value(), c.argb.has_value());
        if (color) {
            EXPECT_EQ(color->rgba(), *c.argb);
        }
        // attributeHexValue takes a JSON value, which is built here from the row's text. Rows
        // holding a QColor, a number or nothing skip this check.
        if (c.value.metaType() == QMetaType::fromType<QString>()) {
            EXPECT_EQ(attributeHexValue(QJsonValue(c.value.toString())), c.current);
        }
    }

    // rgba with a decimal alpha: black at one half.
    const std::optional<QColor> half = parseCssColor(QStringLiteral("rgba(0, 0, 0, 0.5)"));
    ASSERT_TRUE(half);
    // QColor::rgb() reports an opaque alpha in the top byte, so the mask leaves just red, green
    // and blue to compare with black.
    EXPECT_EQ(half->rgb() & 0xFFFFFF, 0u);
    // One half falls between two 8-bit steps (0.5 * 255 = 127.5), so a result one step off, such
    // as 128/255, about 0.502, must pass too.
    EXPECT_NEAR(half->alphaF(), 0.5, 1.0 / 255);
    // Only text reads from a stored JSON value.
    EXPECT_FALSE(colorFromAttributeValue(QJsonValue(42.0)));
    // A default-built QJsonValue is JSON null; it must give no value at all, not an empty string.
    EXPECT_FALSE(attributeHexValue(QJsonValue()));
}

TEST(NoteColors, WritesSixLowerCaseDigits) {
    EXPECT_EQ(colorToHex(QColor(0x2B, 0x83, 0xA4)), QStringLiteral("#2b83a4"));
    // Alpha is dropped on writing, so even a fully transparent colour gives six digits, with each
    // small component padded to two.
    EXPECT_EQ(colorToHex(QColor(1, 2, 3, 0)), QStringLiteral("#010203"));
    EXPECT_EQ(colorToHex(QColor(255, 255, 255)), QStringLiteral("#ffffff"));
}

// Other tests rely on these positions, such as index 6 of the text palette for the blue. Entry 0
// of each palette carries no colour and serves to remove the attribute.
TEST(NoteColors, PalettesHoldTheirEntriesInOrder) {
    const QList<ColorOption>& text = textPalette();
    const QList<ColorOption>& background = backgroundPalette();
    // Asserted rather than expected, because the checks below index up to entry 9.
    ASSERT_EQ(text.size(), 10);
    ASSERT_EQ(background.size(), 10);
    EXPECT_EQ(text[0].label, QStringLiteral("기본"));
    EXPECT_FALSE(text[0].color);
    EXPECT_EQ(text[6].label, QStringLiteral("파란색"));
    EXPECT_EQ(colorToHex(*text[6].color), QStringLiteral("#2b83a4"));
    EXPECT_EQ(text[9].label, QStringLiteral("빨간색"));
    EXPECT_EQ(colorToHex(*text[9].color), QStringLiteral("#b54646"));
    EXPECT_EQ(background[0].label, QStringLiteral("기본 배경"));
    EXPECT_FALSE(background[0].color);
    EXPECT_EQ(background[1].label, QStringLiteral("회색 배경"));
    EXPECT_EQ(colorToHex(*background[1].color), QStringLiteral("#ebeced"));
    // Every background is light enough for a black letter.
    for (qsizetype i = 1; i < background.size(); ++i) {
        SCOPED_TRACE(background[i].label.toStdString());
        // The loop starts at 1 since entry 0 has no colour; this stops the test before an empty
        // one is dereferenced.
        ASSERT_TRUE(background[i].color);
        EXPECT_EQ(background[i].color->alpha(), 255);
        EXPECT_GT(relativeLuminance(*background[i].color), 0.5);
    }
    // The two ends fix the scale on which the 0.5 bound above is measured.
    EXPECT_DOUBLE_EQ(relativeLuminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(Qt::black), 0.0);
}

// Pairs a coloured option and the default one with a value and with none: the default matches only
// the absence of a value.
TEST(NoteColors, MarksTheTileOfTheCurrentValue) {
    const ColorOption blue = textPalette()[6];
    const ColorOption none = textPalette()[0];
    EXPECT_TRUE(isSelected(blue, QStringLiteral("#2b83a4")));
    EXPECT_FALSE(isSelected(blue, std::nullopt));
    EXPECT_FALSE(isSelected(none, QStringLiteral("#2b83a4")));
    EXPECT_TRUE(isSelected(none, std::nullopt));
    // A transparent stored value has no current value, so the default is marked.
    EXPECT_TRUE(isSelected(none, attributeHexValue(QJsonValue(QStringLiteral("#00FF0000")))));
}

// Describes one edit: the ops before, the selection, the option and the ops expected after. The
// background flag decides whether the option touches the `background` or the `color` attribute.
struct ApplyCase {
    const char* what;
    QJsonArray before;
    // Two character offsets, the second one not included: {1, 3} in `hello` covers `el`.
    rt::TextSelection selection;
    ColorOption option;
    bool background;
    QJsonArray after;
};

TEST(NoteColors, ApplyingAnOptionFormatsTheSelection) {
    const auto text = [](const QString& insert, QJsonObject attributes = {}) {
        QJsonObject op{{"insert", insert}};
        // The comparison of op arrays is exact, so a run without attributes must lack the key
        // instead of holding an empty object.
        if (!attributes.isEmpty()) op.insert(QStringLiteral("attributes"), attributes);
        return op;
    };
    // In the last case offsets 1 to 4 of `ab\ncd\n` cover `b`, the line break and `c`; the break
    // stays bare and so splits the background into two runs. In the second case the freed `hel`
    // has the same attributes as `lo` again, so both merge into one op.
    const ApplyCase cases[] = {
        {"파란색 stores its six digits",
         {text("hello\n")},
         {0, 5},
         textPalette()[6],
         false,
         {text("hello", {{"color", "#2b83a4"}}), text("\n")}},
        {"기본 배경 removes the background",
         {text("hel", {{"background", "#fde1e5"}}), text("lo\n")},
         {0, 5},
         backgroundPalette()[0],
         true,
         {text("hello\n")}},
        {"기본 removes the colour only where selected",
         {text("hello", {{"color", "#b54646"}}), text("\n")},
         {1, 3},
         textPalette()[0],
         false,
         {text("h", {{"color", "#b54646"}}), text("el"), text("lo", {{"color", "#b54646"}}), text("\n")}},
        {"a background over two lines leaves the line break alone",
         {text("ab\ncd\n")},
         {1, 4},
         backgroundPalette()[2],
         true,
         {text("a"), text("b", {{"background", "#f3e4da"}}), text("\n"),
          text("c", {{"background", "#f3e4da"}}), text("d\n")}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        rt::RichTextController controller(rt::Document::fromJson(c.before), c.selection);
        applyColorOption(controller, c.option, c.background);
        EXPECT_EQ(controller.document().toJson(), c.after);
    }

    // A collapsed selection sets the colour of the text typed next.
    rt::RichTextController controller(rt::Document::fromJson({text("ab\n")}),
                                      rt::TextSelection::collapsed(1));
    applyColorOption(controller, textPalette()[1], false);
    // Replaces zero characters at offset 1, a plain insert between `a` and `b`. Only the `x` takes
    // the colour, which leaves three ops.
    controller.replaceText(1, 0, QStringLiteral("x"));
    EXPECT_EQ(controller.document().toJson(),
              (QJsonArray{text("a"), text("x", {{"color", "#828282"}}), text("b\n")}));
}

}  // namespace
}  // namespace app::test
