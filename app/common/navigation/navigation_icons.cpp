/*
 * Paints the rail's and menu's icons in code, with the caller supplying the colour. Each public
 * function gets a transparent square from `canvas`, draws on it with an antialiased painter and
 * returns it as a pixmap or icon. `sparkle` and `person` place their shapes as fractions of
 * `size`, so they scale, while `exit` and `settings` use fixed coordinates on a 24-pixel square.
 */
#include "app/common/navigation/navigation_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace app::navigation_icons {

namespace {

QPixmap canvas(int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels, so without this fill the area around the drawing could
    // show garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPainterPath star(QPointF centre, qreal outer, qreal inner) {
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        // The eight points lie 45 degrees apart, starting at -90 degrees. As y grows downward,
        // point 0 is the top tip; even points take the outer radius and odd ones the inner, which
        // gives four tips.
        const qreal angle = M_PI / 4 * i - M_PI / 2;
        const QPointF point = centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

QPixmap sparkle(int size, const QColor& color) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the icon but never drops below 1.5: size 24 gives about 1.7, size 16
    // would give 1.14 and so gets 1.5.
    p.setPen(QPen(color, std::max(1.5, size / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(star(QPointF(size * 0.42, size * 0.58), size * 0.38, size * 0.11));
    p.drawPath(star(QPointF(size * 0.78, size * 0.22), size * 0.17, size * 0.05));
    return pixmap;
}

QPixmap person(int size, const QColor& color, bool crossedOut) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(size / 2.0, size * 0.33), size * 0.2, size * 0.2);
    QPainterPath body;
    body.moveTo(size * 0.15, size * 0.9);
    // With both control points at 0.55, the shoulders peak at about 0.64 of the height, leaving a
    // gap below the head, which ends at 0.53.
    body.cubicTo(size * 0.15, size * 0.55, size * 0.85, size * 0.55, size * 0.85, size * 0.9);
    body.closeSubpath();
    p.drawPath(body);
    if (crossedOut) {
        p.setPen(QPen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(size * 0.1, size * 0.1), QPointF(size * 0.9, size * 0.9));
    }
    return pixmap;
}

QIcon exit(const QColor& color) {
    const int size = 24;
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A door frame open on the right, and an arrow leaving through it.
    p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(5, 5), QPointF(5, 19), QPointF(13, 19)}));
    p.drawLine(QPointF(10, 12), QPointF(20, 12));
    p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
    return QIcon(pixmap);
}

QIcon settings(const QColor& color) {
    const int size = 24;
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(12, 12);
    for (int i = 0; i < 8; ++i) {
        const qreal angle = M_PI / 4 * i;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Each tooth runs from radius 7 to 9.5. The ring drawn below covers radii 5.5 to 7.5, so
        // it overlaps the inner ends and joins the teeth to the wheel.
        p.drawLine(centre + direction * 7, centre + direction * 9.5);
    }
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 6.5, 6.5);
    p.drawEllipse(centre, 2.5, 2.5);
    return QIcon(pixmap);
}

}  // namespace app::navigation_icons
