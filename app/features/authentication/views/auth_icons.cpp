/*
 * Draws each glyph as vector shapes in coordinates between 2 and 22 on both axes, and hands the
 * drawing to drawnIcon as a callback along with the colour. Except for the white tick, the
 * callbacks set no pen, so their strokes depend on the painter as it is handed to them.
 */
#include "app/features/authentication/views/auth_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/drawn_icon.h"

namespace app::auth_icons {

QIcon envelope(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
    });
}

QIcon arrowForward(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
    });
}

QIcon arrowBack(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
    });
}

QIcon eye(const QColor& color, bool struckThrough) {
    return drawnIcon(color, [struckThrough](QPainter& p) {
        QPainterPath outline;
        outline.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point, so control heights of 2 and
        // 22 put the lids at 7 and 17. That leaves room for the circle of radius 3 around (12,
        // 12).
        outline.quadTo(12, 2, 22, 12);
        outline.quadTo(12, 22, 2, 12);
        p.drawPath(outline);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (struckThrough) p.drawLine(QPointF(4, 3), QPointF(20, 21));
    });
}

QIcon checkCircle(const QColor& color) {
    return drawnIcon(color, [color](QPainter& p) {
        // The disc is filled with the icon's colour, so the tick needs a pen of its own to stand
        // out on it.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
    });
}

QIcon error(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 17));
    });
}

}  // namespace app::auth_icons
