#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>

#include "app/common/drawn_icon.h"

namespace app {

// The PDF file glyph of the viewer's header and the progress dialog.
inline QIcon pdfFileIcon(const QColor& color) {
    return drawnIcon(color, [](QPainter& p) {
        p.drawPolygon(QPolygonF({{6, 2}, {14, 2}, {19, 7}, {19, 22}, {6, 22}}));
        p.drawPolyline(QPolygonF({{14, 2}, {14, 7}, {19, 7}}));
        QFont font = p.font();
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(6, 11, 13, 8), Qt::AlignCenter, QStringLiteral("PDF"));
    });
}

}  // namespace app
