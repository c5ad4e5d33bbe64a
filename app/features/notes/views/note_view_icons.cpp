/*
 * Draws each glyph by handing drawnIcon a colour and a short recipe of shapes, laid out in a
 * square about 24 units wide with y growing downwards. Outlined glyphs use the painter as it
 * comes; those with solid parts first set a brush from their own copy of the colour. Arc angles
 * are given in sixteenths of a degree, anticlockwise from three o'clock, hence the factors of 16.
 */
#include "app/features/notes/views/note_view_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "app/common/drawn_icon.h"

namespace app::note_view_icons {

QIcon tag(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawPolygon(
            QPolygonF({QPointF(3, 4), QPointF(12, 4), QPointF(21, 13), QPointF(13, 21), QPointF(3, 12)}));
        p.drawEllipse(QPointF(8, 9), 1.5, 1.5);
    });
}

QIcon collapse(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        // A polyline stays open, unlike a polygon. The middle point has the smaller y, 9 against
        // 15, so the chevron points up.
        p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
    });
}

QIcon search(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        // The rim crosses the diagonal at 10 + 6 × 0.707, about 14.2, so the handle starts just
        // outside it.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    });
}

QIcon clear(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon people(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(9, 8), 3, 3);
        // The upper half of an ellipse: from (15, 18) over (9, 13) to (3, 18), centred under the
        // head at x = 9.
        p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(16, 9), 2.5, 2.5);
        p.drawArc(QRectF(13, 14, 8, 7), 0, 180 * 16);
    });
}

QIcon pdf(const QColor& color) {
    return drawnIcon(color, [color](QPainter& p) {
        p.setBrush(color);
        p.drawPolygon(
            QPolygonF({QPointF(5, 2), QPointF(15, 2), QPointF(20, 7), QPointF(20, 22), QPointF(5, 22)}));
        // Set only after the page is drawn, so the white pen colours the letters and not the
        // page's outline.
        p.setPen(Qt::white);
        QFont font;
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(5, 10, 15, 9), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

QIcon moreVertical(const QColor& color) {
    return drawnIcon(color, [color](QPainter& p) {
        // Without a pen the dots keep their radius of 2; a stroke would widen them and narrow the
        // gaps of 3 units between them.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
    });
}

QIcon terminal(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(9, 12), QPointF(6, 15)}));
        p.drawLine(QPointF(11, 15), QPointF(17, 15));
    });
}

QIcon thumbUp(const QColor& color, bool filled) {
    return drawnIcon(color, [color, filled](QPainter& p) {
        // Only the brush depends on `filled`, so the thumb keeps its shape and place when the
        // state changes.
        if (filled) p.setBrush(color);
        p.drawRect(QRectF(2, 10, 4, 11));
        QPainterPath hand;
        hand.moveTo(8, 10);
        hand.lineTo(12, 3);
        hand.quadTo(15, 3, 14.5, 6.5);
        hand.lineTo(14, 9);
        hand.lineTo(20, 9);
        hand.quadTo(22, 9, 21.5, 11.5);
        hand.lineTo(19.5, 19.5);
        hand.quadTo(19, 21, 17, 21);
        hand.lineTo(8, 21);
        hand.closeSubpath();
        p.drawPath(hand);
    });
}

QIcon quote(const QColor& color) {
    return drawnIcon(color, [color](QPainter& p) {
        p.setBrush(color);
        for (double x : {4.0, 13.0}) {
            QPainterPath mark;
            mark.addEllipse(QPointF(x + 3, 10), 3, 3);
            // Starts a second subpath at the circle's right edge for the tail. Filling treats the
            // open curve as closed by a straight line, which makes the tail solid.
            mark.moveTo(x + 6, 10);
            mark.quadTo(x + 6, 16, x + 1, 18);
            p.drawPath(mark);
        }
    });
}

QIcon info(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7));
    });
}

QIcon error(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The info glyph's stem and dot mirrored about y = 12: the stem 11 to 17 becomes 7 to 13,
        // and the dot moves from 7 to 17.
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 17));
    });
}

QIcon tree(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawRect(QRectF(9, 3, 6, 5));
        p.drawRect(QRectF(3, 16, 6, 5));
        p.drawRect(QRectF(15, 16, 6, 5));
        // The trunk leaves the top box at y = 8 (3 + 5) and meets a bar at 12. The bar runs from x
        // = 6 to 18, the middles of the lower boxes, whose tops are at 16.
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(6, 12), QPointF(6, 16));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
    });
}

QIcon note(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
    });
}

QIcon help(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The negative span runs clockwise: from the left (9, 9) over the top and the right to the
        // bottom (12, 12), where the stem takes over.
        p.drawArc(QRectF(9, 6, 6, 6), 180 * 16, -270 * 16);
        p.drawLine(QPointF(12, 12), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
    });
}

QIcon coffeeCup(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        QPainterPath cup;
        cup.moveTo(4, 9);
        cup.lineTo(17, 9);
        cup.lineTo(16, 18);
        cup.quadTo(15.5, 20, 13.5, 20);
        cup.lineTo(7.5, 20);
        cup.quadTo(5.5, 20, 5, 18);
        cup.closeSubpath();
        p.drawPath(cup);
        // Starts at the bottom and runs anticlockwise, giving the right half of the circle: (18,
        // 16) through (21, 13) to (18, 10).
        p.drawArc(QRectF(15, 10, 6, 6), -90 * 16, 180 * 16);
        p.drawLine(QPointF(8, 3), QPointF(8, 6));
        p.drawLine(QPointF(12, 3), QPointF(12, 6));
    });
}

}  // namespace app::note_view_icons
