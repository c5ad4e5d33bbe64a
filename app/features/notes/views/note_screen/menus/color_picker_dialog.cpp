/*
 * Shows a dialog of text and background colours for the controller's selection, and draws the icon
 * that previews a selection's two colours. The panel reads the current colours once, builds a
 * wrapping row of tiles for each palette and marks the matching tiles. A released tile signals the
 * panel, which applies the colour first and then emits its own signal, on which the surrounding
 * layer is dismissed. The layer is the panel's parent, so the panel goes with it.
 */
#include "app/features/notes/views/note_screen/menus/color_picker_dialog.h"

#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/theme.h"
#include "app/common/widgets/overlay_menu.h"
#include "platform/async/await.h"
#include "platform/richtext/controller.h"

namespace app {

namespace {

using note_colors::ColorOption;
namespace keys = norv::richtext::keys;

constexpr QColor kTileGrey{0x2B, 0x2C, 0x30};
constexpr QColor kTileEdge{255, 255, 255, 41};      // white at 16 %
constexpr QColor kEmptyBarFill{255, 255, 255, 64};  // white at 25 %
constexpr QColor kEmptyBarEdge{255, 255, 255, 77};  // white at 30 %
// The theme's primary colour marks the chosen tile.
constexpr QColor kSelectedEdge = theme::color::blue;
constexpr int kTileGap = 8;
constexpr int kPanelMargin = 16;
// Used both as the panel's minimum width and as the lower bound in the dialog's placement.
constexpr int kPanelMinWidth = 200;
constexpr int kPaletteGap = 18;

// Tiles laid out left to right and wrapped into rows, 8 apart both ways.
class TileWrap : public QWidget {
public:
    explicit TileWrap(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how many tiles fit across, so the layout has to ask heightForWidth
        // once it knows the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Takes ownership of the tile but does not place it. Tiles get their geometry in resizeEvent,
    // so add them before the wrap is sized.
    void add(QWidget* tile) {
        tile->setParent(this);
        tiles_.append(tile);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int perRow = perRowFor(width);
        // Division rounded up. Ten tiles at width 300 give 7 per row and (10 + 6) / 7 = 2 rows, so
        // the height is 2 * 36 + 8 = 80. With no tiles, rows is 0 and so is the height.
        const int rows = (int(tiles_.size()) + perRow - 1) / perRow;
        return rows == 0 ? 0 : rows * ColorTile::kSide + (rows - 1) * kTileGap;
    }
    // Asks for room to put the tiles in one row: ten tiles want 10 * 36 + 9 * 8 = 432. A narrower
    // width makes them wrap.
    QSize sizeHint() const override {
        const int n = int(tiles_.size());
        const int width = n * ColorTile::kSide + std::max(0, n - 1) * kTileGap;
        return QSize(width, heightForWidth(width));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Uses the same count per row as heightForWidth, so the rows fill just the height that was
        // reserved. With 7 per row, the tile at index 8 goes to column 1, row 1, at (44, 44).
        const int perRow = perRowFor(event->size().width());
        for (int i = 0; i < int(tiles_.size()); ++i)
            tiles_[i]->setGeometry((i % perRow) * (ColorTile::kSide + kTileGap),
                                   (i / perRow) * (ColorTile::kSide + kTileGap), ColorTile::kSide,
                                   ColorTile::kSide);
    }

private:
    static int perRowFor(int width) {
        // The last tile in a row needs no gap after it, so one gap is added to the width before
        // dividing: 80 gives 88 / 44 = 2 tiles. The minimum of 1 keeps the callers from dividing
        // by zero when the width is less than a tile.
        return std::max(1, (width + kTileGap) / (ColorTile::kSide + kTileGap));
    }

    QList<QWidget*> tiles_;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setTextStyle(label, 14, true, theme::color::white);
    return label;
}

// Leaves its font and pen set on the painter, so a caller that strokes a path afterwards must set
// its own pen first.
void drawLetter(QPainter& painter, const QRectF& box, int pixelSize, const QColor& color) {
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("A"));
}

}  // namespace

QPixmap buildColorPickerIcon(const norv::richtext::Attributes& style) {
    // The pixmap holds twice the pixels in each direction, while the drawing below stays in
    // logical units.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(theme::size::rowIcon, theme::size::rowIcon) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it must be cleared before anything is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QColor> text = note_colors::colorFromAttributeValue(style.value(keys::color));
    const std::optional<QColor> background =
        note_colors::colorFromAttributeValue(style.value(keys::background));
    // The letter stands above the bar, which sits 1 pixel above the bottom edge.
    const QRectF bar(1, theme::size::rowIcon - 1 - 6, 18, 6);
    // The letter's box ends at rowIcon - 8, one pixel above the bar, whose top is at rowIcon - 7.
    drawLetter(painter, QRectF(0, -2, theme::size::rowIcon, theme::size::rowIcon - 6), 16,
               text.value_or(theme::color::white));
    QPainterPath shape;
    shape.addRoundedRect(bar, 3, 3);
    if (background) {
        painter.fillPath(shape, *background);
    } else {
        painter.fillPath(shape, kEmptyBarFill);
        painter.setPen(QPen(kEmptyBarEdge, 1));
        painter.drawPath(shape);
    }
    return pixmap;
}

ColorTile::ColorTile(ColorOption option, bool background, bool selected, QWidget* parent)
    : QWidget(parent), option_(std::move(option)), background_(background), selected_(selected) {
    setObjectName(QStringLiteral("colorTile"));
    setToolTip(option_.label);
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
}

// In the text palette the option colours the letter and the ground stays grey; in the background
// palette it colours the ground. An option without a colour falls back to grey.
QColor ColorTile::tileColor() const {
    if (!background_) return kTileGrey;
    return option_.color.value_or(kTileGrey);
}

QColor ColorTile::letterColor() const {
    if (!background_) return option_.color.value_or(theme::color::white);
    if (!option_.color) return theme::color::white;
    // Keeps the letter readable on its ground: a white tile has luminance 1 and gets a black
    // letter, a black tile has 0 and gets a white one.
    return note_colors::relativeLuminance(*option_.color) > 0.5 ? theme::color::black : theme::color::white;
}

void ColorTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal edge = selected_ ? 2 : 1;
    // A stroke is centred on its path, so the box is drawn in by half the pen's width to keep the
    // frame inside the widget. A selected tile has a 2-pixel pen and a box from 1 to 35.
    const QRectF box = QRectF(rect()).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, theme::size::colorTileRadius, theme::size::colorTileRadius);
    painter.fillPath(shape, tileColor());
    painter.setPen(QPen(selected_ ? kSelectedEdge : kTileEdge, edge));
    painter.drawPath(shape);
    drawLetter(painter, QRectF(rect()), 16, letterColor());
}

void ColorTile::mouseReleaseEvent(QMouseEvent* event) {
    // Checked on release, so a press that slides off the tile before letting go chooses nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT chosen();
    event->accept();
}

ColorPickerPanel::ColorPickerPanel(norv::richtext::RichTextController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
    setObjectName(QStringLiteral("colorPickerDialog"));
    // Keeps mouse events that nothing in the panel accepts from passing on to the parent layer.
    setAttribute(Qt::WA_NoMousePropagation);
    setMinimumWidth(kPanelMinWidth);
    // Without a controller the panel still opens, with no current colours, and choosing a tile
    // changes no text. The values must be read before the tiles are built, as a tile's selected
    // mark is fixed when it is made.
    if (controller) {
        const norv::richtext::Attributes style = controller->selectionStyle();
        currentText_ = note_colors::attributeHexValue(style.value(keys::color));
        currentBackground_ = note_colors::attributeHexValue(style.value(keys::background));
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    column->setSpacing(kTileGap);
    column->addWidget(heading(QStringLiteral("텍스트 색상"), this));
    column->addWidget(buildColorOptionsWrap(currentText_, false, note_colors::textPalette(), textTiles_));
    column->addSpacing(kPaletteGap);
    column->addWidget(heading(QStringLiteral("배경 색상"), this));
    column->addWidget(
        buildColorOptionsWrap(currentBackground_, true, note_colors::backgroundPalette(), backgroundTiles_));
}

QWidget* ColorPickerPanel::buildColorOptionsWrap(const std::optional<QString>& current, bool background,
                                                 const QList<ColorOption>& palette,
                                                 QList<ColorTile*>& tiles) {
    auto* wrap = new TileWrap(this);
    wrap->setObjectName(background ? QStringLiteral("backgroundPalette") : QStringLiteral("textPalette"));
    for (const ColorOption& option : palette) {
        // Made without a parent; the wrap adopts it on the next line. The tile is also added to
        // the caller's list, which does not own it.
        auto* tile = new ColorTile(option, background, note_colors::isSelected(option, current));
        wrap->add(tile);
        tiles.append(tile);
        // Captures the option by value, because the loop's reference is gone by the time a tile is
        // clicked.
        connect(tile, &ColorTile::chosen, this, [this, option, background] {
            // The controller is held by a QPointer, so one destroyed while the dialog is open
            // reads as null and is skipped. The colour is applied before the signal, since the
            // signal dismisses the layer that owns this panel.
            if (controller_) note_colors::applyColorOption(*controller_, option, background);
            Q_EMIT chosen();
        });
    }
    return wrap;
}

void ColorPickerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The corners outside the rounded shape stay unpainted, so what lies behind the panel shows
    // there.
    shape.addRoundedRect(QRectF(rect()), theme::size::dialogRadius, theme::size::dialogRadius);
    painter.fillPath(shape, theme::color::darkDialog);
}

OverlayLayer* openColorPicker(QWidget* over, norv::richtext::RichTextController* controller) {
    auto* layer = new OverlayLayer(over, theme::color::dialogBarrier);
    layer->setObjectName(QStringLiteral("colorPickerLayer"));
    auto* panel = new ColorPickerPanel(controller, layer);
    QObject::connect(panel, &ColorPickerPanel::chosen, layer, &OverlayLayer::dismiss);
    QObject::connect(layer, &OverlayLayer::pressedOutside, layer, &OverlayLayer::dismiss);
    layer->show();
    layer->setPlacement([panel](OverlayLayer& into) {
        // Room never falls below the minimum width, so the clamp's bounds cannot cross. In a
        // window 180 wide the panel is still 200 wide and starts at -10, overhanging equally on
        // both sides.
        const int room = std::max(kPanelMinWidth, into.width() - 2 * theme::size::dialogWindowMargin);
        const int width = std::clamp(panel->sizeHint().width(), kPanelMinWidth, room);
        // Worked out after the width, since a narrower panel wraps its tiles into more rows. A
        // result of 0 or less means no height for that width is known, and the size hint is used
        // instead.
        const int height =
            panel->heightForWidth(width) > 0 ? panel->heightForWidth(width) : panel->sizeHint().height();
        panel->setGeometry(
            QRect(QPoint((into.width() - width) / 2, (into.height() - height) / 2), QSize(width, height)));
    });
    panel->show();
    return layer;
}

// Carries no result back: a chosen colour has already been applied to the controller by the time
// the task completes.
QCoro::Task<void> showTextAndBackgroundColorPicker(QWidget* over,
                                                   norv::richtext::RichTextController* controller) {
    // With no widget to open over, the task completes at once and no dialog is shown.
    if (!over) co_return;
    OverlayLayer* layer = openColorPicker(over, controller);
    // The dialog went, however it went.
    auto closed = norv::signalOnce(layer, &QObject::destroyed);
    co_await closed;
}

}  // namespace app
