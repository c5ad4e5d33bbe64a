/*
 * Paints glyphs at run time from lines, arcs and paths. Those built with drawn() have their
 * painting function run once for each pixmap size on a scaled 24-unit grid, so their coordinates
 * are grid units, and they keep its pen and empty brush unless they set their own. sparkle() and
 * person() instead paint one pixmap of the requested size, with coordinates as fractions of it,
 * and exit() and settings() paint a single pixmap of 24 pixels.
 */
#include "app/common/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>
#include <QtMath>

namespace app::icons {

namespace {

QPixmap canvas(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined, so it has to be filled before anything is painted over
    // it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPainterPath star(QPointF centre, qreal outer, qreal inner) {
    QPainterPath path;
    // Eight points 45 degrees apart, the even ones tips at `outer`, the odd ones notches at
    // `inner`. Subtracting a quarter turn puts the first tip straight up, as y grows downward: i =
    // 0 gives (0, -outer) and i = 2 gives (outer, 0) from the centre.
    for (int i = 0; i < 8; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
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

QIcon drawn(const QColor& color, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int side : {16, 24, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Divides by 24.0 because 16 / 24 in integers would be 0. At side 16 the pen of 2 comes
        // out about 1.3 pixels wide, at 48 it is 4.
        painter.scale(side / 24.0, side / 24.0);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // Called four times for one icon, so it must paint the same glyph each time; pen and brush
        // changes do not carry over, as each size has a new painter.
        draw(painter);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The board.

void paintHeart(QPainter& painter, const QRectF& box, const QColor& color, bool filled) {
    QPainterPath heart;
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    // Two curves join the bottom tip and the notch: in the 18 x 18 box at (3, 3) that heart()
    // uses, the tip is at (12, 19.2) and the notch at (12, 7.5). Their control points mirror each
    // other about the middle and lie partly outside the box, which pulls the lobes wide.
    heart.moveTo(o + QPointF(w / 2, h * 0.9));
    heart.cubicTo(o + QPointF(-w * 0.1, h * 0.45), o + QPointF(w * 0.2, -h * 0.1),
                  o + QPointF(w / 2, h * 0.25));
    heart.cubicTo(o + QPointF(w * 0.8, -h * 0.1), o + QPointF(w * 1.1, h * 0.45),
                  o + QPointF(w / 2, h * 0.9));
    // This pen and brush stay set on the caller's painter afterwards.
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    painter.drawPath(heart);
}

void paintShare(QPainter& painter, const QRectF& box, const QColor& color) {
    // Dot centres sit 1.5 radii in from the edges, so a dot ends half a radius inside the box. A
    // width of 18 gives a radius of about 2.6.
    const double r = box.width() / 7;
    const QPointF from(box.left() + r * 1.5, box.center().y());
    const QPointF up(box.right() - r * 1.5, box.top() + r * 1.5);
    const QPointF down(box.right() - r * 1.5, box.bottom() - r * 1.5);
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(from, up);
    painter.drawLine(from, down);
    // The dots are painted after the lines so that they lie over the line ends.
    painter.setBrush(color);
    for (const QPointF& dot : {from, up, down}) painter.drawEllipse(dot, r, r);
}

QIcon heart(const QColor& color, bool filled) {
    return drawn(color, [color, filled](QPainter& p) { paintHeart(p, QRectF(3, 3, 18, 18), color, filled); });
}

QIcon share(const QColor& color) {
    return drawn(color, [color](QPainter& p) { paintShare(p, QRectF(3, 3, 18, 18), color); });
}

// The rail and the account menu.

QPixmap sparkle(int size, const QColor& color) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the size but never drops below 1.5: size 14 would give 1 and gets 1.5,
    // size 28 gives 2.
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
    // The control points are at 0.55 of the size, but the curve itself rises only to about 0.64,
    // which leaves a gap below the head, whose edge is at 0.53.
    body.moveTo(size * 0.15, size * 0.9);
    body.cubicTo(size * 0.15, size * 0.55, size * 0.85, size * 0.55, size * 0.85, size * 0.9);
    body.closeSubpath();
    p.drawPath(body);
    if (crossedOut) {
        // The figure is filled without a pen, so the stroke needs one of its own.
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
        // Each tooth starts 7 units from the centre, within the stroke of the ring drawn below
        // (radius 6.5, pen 2, so out to 7.5), and therefore joins it without a gap.
        p.drawLine(centre + direction * 7, centre + direction * 9.5);
    }
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 6.5, 6.5);
    p.drawEllipse(centre, 2.5, 2.5);
    return QIcon(pixmap);
}

// The authentication screens.

QIcon envelope(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
    });
}

QIcon arrowForward(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
    });
}

QIcon arrowBack(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        // arrowForward() mirrored, each x replaced by 24 - x: the tip moves from 20 to 4 and the
        // barbs from 13 to 11.
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
    });
}

QIcon eye(const QColor& color, bool struckThrough) {
    return drawn(color, [struckThrough](QPainter& p) {
        QPainterPath outline;
        outline.moveTo(2, 12);
        // A quadratic curve gets only halfway to its control point: the lids peak at y 7 and 17,
        // which leaves room for the iris from 9 to 15.
        outline.quadTo(12, 2, 22, 12);
        outline.quadTo(12, 22, 2, 12);
        p.drawPath(outline);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (struckThrough) p.drawLine(QPointF(4, 3), QPointF(20, 21));
    });
}

QIcon checkCircle(const QColor& color) {
    return drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        // With half the pen's width the disc reaches 11 units from the centre, still inside the
        // grid.
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
    });
}

// The note views.

QIcon tag(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawPolygon(
            QPolygonF({QPointF(3, 4), QPointF(12, 4), QPointF(21, 13), QPointF(13, 21), QPointF(3, 12)}));
        p.drawEllipse(QPointF(8, 9), 1.5, 1.5);
    });
}

QIcon collapse(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        // y grows downward, so the middle point at 9 lies above the ends at 15.
        p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
    });
}

QIcon search(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        // The handle starts at the lens's rim, which at 45 degrees is about (14.2, 14.2).
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    });
}

QIcon clear(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QIcon people(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(9, 8), 3, 3);
        // drawArc counts in sixteenths of a degree from three o'clock, counter-clockwise, so this
        // is the upper half of the ellipse: shoulders rising from y 18 to 13.
        p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
        p.drawEllipse(QPointF(16, 9), 2.5, 2.5);
        p.drawArc(QRectF(13, 14, 8, 7), 0, 180 * 16);
    });
}

QIcon pdf(const QColor& color) {
    return drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        p.drawPolygon(
            QPolygonF({QPointF(5, 2), QPointF(15, 2), QPointF(20, 7), QPointF(20, 22), QPointF(5, 22)}));
        p.setPen(Qt::white);
        QFont font;
        // The size is in grid units, since the painter is scaled: 6 becomes 12 pixels at side 48
        // and 4 at side 16.
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(5, 10, 15, 9), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

QIcon moreVertical(const QColor& color) {
    return drawn(color, [color](QPainter& p) {
        // Without a pen the dots keep their exact radius of 2.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
    });
}

QIcon terminal(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(9, 12), QPointF(6, 15)}));
        p.drawLine(QPointF(11, 15), QPointF(17, 15));
    });
}

QIcon thumbUp(const QColor& color, bool filled) {
    return drawn(color, [color, filled](QPainter& p) {
        // Only the brush differs between the two states; the outline is stroked in both.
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
    return drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        for (double x : {4.0, 13.0}) {
            QPainterPath mark;
            mark.addEllipse(QPointF(x + 3, 10), 3, 3);
            mark.moveTo(x + 6, 10);
            // The tail leaves the round part at its right edge and curves down to the left.
            // Filling closes it with a straight line back to its start.
            mark.quadTo(x + 6, 16, x + 1, 18);
            p.drawPath(mark);
        }
    });
}

QIcon info(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        // The round cap makes the point a dot as wide as the pen, two units.
        p.drawPoint(QPointF(12, 7));
    });
}

QIcon error(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // The glyph of info() turned upside down: the stroke runs from 7 to 13 and the dot moves
        // from 7 to 17.
        p.drawPoint(QPointF(12, 17));
    });
}

QIcon tree(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawRect(QRectF(9, 3, 6, 5));
        p.drawRect(QRectF(3, 16, 6, 5));
        p.drawRect(QRectF(15, 16, 6, 5));
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        // The drops at x 6 and 18 end on the middle of the lower boxes' top edges.
        p.drawLine(QPointF(6, 12), QPointF(6, 16));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
    });
}

QIcon note(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
    });
}

QIcon help(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The negative span runs clockwise: from the left, over the top and the right, to the
        // bottom at (12, 12), where the stem begins.
        p.drawArc(QRectF(9, 6, 6, 6), 180 * 16, -270 * 16);
        p.drawLine(QPointF(12, 12), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
    });
}

QIcon coffeeCup(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        QPainterPath cup;
        cup.moveTo(4, 9);
        cup.lineTo(17, 9);
        cup.lineTo(16, 18);
        cup.quadTo(15.5, 20, 13.5, 20);
        cup.lineTo(7.5, 20);
        cup.quadTo(5.5, 20, 5, 18);
        cup.closeSubpath();
        p.drawPath(cup);
        // Starts at the bottom and sweeps half a turn counter-clockwise, which gives the right
        // half of the circle as the handle.
        p.drawArc(QRectF(15, 10, 6, 6), -90 * 16, 180 * 16);
        p.drawLine(QPointF(8, 3), QPointF(8, 6));
        p.drawLine(QPointF(12, 3), QPointF(12, 6));
    });
}

// The PDF viewer.

QIcon pdfOutlined(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF({{6, 2}, {14, 2}, {19, 7}, {19, 22}, {6, 22}}));
        // The crease joins both ends of the page's cut corner, (14, 2) and (19, 7), so the corner
        // looks folded.
        p.drawPolyline(QPolygonF({{14, 2}, {14, 7}, {19, 7}}));
        QFont font = p.font();
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        // Text is drawn with the pen, here still the icon's colour, where pdf() changes to white
        // to stand out on its filled page.
        p.drawText(QRectF(6, 11, 13, 8), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

}  // namespace app::icons
