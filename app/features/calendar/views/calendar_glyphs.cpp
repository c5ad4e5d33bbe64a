/*
 * Draws each calendar glyph as a few lines, arcs and shapes in a lambda given to icons::drawn
 * together with the colour. Coordinates are in grid units with y growing downwards, and most
 * glyphs are centred on x = 12.
 */
#include "app/features/calendar/views/calendar_glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/icons.h"

namespace app::calendar_glyphs {

QIcon calendar(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        // The two rings run from 3 to 7 and so cross the top edge of the page at 5.
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
    });
}

QIcon clock(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // Both hands start at the centre of the face; their ends lie within its radius of 9.
        p.drawLine(QPointF(12, 12), QPointF(12, 7));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
    });
}

QIcon location(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        QPainterPath pin;
        pin.moveTo(12, 22);
        pin.cubicTo(5, 14, 5, 10, 5, 9);
        // Angles count counter-clockwise from the right, so 180 starts at (5, 9), where the first
        // curve ended, and -180 sweeps over the top to (19, 9). The last curve returns from there
        // to the tip at (12, 22).
        pin.arcTo(QRectF(5, 2, 14, 14), 180, -180);
        pin.cubicTo(19, 10, 19, 14, 12, 22);
        p.drawPath(pin);
        p.drawEllipse(QPointF(12, 9), 2.5, 2.5);
    });
}

QIcon description(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        for (const double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(8, y), QPointF(16, y));
    });
}

QIcon bell(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        QPainterPath body;
        body.moveTo(5, 17);
        body.lineTo(19, 17);
        body.lineTo(17, 14);
        body.lineTo(17, 10);
        // The dome's ellipse has its centre at (12, 10): the arc leaves from (17, 10), where the
        // last line ended, peaks at y = 4 and lands at (7, 10).
        body.arcTo(QRectF(7, 4, 10, 12), 0, 180);
        body.lineTo(7, 14);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(10, 20), QPointF(14, 20));
    });
}

QIcon warning(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20), QPointF(2, 20)}));
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
    });
}

QIcon checklist(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(5, 9), QPointF(8, 5)}));
        // The second tick repeats the first 9 units lower, as does its line.
        p.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(5, 18), QPointF(8, 14)}));
        p.drawLine(QPointF(11, 7), QPointF(21, 7));
        p.drawLine(QPointF(11, 16), QPointF(21, 16));
    });
}

QIcon plus(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

QIcon close(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon check(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(5, 12), QPointF(10, 17), QPointF(19, 7)}));
    });
}

QIcon replay(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        // drawArc takes sixteenths of a degree, hence the factor 16. Starting at the top and
        // turning 270 degrees counter-clockwise, it ends at the right, leaving the upper right
        // quarter open.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
        // The arrowhead's tip (12, 4) is the arc's starting point.
        p.drawPolyline(QPolygonF({QPointF(9, 1), QPointF(12, 4), QPointF(9, 7)}));
    });
}

QIcon trash(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        // The bin is left open at the top, where the lid line closes it, and narrows from 12 wide
        // to 10.
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
    });
}

QIcon pending(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        for (const double x : {8.0, 12.0, 16.0}) p.drawPoint(QPointF(x, 12));
    });
}

}  // namespace app::calendar_glyphs
