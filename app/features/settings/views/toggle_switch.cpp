/*
 * Draws a switch and turns clicks into requests, with value_ as the one state behind both. A click
 * emits changeRequested() with the opposite value and changes nothing; the owner answers with
 * setValue(), which stores the value and schedules the repaint.
 */
#include "app/features/settings/views/toggle_switch.h"

#include <QPainter>

#include "app/common/theme.h"

namespace app {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    // A checkable button would flip its own checked state on a click, before the owner has agreed.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { emit changeRequested(!value_); });
}

void ToggleSwitch::setValue(bool value) {
    if (value_ == value) return;
    value_ = value;
    setAccessibleDescription(value ? QStringLiteral("on") : QStringLiteral("off"));
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return {46, 26};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 46 x 26 the track is 40 x 16, and half its height, 8, rounds the ends fully.
    const QRectF track = QRectF(rect()).adjusted(3, 5, -3, -5);
    QColor trackColor = value_ ? theme::color::blue : theme::color::grey400;
    if (!isEnabled()) trackColor.setAlpha(90);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    // At 46 x 26 the knob is 22 wide and starts at x = 2 when off and at 46 - 22 - 2 = 22 when on.
    const qreal diameter = height() - 4;
    const qreal x = value_ ? width() - diameter - 2 : 2;
    QColor knob = value_ ? theme::color::white : theme::color::grey100;
    if (!isEnabled()) knob = theme::color::grey300;
    painter.setBrush(knob);
    painter.setPen(QPen(theme::color::grey500, 0.5));
    painter.drawEllipse(QRectF(x, 2, diameter, diameter));
}

}  // namespace app
