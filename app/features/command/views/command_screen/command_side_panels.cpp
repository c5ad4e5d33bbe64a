#include "app/features/command/views/command_screen/command_side_panels.h"

#include <QEasingCurve>
#include <algorithm>

namespace app {

int sideSlotWidth(int windowWidth, bool shown, bool collapsed) {
    if (!shown) return 0;
    if (collapsed) return int(std::clamp(0.05 * windowWidth, 20.0, 60.0));
    return int(std::clamp(0.2 * windowWidth, 50.0, 400.0));
}

SidePanelSlot::SidePanelSlot(QWidget* parent) : QWidget(parent) {
    setFixedWidth(0);
    animation_.setDuration(400);
    // The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation_.setEasingCurve(easeInOut);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        setFixedWidth(value.toInt());
        emit widthChanged(width());
    });
}

void SidePanelSlot::setTargetWidth(int width, bool animated) {
    if (width == target_ && (animation_.state() == QAbstractAnimation::Running || this->width() == width))
        return;
    target_ = width;
    animation_.stop();
    place();
    if (!animated || this->width() == width) {
        setFixedWidth(width);
        emit widthChanged(width);
        return;
    }
    animation_.setStartValue(this->width());
    animation_.setEndValue(width);
    animation_.start();
}

void SidePanelSlot::setContent(QWidget* content) {
    if (content == content_) return;
    // Later: the old panel may be the one whose callback asked for this.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
    place();
}

QSize SidePanelSlot::sizeHint() const {
    return {target_, 0};
}

void SidePanelSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SidePanelSlot::place() {
    if (content_) content_->setGeometry(0, 0, std::max(target_, width()), height());
}

}  // namespace app
