/*
 * Builds the library's icons from strokes, one function for each glyph. Each hands `icons::drawn`
 * the colour and a painting routine, and gets back the finished `QIcon`. Coordinates lie between 2
 * and 22, with y growing downwards, so a new glyph should keep to that range to match the others
 * in size. The functions share no state and can be called in any order.
 */
#include "app/features/automation/views/library_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "app/common/icons.h"

namespace app::library_icons {

QIcon code(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(4, 12), QPointF(9, 17)}));
        p.drawPolyline(QPolygonF({QPointF(15, 7), QPointF(20, 12), QPointF(15, 17)}));
    });
}

QIcon globe(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        // The narrow ellipse further down spans the same height as this circle (y 3 to 21) and is
        // centred on the same x of 12, so the two meet at the poles.
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawEllipse(QRectF(8, 3, 8, 18));
    });
}

QIcon plus(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

QIcon block(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // The circle has radius 9 around (12, 12). The ends of this stroke lie about 8.5 from that
        // centre, so it stays just inside the ring.
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
    });
}

QIcon close(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon heart(const QColor& color, bool filled) {
    return icons::drawn(color, [color, filled](QPainter& p) {
        // The outline starts and ends at (12, 20), and its right half mirrors the left about x =
        // 12 (2 with 22, 3 with 21, 8 with 16). A change to one half needs its mirror in the
        // other.
        QPainterPath path(QPointF(12, 20));
        path.cubicTo(QPointF(2, 13), QPointF(3, 4), QPointF(8, 4));
        path.cubicTo(QPointF(10, 4), QPointF(11.5, 5.5), QPointF(12, 7));
        path.cubicTo(QPointF(12.5, 5.5), QPointF(14, 4), QPointF(16, 4));
        path.cubicTo(QPointF(21, 4), QPointF(22, 13), QPointF(12, 20));
        if (filled) p.setBrush(color);
        p.drawPath(path);
    });
}

QIcon play(const QColor& color) {
    return icons::drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
    });
}

QIcon download(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 20), QPointF(19, 20), QPointF(19, 16)}));
    });
}

QIcon folder(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF(
            {QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(21, 8), QPointF(21, 19), QPointF(3, 19)}));
    });
}

QIcon cloudDownload(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        // The path is left open between (7, 18) and (17, 18), so the arrow passes through the gap
        // down to y = 20 without crossing a base line.
        QPainterPath cloud(QPointF(7, 18));
        cloud.cubicTo(QPointF(2, 18), QPointF(2, 11), QPointF(7, 11));
        cloud.cubicTo(QPointF(8, 5), QPointF(16, 5), QPointF(17, 10));
        cloud.cubicTo(QPointF(22, 10), QPointF(22, 18), QPointF(17, 18));
        p.drawPath(cloud);
        p.drawLine(QPointF(12, 10), QPointF(12, 20));
        p.drawPolyline(QPolygonF({QPointF(9, 17), QPointF(12, 20), QPointF(15, 17)}));
    });
}

QIcon inbox(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(6, 4), QPointF(18, 4), QPointF(21, 13),
                                 QPointF(21, 20), QPointF(3, 20)}));
        p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(8, 13), QPointF(10, 16), QPointF(14, 16),
                                  QPointF(16, 13), QPointF(21, 13)}));
    });
}

QIcon copy(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        // The page behind is drawn as an open line that stops at (5, 15) and (15, 5), so none of
        // its strokes show through this unfilled front page.
        p.drawRoundedRect(QRectF(9, 9, 12, 12), 2, 2);
        p.drawPolyline(
            QPolygonF({QPointF(5, 15), QPointF(3, 15), QPointF(3, 3), QPointF(15, 3), QPointF(15, 5)}));
    });
}

QIcon save(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolygon(
            QPolygonF({QPointF(4, 4), QPointF(17, 4), QPointF(20, 7), QPointF(20, 20), QPointF(4, 20)}));
        p.drawRect(QRectF(8, 4, 7, 5));
        p.drawEllipse(QRectF(9.5, 12, 5, 5));
    });
}

}  // namespace app::library_icons
