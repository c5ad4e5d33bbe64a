#include "app/features/authentication/views/auth_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace app::auth_icons {

namespace {

// Glyphs are drawn on a 24 x 24 grid and scaled.
QIcon drawn(const QColor& color, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int side : {16, 24, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 24.0, side / 24.0);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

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
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
    });
}

QIcon eye(const QColor& color, bool struckThrough) {
    return drawn(color, [struckThrough](QPainter& p) {
        QPainterPath outline;
        outline.moveTo(2, 12);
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
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
    });
}

QIcon error(const QColor& color) {
    return drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 17));
    });
}

}  // namespace app::auth_icons
