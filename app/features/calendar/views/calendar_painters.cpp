/*
 * Draws calendar tiles and month cells with plain painter calls, placing everything from the
 * bounds it is handed. A tile takes one of two layouts, chosen by its height. A month cell first
 * splits its items into bars and a hidden rest, then places the day number and each bar by fixed
 * offsets from the cell's top left. Short texts mostly go through one map of kept layouts that
 * tiles and cells share; bar subjects and the time on a tall tile are drawn directly. Painting a
 * month cell restores the painter's state, while painting a tile leaves its last font and pen set.
 */
#include "app/features/calendar/views/calendar_painters.h"

#include <QFontMetricsF>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace app::calendar_painters {

namespace {

constexpr qreal kFirstLine = 28;  // the day number's line above the bars
// From one bar's top to the next: the 12 pixels of a bar and 4 free ones.
constexpr qreal kBarStep = 16;
constexpr qreal kBarHeight = 12;
constexpr qreal kBarGap = 2;
// The limit holds however tall the cell is.
constexpr int kMostBars = 3;
const QColor kDarkBlue(0x0D, 0x47, 0xA1);

// Texts of the tiles and cells are small: unhinted, as the hinting of a fallback font (Korean) at these
// sizes draws the edges of each glyph's box beside it.
QFont sized(QFont font, int pixels, bool bold) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QColor white(qreal alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

QColor blue(qreal alpha) {
    QColor c(0x21, 0x96, 0xF3);
    c.setAlphaF(float(alpha));
    return c;
}

// Month cells and tiles draw the same short texts on every paint: each is laid out once, cut to its width,
// and drawn from the kept layout.
void drawElided(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    // Keyed by the font itself: its text key would be built anew for every text drawn.
    struct Key {
        QString text;
        int width;
        QFont font;
        // The full comparison separates fonts that hash alike, since the hash takes only their
        // pixel size and weight.
        bool operator==(const Key& other) const {
            return width == other.width && text == other.text && font == other.font;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return qHash(k.text) ^ size_t(k.width) * 31 ^ size_t(k.font.pixelSize()) * 131 ^
                   size_t(k.font.weight()) * 7919;
        }
    };
    // Lives as long as the process and has no lock, so painting has to stay on one thread.
    static std::unordered_map<Key, QStaticText, KeyHash> laidOut;
    // Bounds the memory by dropping every layout at once; texts are then laid out again as they
    // are drawn. This comes before the lookup, as clearing would invalidate the iterator found
    // there.
    if (laidOut.size() > 8192) laidOut.clear();
    const Key key{text, int(box.width()), painter.font()};
    auto found = laidOut.find(key);
    if (found == laidOut.end()) {
        QStaticText prepared(QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, box.width()));
        // Without this Qt guesses the format, and a subject such as <b>x</b> could lose its tags.
        prepared.setTextFormat(Qt::PlainText);
        prepared.prepare(QTransform(), painter.font());
        found = laidOut.emplace(key, std::move(prepared)).first;
    }
    const QSizeF size = found->second.size();
    qreal x = box.left();
    // Left and top are the defaults; only right and the two centrings move the text.
    // Qt::AlignCenter holds both centre bits, so it passes both tests.
    if (flags & Qt::AlignRight) x = box.right() - size.width();
    if (flags & Qt::AlignHCenter) x = box.left() + (box.width() - size.width()) / 2;
    qreal y = box.top();
    if (flags & Qt::AlignVCenter) y = box.top() + (box.height() - size.height()) / 2;
    painter.drawStaticText(QPointF(x, y), found->second);
}

// A month bar's subject: its capitals centred in the bar, the glyphs kept inside it. A line holding glyphs of
// a fallback font (Korean beside Latin) is taller than the bar: centred by that line, the Korean glyphs stood
// out of the bar at the top.
void drawBarText(QPainter& painter, const QRectF& bar, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, bar.width());
    // The baseline lies half a capital's height below the middle, rounded up to a whole pixel: a
    // bar from 30 to 42 with capitals 9 high gives 36 + 4.5, so 41.
    const qreal baseline = std::ceil(bar.center().y() + metrics.capHeight() / 2);
    painter.save();
    // Intersecting keeps a clip the painter already has, where replacing it would let text out of
    // that area.
    painter.setClipRect(bar, Qt::IntersectClip);
    painter.drawText(QPointF(bar.left(), baseline), shown);
    painter.restore();
}

}  // namespace

QString timeText(const norv::calendar::CalendarItem& item) {
    return item.startTime.toString(QStringLiteral("HH:mm")) + u'-' +
           item.endTime.toString(QStringLiteral("HH:mm"));
}

bool oneLine(qreal tileHeight) {
    return tileHeight < 40;
}

void paintTile(QPainter& painter, const norv::calendar::AppointmentTileDetails& tile) {
    if (tile.appointments.isEmpty()) return;
    const norv::calendar::CalendarItem& item = tile.appointments.first();
    const QRectF box = tile.bounds;
    painter.fillRect(box, item.color);
    const QRectF inner = box.adjusted(4, 2, -4, -2);
    if (oneLine(box.height())) {
        painter.setFont(sized(painter.font(), 12, true));
        painter.setPen(Qt::white);
        // The subject is cut at two thirds of the inner width, leaving the right end to the time:
        // a tile 98 wide has 90 inside, so 60 for the subject.
        drawElided(painter, QRectF(inner.left(), inner.top(), inner.width() * 2 / 3, inner.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, item.subject);
        painter.setFont(sized(painter.font(), 10, false));
        painter.setPen(white(0.7));
        drawElided(painter, inner, Qt::AlignRight | Qt::AlignVCenter, timeText(item));
        return;
    }
    painter.setFont(sized(painter.font(), 14, true));
    painter.setPen(Qt::white);
    // Measured after the 14 pixel font is set and before the smaller one, because the time starts
    // right below this line.
    const qreal subjectHeight = QFontMetricsF(painter.font()).height();
    drawElided(painter, QRectF(inner.left(), inner.top(), inner.width(), subjectHeight),
               Qt::AlignLeft | Qt::AlignTop, item.subject);
    painter.setFont(sized(painter.font(), 12, false));
    painter.setPen(white(0.7));
    painter.drawText(
        QRectF(inner.left(), inner.top() + subjectHeight, inner.width(), inner.height() - subjectHeight),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, timeText(item));
}

MonthCellLayout monthCellLayout(qreal height, int count) {
    const qreal room = height - kFirstLine;
    // A height of 60 leaves 32, so two bars fit, and five items give two bars and "+3". A height
    // of 100 would fit four but stops at three. Cells no higher than the first line show no bars,
    // and all their items count as hidden.
    const int fit = room > 0 ? std::min(kMostBars, int(std::floor(room / kBarStep))) : 0;
    MonthCellLayout layout;
    layout.bars = std::min(fit, count);
    layout.hidden = std::max(0, count - fit);
    return layout;
}

QRectF dayNumberRect(const QRectF& cell) {
    return QRectF(cell.left() + 4, cell.top() + 2, 24, 24);
}

QRectF barRect(const QRectF& cell, int index) {
    // In a cell starting at 0 the bars begin at 30, 46 and 62. The third ends at 74, inside the 76
    // pixels that three bars need.
    return QRectF(cell.left() + 2, cell.top() + kFirstLine + kBarGap + index * kBarStep, cell.width() - 4,
                  kBarHeight);
}

void paintMonthCell(QPainter& painter, const norv::calendar::MonthCellDetails& cell) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = cell.bounds;
    if (cell.dropHover > 0) painter.fillRect(box, blue(0.08 * cell.dropHover));
    const MonthCellLayout layout = monthCellLayout(box.height(), int(cell.appointments.size()));

    const QRectF number = dayNumberRect(box);
    if (cell.isToday) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue(0.3));
        painter.drawEllipse(number);
        painter.setBrush(Qt::NoBrush);
        // The circle was drawn without a pen, so one has to be set again for the number.
        painter.setPen(kDarkBlue);
    } else {
        painter.setPen(cell.inDisplayMonth ? QColor(Qt::black) : QColor(Qt::gray));
    }
    painter.setFont(sized(painter.font(), 14, cell.isToday));
    drawElided(painter, number, Qt::AlignCenter, QString::number(cell.date.day()));
    if (layout.hidden > 0) {
        painter.setPen(Qt::gray);
        painter.setFont(sized(painter.font(), 9, false));
        drawElided(
            painter,
            QRectF(number.right() + 4, number.top(), box.right() - number.right() - 4, number.height()),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+%1").arg(layout.hidden));
    }
    painter.setFont(sized(painter.font(), 12, false));
    // The layout gives no more bars than there are items, which keeps the index in range.
    for (int i = 0; i < layout.bars; ++i) {
        const norv::calendar::CalendarItem& item = cell.appointments.at(i);
        const QRectF bar = barRect(box, i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.color);
        painter.drawRoundedRect(bar, 2, 2);
        // Otherwise the border's drawRect after the loop would fill the whole cell with the last
        // bar's colour.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::white);
        drawBarText(painter, bar.adjusted(3, 0, -3, 0), item.subject);
    }
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 0.5));
    // Moved in by half the pen's width, so the line stays within the cell's bounds.
    painter.drawRect(box.adjusted(0.25, 0.25, -0.25, -0.25));
    painter.restore();
}

}  // namespace app::calendar_painters
