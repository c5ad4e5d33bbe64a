/*
 * Builds the panel of a context menu and shows it on an overlay layer that covers the window. A
 * click on a row runs the entry's action and then emits `chosen`; that signal and a press outside
 * the panel both dismiss the layer. The layer owns the panel, so the two are deleted together, and
 * it places the panel again whenever it fits itself to the window.
 */
#include "app/common/widgets/overlay_menu.h"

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

OverlayMenu::OverlayMenu(const QList<OverlayMenuEntry>& entries, QWidget* parent, int iconSize)
    : QFrame(parent) {
    setObjectName(QStringLiteral("overlayMenu"));
    // A press between the rows is inside the menu, not outside it.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, theme::size::panelPadding, 0, theme::size::panelPadding);
    column->setSpacing(0);
    for (const OverlayMenuEntry& item : entries) {
        auto* row = new QPushButton(item.icon, item.text, this);
        row->setObjectName(QStringLiteral("overlayMenuEntry"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setIconSize(QSize(iconSize, iconSize));
        row->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                          " text-align: left; padding: 8px 12px; }"
                                          "QPushButton:hover { background-color: %2; }")
                               .arg(theme::css(item.color), theme::css(QColor(255, 255, 255, 25))));
        // The action is copied into the handler, so the caller's list need not outlive the
        // constructor. An entry without an action still closes the menu. The action runs first,
        // while the menu is still up.
        connect(row, &QPushButton::clicked, this, [this, action = item.action] {
            if (action) action();
            Q_EMIT chosen();
        });
        column->addWidget(row);
    }
}

// Matches the exact text; if two entries share it, one of their rows is returned.
QPushButton* OverlayMenu::entry(const QString& text) const {
    for (QPushButton* row : findChildren<QPushButton*>())
        if (row->text() == text) return row;
    return nullptr;
}

void OverlayMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), theme::size::panelRadius, theme::size::panelRadius);
    painter.fillPath(shape, theme::color::black87);
}

OverlayLayer* showOverlayMenu(QWidget* over, QPoint anchor, QPoint offset,
                              const QList<OverlayMenuEntry>& entries) {
    auto* layer = new OverlayLayer(over);
    layer->setObjectName(QStringLiteral("contextMenuLayer"));
    auto* menu = new OverlayMenu(entries, layer);
    QObject::connect(layer, &OverlayLayer::pressedOutside, layer, &OverlayLayer::dismiss);
    // Dismissing deletes the layer later, not at once, so the row whose click is being handled
    // outlives its own handler.
    QObject::connect(menu, &OverlayMenu::chosen, layer, &OverlayLayer::dismiss);
    // Must be set before show(), which runs it for the first time. In a window 800 wide, an anchor
    // at x = 700 leaves 800 - 700 - 10 = 90 for the width; an anchor beyond the edge gives 0, not
    // a negative size.
    layer->setPlacement([menu, anchor, offset](OverlayLayer& into) {
        const int roomWidth = std::max(0, into.width() - anchor.x() - 10);
        const int roomHeight = std::max(0, into.height() - anchor.y());
        menu->setGeometry(QRect(anchor + offset, QSize(std::min(theme::size::contextMenuWidth, roomWidth),
                                                       std::min(menu->sizeHint().height(), roomHeight))));
    });
    layer->show();
    return layer;
}

}  // namespace app
