/*
 * Computes the geometry of a calendar view: build() fixes the date range and scale, turns item
 * times into minutes from the first shown midnight, and places the items. The day and timeline
 * views get boxes, filed in buckets by row and day; the month view gets a list of items per day
 * instead. Queries then convert between points and times or look up boxes through the buckets.
 * They all read the state of the last build(), so changed items, options or viewport size need a
 * new one.
 */
#include "platform/calendar/calendar_layout.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace norv::calendar {

namespace {

// The least length a tile is drawn with.
constexpr double kMinTileLength = 6;

// Gives monthDayItems() a list that outlives the call, since it returns a reference even for an
// index out of range.
const QList<int>& noItems() {
    static const QList<int> none;
    return none;
}

}  // namespace

QDateTime wallClockTime(QDate date, QTime time) {
    const QDateTime local(date, time);
    if (local.isValid() || !date.isValid() || !time.isValid()) return local;
    // The clock skips this time (the local zone changes its offset forward): it reads as the first moment
    // after the gap, the change itself.
    const QDateTime before = date.startOfDay().addSecs(-1);
    // The search starts one second before the day begins because nextTransition() looks strictly
    // after its argument; a change right at midnight would otherwise be missed. If clocks jump
    // from 02:00 to 03:00, 02:30 becomes 03:00.
    const QTimeZone::OffsetData change = QTimeZone::systemTimeZone().nextTransition(before);
    if (change.atUtc.isValid()) return change.atUtc.toLocalTime();
    // With no transition to go by, the time is moved on by one hour.
    return QDateTime(date, time.addSecs(3600));
}

QDate weekStart(QDate date, Qt::DayOfWeek firstDay) {
    // Qt numbers Monday 1 to Sunday 7; adding 7 keeps the remainder from going negative. A
    // Wednesday in a Sunday-first week gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (date.dayOfWeek() - int(firstDay) + 7) % 7;
    return date.addDays(-back);
}

void CalendarLayout::build(const CalendarViewOptions& options, CalendarView view, QDate displayDate,
                           const QList<CalendarItem>& items, const QList<CalendarResource>& rows,
                           QSize viewport) {
    // The inputs are copied in, so placements can refer to items by index whatever the caller
    // later does with its own lists.
    options_ = options;
    view_ = view;
    items_ = items;
    rows_ = rows;
    viewport_ = viewport;
    placements_.clear();
    buckets_.clear();
    monthDays_.clear();
    if (!displayDate.isValid()) displayDate = QDate::currentDate();

    switch (view) {
        case CalendarView::Day:
            first_ = displayDate;
            days_ = 1;
            fixedLeft_ = options.timeRulerWidth;
            fixedTop_ = options.headerHeight + options.dayViewHeaderHeight;
            // The cast avoids integer division: with the defaults, 24 / 30 is 0.8 pixels per
            // minute, which makes a day 1152 pixels tall.
            pxPerMinute_ = double(options.daySlotHeight) / options.timeSlotMinutes;
            content_ = QSize(std::max(0, viewport.width() - fixedLeft_),
                             int(std::ceil(kMinutesPerDay * pxPerMinute_)));
            break;
        case CalendarView::Month:
            first_ = weekStart(QDate(displayDate.year(), displayDate.month(), 1), options.firstDayOfWeek);
            // Six full weeks are shown for every month, so the grid keeps its shape and
            // monthCellRect() and monthDateAt() can divide by 7 and 6.
            days_ = 42;
            fixedLeft_ = 0;
            fixedTop_ = options.headerHeight + options.monthDayNameHeight;
            // The month grid has no time axis; minutesAt() checks for this zero before dividing.
            pxPerMinute_ = 0;
            content_ = QSize(std::max(0, viewport.width()), std::max(0, viewport.height() - fixedTop_));
            break;
        case CalendarView::TimelineWeek:
            first_ = weekStart(displayDate, options.firstDayOfWeek);
            days_ = 7;
            fixedLeft_ = options.resourceHeaderWidth;
            fixedTop_ = options.headerHeight + options.timelineHeaderHeight;
            pxPerMinute_ = double(options.timelineSlotWidth) / options.timeSlotMinutes;
            break;
        case CalendarView::TimelineMonth:
            first_ = QDate(displayDate.year(), displayDate.month(), 1);
            days_ = first_.daysInMonth();
            fixedLeft_ = options.resourceHeaderWidth;
            fixedTop_ = options.headerHeight + options.timelineHeaderHeight;
            pxPerMinute_ = options.timelineDayWidth / kMinutesPerDay;
            break;
    }
    if (isTimeline())
        content_ = QSize(int(std::ceil(days_ * kMinutesPerDay * pxPerMinute_)),
                         int(rows_.size()) * options.timelineRowHeight);

    // This must follow the switch above, since minutesOf() counts from first_. An end before its
    // start is raised to the start, so no span has a negative length.
    spans_.clear();
    spans_.reserve(size_t(items_.size()));
    for (const CalendarItem& item : items_) {
        const double start = minutesOf(item.startTime);
        spans_.push_back({start, std::max(start, minutesOf(item.endTime))});
    }

    const int rowCount = view == CalendarView::Day ? 1 : std::max<int>(1, int(rows_.size()));
    // The buckets must have their size before placing starts, because index() writes into them by
    // position.
    buckets_.assign(size_t(rowCount) * size_t(days_), {});
    switch (view) {
        case CalendarView::Day:
            placeDay();
            break;
        case CalendarView::Month:
            placeMonth();
            break;
        case CalendarView::TimelineWeek:
        case CalendarView::TimelineMonth:
            placeTimeline();
            break;
    }
    // One mark per placement, all zero; the first query raises the stamp to 1, so nothing counts
    // as already seen.
    seen_.assign(placements_.size(), 0);
    stamp_ = 0;
}

QList<QDate> CalendarLayout::visibleDates() const {
    QList<QDate> dates;
    dates.reserve(days_);
    for (int d = 0; d < days_; ++d) dates.append(first_.addDays(d));
    return dates;
}

double CalendarLayout::minutesOf(const QDateTime& time) const {
    // Wall-clock minutes from the first shown midnight: read from the local date and time, with no zone
    // conversion (a day is 24 hours on the grid, also on a daylight-saving change).
    const QDateTime local = time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
    // With the first shown day as day 0, 09:30 on the next day is 1440 + 570 = 2010. Times before
    // the first midnight come out negative.
    return double(first_.daysTo(local.date())) * kMinutesPerDay +
           local.time().msecsSinceStartOfDay() / 60000.0;
}

QDateTime CalendarLayout::timeOf(double minutes) const {
    const qint64 total = std::llround(minutes * 60000.0);
    const qint64 dayMs = qint64(kMinutesPerDay) * 60000;
    qint64 days = total / dayMs;
    qint64 rest = total % dayMs;
    // Division in C++ rounds toward zero, so a negative remainder is moved into the day before:
    // -30 minutes gives day 0 and -30 minutes, then day -1 at 23:30.
    if (rest < 0) {
        rest += dayMs;
        --days;
    }
    return wallClockTime(first_.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

double CalendarLayout::minutesAt(QPointF content) const {
    if (pxPerMinute_ <= 0) return 0;
    return (view_ == CalendarView::Day ? content.y() : content.x()) / pxPerMinute_;
}

std::optional<int> CalendarLayout::rowAt(double contentY) const {
    // Negative values are refused first, because the cast below cuts toward zero and would turn
    // -10 / 60 into row 0.
    if (!isTimeline() || contentY < 0) return std::nullopt;
    const int row = int(contentY / options_.timelineRowHeight);
    if (row >= rows_.size()) return std::nullopt;
    return row;
}

QRectF CalendarLayout::monthCellRect(int index) const {
    const double w = content_.width() / 7.0;
    const double h = content_.height() / 6.0;
    return QRectF((index % 7) * w, (index / 7) * h, w, h);
}

std::optional<QDate> CalendarLayout::monthDateAt(QPointF content) const {
    // An empty content size would make the divisions below divide by zero, so it counts as outside
    // the grid.
    if (view_ != CalendarView::Month || content.x() < 0 || content.y() < 0 || content_.isEmpty())
        return std::nullopt;
    const int column = int(content.x() / (content_.width() / 7.0));
    const int week = int(content.y() / (content_.height() / 6.0));
    if (column > 6 || week > 5) return std::nullopt;
    return first_.addDays(week * 7 + column);
}

const QList<int>& CalendarLayout::monthDayItems(int index) const {
    if (index < 0 || size_t(index) >= monthDays_.size()) return noItems();
    return monthDays_[size_t(index)];
}

double CalendarLayout::snap(double minutes) const {
    const double step = view_ == CalendarView::TimelineMonth ? kMinutesPerDay : options_.snapMinutes;
    // With 15-minute steps, 67 goes to 60 and 68 to 75; in the timeline month the result is the
    // nearest midnight.
    return std::round(minutes / step) * step;
}

double CalendarLayout::minimumMinutes() const {
    return view_ == CalendarView::TimelineMonth ? kMinutesPerDay : options_.timeSlotMinutes;
}

void CalendarLayout::placeMonth() {
    monthDays_.assign(size_t(days_), {});
    for (int i = 0; i < items_.size(); ++i) {
        // Only the start day counts, so an item lasting several days is listed once, and one that
        // began before the grid is left out.
        const qint64 day = first_.daysTo(items_[i].startTime.date());
        if (day >= 0 && day < days_) monthDays_[size_t(day)].append(i);
    }
}

void CalendarLayout::placeDay() {
    const double span = days_ * kMinutesPerDay;
    std::vector<int> shown;
    for (int i = 0; i < items_.size(); ++i) {
        const auto [start, end] = spans_[size_t(i)];
        // The bounds are strict: an item that ends exactly at the first midnight, or starts
        // exactly when the range ends, is not shown.
        if (end > 0 && start < span) shown.push_back(i);
    }
    // addLanes() needs its input ordered by start. The stable sort keeps items with equal starts
    // in their order in items_, so their lanes don't depend on the sort.
    std::stable_sort(shown.begin(), shown.end(),
                     [this](int a, int b) { return spans_[size_t(a)].first < spans_[size_t(b)].first; });
    addLanes(shown, 0);
}

void CalendarLayout::placeTimeline() {
    QHash<QString, int> rowOf;
    // If two rows share an id, the later row replaces the earlier one in the map and receives the
    // items.
    for (int r = 0; r < rows_.size(); ++r) rowOf.insert(rows_[r].id, r);
    const double span = days_ * kMinutesPerDay;
    std::vector<std::vector<int>> perRow(size_t(rows_.size()));
    for (int i = 0; i < items_.size(); ++i) {
        const CalendarItem& item = items_[i];
        if (item.resourceIds.isEmpty()) continue;
        const auto [start, end] = spans_[size_t(i)];
        if (end <= 0 || start >= span) continue;
        // An item gets one placement in each row it names, so several placements can point to the
        // same item. Ids without a row are skipped.
        for (const QString& id : item.resourceIds) {
            const auto found = rowOf.constFind(id);
            if (found != rowOf.cend()) perRow[size_t(*found)].push_back(i);
        }
    }
    for (int r = 0; r < int(perRow.size()); ++r) {
        std::vector<int>& list = perRow[size_t(r)];
        std::stable_sort(list.begin(), list.end(),
                         [this](int a, int b) { return spans_[size_t(a)].first < spans_[size_t(b)].first; });
        addLanes(list, r);
    }
}

void CalendarLayout::addLanes(const std::vector<int>& sorted, int row) {
    // Items that overlap one another form a cluster; each takes the first free lane of its cluster, and all
    // of a cluster share its lane count.
    size_t begin = 0;
    while (begin < sorted.size()) {
        std::vector<double> laneEnds;
        std::vector<int> lanes;
        double clusterEnd = -1e18;
        size_t end = begin;
        for (; end < sorted.size(); ++end) {
            const auto [s, e] = spans_[size_t(sorted[end])];
            // The input is sorted by start, so an item starting at or after the latest end so far
            // overlaps nothing before it, and a new cluster begins. The check on begin lets the
            // first item in, which guarantees progress.
            if (end > begin && s >= clusterEnd) break;
            clusterEnd = std::max(clusterEnd, e);
            size_t lane = 0;
            while (lane < laneEnds.size() && laneEnds[lane] > s) ++lane;
            // A lane is free once its last end is not after the new start. For 9:00-10:00,
            // 9:30-11:00 and 10:00-10:30 the lanes are 0, 1 and 0, so all three get half the
            // space.
            if (lane == laneEnds.size())
                laneEnds.push_back(e);
            else
                laneEnds[lane] = e;
            lanes.push_back(int(lane));
        }
        const int laneCount = int(laneEnds.size());
        for (size_t k = begin; k < end; ++k) {
            const double span = days_ * kMinutesPerDay;
            // Parts outside the shown range are cut off: an item begun the evening before is drawn
            // from minute 0.
            const double s = std::clamp(spans_[size_t(sorted[k])].first, 0.0, span);
            const double e = std::clamp(spans_[size_t(sorted[k])].second, 0.0, span);
            const double along = s * pxPerMinute_;
            // At 0.8 pixels per minute a 5-minute item would be 4 pixels long and is drawn with 6.
            // Lanes are chosen by time alone, so this extra length isn't considered there.
            const double length = std::max(kMinTileLength, (e - s) * pxPerMinute_);
            const int lane = lanes[k - begin];
            QRectF rect;
            if (view_ == CalendarView::Day) {
                const double w = double(content_.width()) / laneCount;
                rect = QRectF(lane * w, along, w, length);
            } else {
                // A 60-pixel row less 2 pixels of padding on either side leaves 56, or 28 for each
                // of two lanes.
                const double h = (options_.timelineRowHeight - 2 * kRowPadding) / laneCount;
                rect = QRectF(along, row * options_.timelineRowHeight + kRowPadding + lane * h, length, h);
            }
            placements_.push_back(Placement{sorted[k], row, rect});
            // index() reads the box back from placements_, so it has to run after the push.
            index(int(placements_.size()) - 1);
        }
        begin = end;
    }
}

std::pair<int, int> CalendarLayout::dayRange(const QRectF& rect) const {
    const double dayLength = kMinutesPerDay * pxPerMinute_;
    const double from = view_ == CalendarView::Day ? rect.top() : rect.left();
    const double to = view_ == CalendarView::Day ? rect.bottom() : rect.right();
    // The day view has a single day and thus one bucket. In the month view dayLength would be
    // zero, so callers must not get here with it; placementsIn() returns earlier.
    if (view_ == CalendarView::Day) return {0, 0};
    // Clamping keeps the bucket index in range for areas reaching past the content. At 1920 pixels
    // per day, a box from 1900 to 2000 covers days 0 and 1.
    const int first = std::clamp(int(std::floor(from / dayLength)), 0, days_ - 1);
    const int last = std::clamp(int(std::floor(to / dayLength)), 0, days_ - 1);
    return {first, last};
}

void CalendarLayout::index(int placement) {
    const Placement& p = placements_[size_t(placement)];
    const auto [first, last] = dayRange(p.rect);
    // A box is filed under each day it touches, so a query may meet it more than once;
    // placementsIn() filters the repeats.
    for (int d = first; d <= last; ++d)
        buckets_[size_t(p.row) * size_t(days_) + size_t(d)].push_back(placement);
}

std::vector<int> CalendarLayout::placementsIn(const QRectF& area) const {
    std::vector<int> found;
    if (placements_.empty() || view_ == CalendarView::Month) return found;
    // Raising the stamp makes all old marks stale without clearing them on each query. When the
    // counter wraps to 0, the marks are reset, or old ones could match again. This bookkeeping
    // changes even though the method is const.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    int firstRow = 0;
    int lastRow = 0;
    if (isTimeline()) {
        firstRow = std::max(0, int(std::floor(area.top() / options_.timelineRowHeight)));
        lastRow =
            std::min(int(rows_.size()) - 1, int(std::floor(area.bottom() / options_.timelineRowHeight)));
    }
    const auto [firstDay, lastDay] = dayRange(area);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int d = firstDay; d <= lastDay; ++d) {
            for (const int p : buckets_[size_t(r) * size_t(days_) + size_t(d)]) {
                if (seen_[size_t(p)] == stamp_) continue;
                seen_[size_t(p)] = stamp_;
                // A bucket covers a whole day of a row, so it only narrows the search; the box
                // itself decides.
                if (placements_[size_t(p)].rect.intersects(area)) found.push_back(p);
            }
        }
    }
    // Buckets are walked by row and day; sorting the indices restores the layout order that
    // placementAt() relies on.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<int> CalendarLayout::placementAt(QPointF content) const {
    // A rectangle without size intersects nothing in Qt, so a half-pixel probe collects the
    // candidates. They are then tested against the exact point from last to first, so a later
    // placement wins over an earlier one.
    const std::vector<int> near = placementsIn(QRectF(content, QSizeF(0.5, 0.5)));
    for (auto it = near.rbegin(); it != near.rend(); ++it)
        if (placements_[size_t(*it)].rect.contains(content)) return *it;
    return std::nullopt;
}

}  // namespace norv::calendar
