#include "app/common/widgets/overlay_layer.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QWindow>
#include <utility>

namespace app {

OverlayLayer::OverlayLayer(QWidget* over, const QColor& barrier)
    : QWidget(over->window()), barrier_(barrier) {
    setObjectName(QStringLiteral("overlayLayer"));
    parentWidget()->installEventFilter(this);
    connect(over, &QObject::destroyed, this, &OverlayLayer::dismiss);
    hide();
}

void OverlayLayer::setPlacement(std::function<void(OverlayLayer&)> place) {
    place_ = std::move(place);
    if (isVisible()) fit();
}

void OverlayLayer::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    hide();
    deleteLater();
}

void OverlayLayer::fit() {
    setGeometry(parentWidget()->rect());
    raise();
    if (place_) place_(*this);
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    return QWidget::eventFilter(watched, event);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Q_EMIT pressedOutside();
    // Dismissing hid the layer; it is deleted later, so it is still here.
    if (passingPressesOn_ && dismissed_ && event->button() == Qt::LeftButton) passOn(*event);
}

void OverlayLayer::passOn(const QMouseEvent& press) {
    QWidget* top = parentWidget()->window();
    QWindow* handle = top->windowHandle();
    if (!handle) return;
    const QPointF at = mapTo(top, press.position());
    // Through the window, as the press came: the widget under it takes the press and the release that
    // follows, and the focus as a click gives it. The layer is hidden, so it is not found there again.
    QMouseEvent again(QEvent::MouseButtonPress, at, at, press.globalPosition(), press.button(),
                      press.buttons(), press.modifiers(), press.pointingDevice());
    again.setTimestamp(press.timestamp());
    QCoreApplication::sendEvent(handle, &again);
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

}  // namespace app
