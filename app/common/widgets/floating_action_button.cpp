/*
 * Paints a round button with a plus in two changeable colours and accepts presses inside the
 * circle only, not in the corners of its square. The face darkens while the button is held down.
 */
#include "app/common/widgets/floating_action_button.h"

#include <QPainter>

#include "app/common/theme.h"

namespace app {

FloatingActionButton::FloatingActionButton(QWidget* parent)
    : QAbstractButton(parent), face_(theme::color::lightBlue), icon_(theme::color::white) {
    setObjectName(QStringLiteral("floatingActionButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(theme::size::fabDiameter, theme::size::fabDiameter);
}

void FloatingActionButton::setColors(const QColor& face, const QColor& icon) {
    face_ = face;
    icon_ = icon;
    update();
}

bool FloatingActionButton::hitButton(const QPoint& pos) const {
    // Comparing squares avoids a root. In a 40-pixel square the radius is 20, and the corner (0,
    // 0) gives 400 + 400 = 800, more than 400, so it misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void FloatingActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge of the circle inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? face_.darker(115) : face_);
    painter.drawEllipse(circle);

    // A 24-pixel plus, like the toolkit's "add" icon, centred.
    const QPointF c = circle.center();
    const double arm = 7.0;
    QPen pen(icon_, 2.0, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

}  // namespace app
