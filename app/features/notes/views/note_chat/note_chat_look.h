/*
 * Gives the note chat views their shared accent colours, a font helper and a set of line-drawn
 * icons. Every icon function hands the caller's tint and a small painting lambda to
 * icons::drawn(), so shapes and colour stay apart and one glyph serves in several tints. The
 * shapes keep their coordinates between 3 and 21 on both axes, and a new glyph should do the same
 * to match the others.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>

#include "app/common/icons.h"

// Colours, glyphs and type of the note chat panel and its dialogs.
namespace app::note_chat::look {

inline const QColor kTeal{0x00, 0x96, 0x88};
inline const QColor kOrange{0xFF, 0x98, 0x00};

// The size is in pixels, not points, so it does not follow the screen's DPI; it must be above
// zero.
inline QFont pixelFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

inline QIcon book(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(9, 3), QPointF(9, 21));
    });
}

inline QIcon diagram(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRect(QRectF(3, 3, 7, 7));
        p.drawEllipse(QRectF(14, 14, 7, 7));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    });
}

inline QIcon comments(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(7, 16), QPointF(7, 20), QPointF(11, 16)});
    });
}

inline QIcon history(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock: the arc
        // starts at 90 (the top) and sweeps 300, leaving a gap from 30 to 90 degrees.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 300 * 16);
        p.drawPolyline(QPolygonF{QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)});
    });
}

inline QIcon plus(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

inline QIcon externalLink(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolyline(
            QPolygonF{QPointF(10, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 14)});
        p.drawLine(QPointF(12, 12), QPointF(19, 5));
        p.drawPolyline(QPolygonF{QPointF(14, 5), QPointF(19, 5), QPointF(19, 10)});
    });
}

inline QIcon copy(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(8, 8, 11, 13), 2, 2);
        // Only the left and top edges of the sheet behind are drawn, since the front sheet hides
        // the rest.
        p.drawPolyline(QPolygonF{QPointF(5, 17), QPointF(5, 3), QPointF(15, 3)});
    });
}

}  // namespace app::note_chat::look
