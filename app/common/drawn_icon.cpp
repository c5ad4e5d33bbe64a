/*
 * Runs one drawing function on four pixmaps of different sizes and gathers them in a QIcon.
 */
#include "app/common/drawn_icon.h"

#include <QPainter>
#include <QPixmap>

namespace app {

QIcon drawnIcon(const QColor& color, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (int side : {16, 24, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // One grid unit becomes side / 24 pixels: at side 48 the factor is 2, so the pen is 4
        // pixels wide.
        painter.scale(side / 24.0, side / 24.0);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace app
