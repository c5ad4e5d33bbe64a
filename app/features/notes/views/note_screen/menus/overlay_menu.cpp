/*
 * Lays a widget over a whole window and places a menu in it. showOverlayMenu() ties the parts
 * together: showing the layer fits it to the window and runs the placement function, and a press
 * outside or a chosen row dismisses it. The layer watches its window, so a resize repeats the same
 * fitting. Closing hides at once but destroys later, because it is often asked for from within the
 * layer's or a row's own event.
 */
#include "app/features/notes/views/note_screen/menus/overlay_menu.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRect>
#include <QShowEvent>
#include <QSize>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/theme.h"

namespace app {

// The parent is the window, so the layer also covers what lies around `over`.
OverlayLayer::OverlayLayer(QWidget* over, const QColor& barrier)
    : QWidget(over->window()), barrier_(barrier) {
    setObjectName(QStringLiteral("overlayLayer"));
    parentWidget()->installEventFilter(this);
    // The window can outlive `over`; without this the layer would stay behind on it.
    connect(over, &QObject::destroyed, this, &OverlayLayer::dismiss);
    // An explicit hide keeps Qt from showing the layer along with its window before show() is
    // called.
    hide();
}

void OverlayLayer::setPlacement(std::function<void(OverlayLayer&)> place) {
    place_ = std::move(place);
    // A hidden layer waits for showEvent(), which fits it then.
    if (isVisible()) fit();
}

void OverlayLayer::dismiss() {
    // Several paths lead here, such as a row's action and the chosen signal after it; only the
    // first call counts.
    if (dismissed_) return;
    dismissed_ = true;
    hide();
    deleteLater();
}

void OverlayLayer::fit() {
    // Size first: the placement function reads the layer's width and height.
    setGeometry(parentWidget()->rect());
    raise();
    if (place_) place_(*this);
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    // The event is only watched, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
    // Accepted, so the press does not go on to the window below.
    event->accept();
    Q_EMIT pressedOutside();
}

void OverlayLayer::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();  // the secondary press already closed what the layer holds
}

void OverlayLayer::showEvent(QShowEvent* event) {
    fit();
    QWidget::showEvent(event);
}

void OverlayLayer::paintEvent(QPaintEvent*) {
    if (barrier_.alpha() == 0) return;
    QPainter(this).fillRect(rect(), barrier_);
}

OverlayMenu::OverlayMenu(const QList<OverlayMenuEntry>& entries, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("overlayMenu"));
    // A press between the rows is inside the menu, not outside it.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (const OverlayMenuEntry& item : entries) {
        auto* row = new QPushButton(item.icon, item.text, this);
        row->setObjectName(QStringLiteral("overlayMenuEntry"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setIconSize(QSize(18, 18));
        row->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                          " text-align: left; padding: 8px 12px; }"
                                          "QPushButton:hover { background-color: %2; }")
                               .arg(theme::css(item.color), theme::css(QColor(255, 255, 255, 25))));
        // The action runs while the menu still exists, and the layer is dismissed afterwards. A
        // row without an action just closes the menu.
        connect(row, &QPushButton::clicked, this, [this, action = item.action] {
            if (action) action();
            Q_EMIT chosen();
        });
        column->addWidget(row);
    }
}

// The first row with exactly this text, or null.
QPushButton* OverlayMenu::entry(const QString& text) const {
    for (QPushButton* row : findChildren<QPushButton*>())
        if (row->text() == text) return row;
    return nullptr;
}

void OverlayMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), theme::size::contextMenuRadius, theme::size::contextMenuRadius);
    painter.fillPath(shape, theme::color::black87);
}

OverlayLayer* showOverlayMenu(QWidget* over, QPoint anchor, QPoint offset,
                              const QList<OverlayMenuEntry>& entries) {
    auto* layer = new OverlayLayer(over);
    layer->setObjectName(QStringLiteral("contextMenuLayer"));
    auto* menu = new OverlayMenu(entries, layer);
    QObject::connect(layer, &OverlayLayer::pressedOutside, layer, &OverlayLayer::dismiss);
    QObject::connect(menu, &OverlayMenu::chosen, layer, &OverlayLayer::dismiss);
    layer->setPlacement([menu, anchor, offset](OverlayLayer& into) {
        // Room is measured from the anchor: in a layer 800 wide, an anchor at x = 700 leaves 800 -
        // 700 - 10 = 90, and the menu takes the smaller of that and its usual width. An anchor
        // past the edge gives 0 instead of a negative size.
        const int roomWidth = std::max(0, into.width() - anchor.x() - 10);
        const int roomHeight = std::max(0, into.height() - anchor.y());
        menu->setGeometry(QRect(anchor + offset, QSize(std::min(theme::size::contextMenuWidth, roomWidth),
                                                       std::min(menu->sizeHint().height(), roomHeight))));
    });
    // Shown last, so the menu has its place before it is first painted.
    layer->show();
    return layer;
}

}  // namespace app
