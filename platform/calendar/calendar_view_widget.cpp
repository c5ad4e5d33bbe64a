/*
 * Shows a calendar as a month grid, a single day or a resource timeline, and turns mouse and drop
 * input into callbacks. relayout() feeds items, rows, options and viewport size into layout_;
 * painting, hit tests and gestures then read their geometry from layout_, so it must run after a
 * change to any of these. A press starts as a possible tap and becomes a drag or resize once a
 * grabbed tile has moved far enough, with press_ and gesture_ holding the state until release. A
 * finished move is kept in overrides_, which stands in for the data's item until the callback
 * answers and the data catches up. Three coordinate systems are in use: widget points for callers,
 * viewport points for events and painting, and scrolled content points for layout_.
 */
#include "platform/calendar/calendar_view_widget.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace norv::calendar {

namespace {

// Kept as a double so that divisions by slot lengths or day widths do not truncate.
constexpr double kDayMinutes = CalendarLayout::kMinutesPerDay;
// How close to a tile's ends a press grabs the end for resizing instead of the whole tile.
constexpr double kResizeGrip = 6;
// At 16 ms there are about 62 ticks a second, so a scroll step of 8 pixels would move the content
// by roughly 500 pixels a second.
constexpr int kAutoScrollTickMs = 16;

// Strong lines mark hours in the day view and day starts in the timelines; darker(115) divides the
// colour's brightness by 1.15, so they follow whatever border colour the options set.
QColor lineColor(const CalendarViewOptions& options, bool strong) {
    return strong ? options.cellBorder.darker(115) : options.cellBorder;
}

// headerButtons() measures this text to size a button and paintHeader() draws it, so both must
// take it from here or the label would no longer fit its button.
QString viewLabel(CalendarView view) {
    switch (view) {
        case CalendarView::Day:
            return QStringLiteral("일");
        case CalendarView::Month:
            return QStringLiteral("월");
        case CalendarView::TimelineWeek:
            return QStringLiteral("주간 타임라인");
        case CalendarView::TimelineMonth:
            return QStringLiteral("월간 타임라인");
    }
    // Reached only for a value outside the enumeration; the button would then have no text and
    // just its 20 pixels of padding.
    return QString();
}

// Works on its own copy of the font, so the widget's font stays as it is. Sizes are in pixels
// because the text goes into rectangles measured in pixels.
QFont sized(QFont font, int pixelSize, bool bold = false) {
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

// A press on the view, before and during the gesture it may become.
struct CalendarViewWidget::Press {
    QPointF at;  // viewport coordinates
    // Index of the grabbed tile at press time. Later code only asks whether it is set, since a
    // relayout during the gesture can renumber the placements.
    std::optional<int> placement;
    // A copy of the item as it was when pressed. Each move is worked out from this one, so
    // rounding does not add up over many mouse moves.
    CalendarItem item;
    int row = 0;
    // Time under the pointer at the press. The gesture shifts by the difference to it, so a tile
    // grabbed in its middle does not jump to put its start under the pointer.
    double minutes = 0;
    // What the press will become if the pointer moves far enough, chosen by where on the tile it
    // landed.
    Gesture kind = Gesture::Drag;
    // The item as it would be if the button were released now; it is drawn as the preview and
    // becomes the override at the end.
    CalendarItem current;
    int currentRow = 0;
};

CalendarViewWidget::CalendarViewWidget(CalendarController* controller, QWidget* parent)
    : QAbstractScrollArea(parent), controller_(controller) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    // The viewport covers the scroll area's inside and is what the pointer is really over, so it
    // has to accept drops itself; its events are then handed to this class's handlers.
    viewport()->setAcceptDrops(true);
    // Without tracking, move events would come only while a button is held, and the resize cursor
    // could not appear on plain hovering.
    viewport()->setMouseTracking(true);
    // paintEvent() fills the exposed area itself, so a background fill before it would be wasted
    // work.
    viewport()->setAutoFillBackground(false);
    autoScroll_.setInterval(kAutoScrollTickMs);
    connect(&autoScroll_, &QTimer::timeout, this, &CalendarViewWidget::autoScroll);
    for (QVariantAnimation* animation : {&hoverIn_, &hoverOut_}) {
        animation->setDuration(options_.dropHoverMs);
        // The viewport is the connection's context object, so the lambda is disconnected when the
        // viewport goes.
        connect(animation, &QVariantAnimation::valueChanged, viewport(), [this] { viewport()->update(); });
    }
    if (controller_) {
        // Done before the signals are connected, so setting the first date does not run
        // viewOrDateChanged() while the widget is still being built.
        if (!controller_->displayDate().isValid()) controller_->setDisplayDate(QDateTime::currentDateTime());
        connect(controller_, &CalendarController::viewChanged, this, [this] { viewOrDateChanged(); });
        connect(controller_, &CalendarController::displayDateChanged, this, [this] { viewOrDateChanged(); });
        // The lambda holds this view's pointer, which is why the destructor replaces it with an
        // empty function.
        controller_->setHitTest([this](const QPointF& point) { return calendarDetailsAt(point); });
    }
    // The order matters: relayout() sets the scroll bars' ranges, and a scroll value set before
    // that would be clamped to the old range.
    relayout();
    scrollToDisplayTime();
}

CalendarViewWidget::~CalendarViewWidget() {
    *alive_ = false;
    // The controller may outlive the view, and a hit test left behind would call into a destroyed
    // widget.
    if (controller_) controller_->setHitTest({});
}

// The hover animations keep their own copy of the duration and must be told as well. The scroll
// position returns to the display time, because new slot sizes give the old pixel offset another
// meaning.
void CalendarViewWidget::setOptions(const CalendarViewOptions& options) {
    options_ = options;
    hoverIn_.setDuration(options_.dropHoverMs);
    hoverOut_.setDuration(options_.dropHoverMs);
    relayout();
    scrollToDisplayTime();
}

void CalendarViewWidget::setCallbacks(CalendarViewCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    // The kept pictures were drawn by the previous paintMonthCell, and their key does not include
    // the callback, so they would otherwise stay on screen.
    cellPictures_.clear();
    viewport()->update();
}

// Replaces items and rows together and then settles the overrides against the new items before
// laying out. A move still waiting for its answer survives, so a refresh in the meantime does not
// make the tile jump back.
void CalendarViewWidget::setData(QList<CalendarItem> items, QList<CalendarResource> rows) {
    items_ = std::move(items);
    rows_ = std::move(rows);
    if (!overrides_.isEmpty()) {
        // A stored move is dropped once the data shows it (or the item is gone); one still awaited stays.
        QHash<QString, const CalendarItem*> byId;
        // The map keeps pointers into items_, which is sound only because items_ is not changed
        // again before the map goes out of scope. Only items that have an override are entered.
        for (const CalendarItem& item : items_)
            if (item.id && overrides_.contains(*item.id)) byId.insert(*item.id, &item);
        for (auto it = overrides_.begin(); it != overrides_.end();) {
            const CalendarItem* now = byId.value(it.key());
            const bool shown = now && now->startTime == it->item.startTime &&
                               now->endTime == it->item.endTime && now->resourceIds == it->item.resourceIds;
            // Both parts are needed: an unanswered move stays even when the item is missing from
            // the data, and a stored one stays while the data still shows the old times or rows.
            if (it->stored && (!now || shown))
                it = overrides_.erase(it);
            else
                ++it;
        }
    }
    relayout();
}

void CalendarViewWidget::setResourceAvatar(const QString& resourceId, const QPixmap& avatar) {
    // A null pixmap takes the picture away, and paintAvatar() falls back to the coloured circle
    // with a letter.
    if (avatar.isNull())
        avatars_.remove(resourceId);
    else
        avatars_.insert(resourceId, avatar);
    viewport()->update();
}

// Mini mode changes the shown view, the header height and the items passed to the layout, so a
// repaint alone would not be enough.
void CalendarViewWidget::setMiniMode(bool mini) {
    mini_ = mini;
    relayout();
}

void CalendarViewWidget::setSelectedDate(std::optional<QDate> date) {
    selected_ = date;
    viewport()->update();
}

// In mini mode the height is 36 or nothing, whatever options_.headerHeight says. Painting, hit
// tests and the button positions all use this value and so agree on where the header ends.
int CalendarViewWidget::shownHeaderHeight() const {
    if (!mini_) return options_.headerHeight;
    return options_.miniHeader ? 36 : 0;
}

// Mini mode shows a month whatever view the controller is in, as does a widget without a
// controller.
CalendarView CalendarViewWidget::shownView() const {
    if (mini_ || !controller_) return CalendarView::Month;
    return controller_->view();
}

// The one place where the layout is rebuilt. It puts the overrides in place of their items,
// adjusts the options for mini mode, and then refreshes everything derived from the layout: kept
// cell pictures, scroll ranges and the screen.
void CalendarViewWidget::relayout() {
    const QDate display = controller_ ? controller_->displayDate().date() : QDate::currentDate();
    QList<CalendarItem> items;
    if (!mini_) {
        // The list is a copy, so replacing items in it leaves items_ as the data gave it, and a
        // refused move can be undone simply by removing its override. In mini mode the list stays
        // empty and the days are laid out without items.
        items = items_;
        if (!overrides_.isEmpty())
            for (CalendarItem& item : items)
                if (item.id) {
                    const auto found = overrides_.constFind(*item.id);
                    if (found != overrides_.cend()) item = found->item;
                }
    }
    CalendarViewOptions options = options_;
    if (mini_) {
        options.headerHeight = shownHeaderHeight();
        // The day names get a fixed 24 pixels here, in a copy of the options, so leaving mini mode
        // brings the configured height back.
        options.monthDayNameHeight = 24;
    }
    layout_.build(options, shownView(), display, items, rows_, viewport()->size());
    // The pictures' key holds the box and the day's state but not the appointments, so new items
    // would not be noticed without this.
    cellPictures_.clear();
    updateScrollBars();
    viewport()->update();
}

// Needs a freshly built layout. With content 2000 pixels wide and 600 pixels of room the
// horizontal range is 0 to 1400, so the last page ends exactly at the content's edge; content
// smaller than the room gives a range of 0.
void CalendarViewWidget::updateScrollBars() {
    const QSize content = layout_.contentSize();
    const QSize room(viewport()->width() - layout_.fixedLeft(), viewport()->height() - layout_.fixedTop());
    const bool month = layout_.view() == CalendarView::Month;
    // The month gets no scroll range in either direction, so its scroll offsets in toContent() and
    // toViewport() are 0.
    horizontalScrollBar()->setRange(0, month ? 0 : std::max(0, content.width() - room.width()));
    // At least 1, because the room can be zero or negative while the widget is smaller than its
    // fixed header and left column.
    horizontalScrollBar()->setPageStep(std::max(1, room.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, options_.timelineSlotWidth));
    verticalScrollBar()->setRange(0, month ? 0 : std::max(0, content.height() - room.height()));
    verticalScrollBar()->setPageStep(std::max(1, room.height()));
    verticalScrollBar()->setSingleStep(std::max(1, options_.daySlotHeight));
}

// Brings the controller's display time to the top of the day or the left edge of a timeline. The
// scroll bar clamps the value, so a time near the end only comes into sight instead of reaching
// the edge.
void CalendarViewWidget::scrollToDisplayTime() {
    if (!controller_ || mini_) return;
    // The timeline month shows whole days: its display day comes into sight from its start, not cut at the
    // display time.
    const QDateTime shown = layout_.view() == CalendarView::TimelineMonth
                                ? controller_->displayDate().date().startOfDay()
                                : controller_->displayDate();
    const double along = layout_.minutesOf(shown) * layout_.pixelsPerMinute();
    switch (layout_.view()) {
        case CalendarView::Day:
            verticalScrollBar()->setValue(int(along));
            break;
        case CalendarView::TimelineWeek:
        case CalendarView::TimelineMonth:
            horizontalScrollBar()->setValue(int(along));
            break;
        case CalendarView::Month:
            break;
    }
}

// Runs for a change of view and of date alike. The callback comes last, so its handler already
// finds the new layout and scroll position when it asks for dates or rectangles.
void CalendarViewWidget::viewOrDateChanged() {
    relayout();
    scrollToDisplayTime();
    if (callbacks_.onViewChanged)
        callbacks_.onViewChanged(ViewChangedDetails{layout_.view(), layout_.visibleDates()});
}

// Turns a viewport point into a layout point by taking off the fixed left column and header and
// adding the scroll offset. With a fixed left of 60 and a scroll of 100, viewport x 80 becomes
// content x 120.
QPointF CalendarViewWidget::toContent(QPointF p) const {
    return QPointF(p.x() - layout_.fixedLeft() + horizontalScrollBar()->value(),
                   p.y() - layout_.fixedTop() + verticalScrollBar()->value());
}

// Exact inverse of toContent(); the two must change together, or tiles would be painted in one
// place and hit in another.
QPointF CalendarViewWidget::toViewport(QPointF c) const {
    return QPointF(c.x() + layout_.fixedLeft() - horizontalScrollBar()->value(),
                   c.y() + layout_.fixedTop() - verticalScrollBar()->value());
}

// The scrolling part of the viewport, without header and left column. Tiles are clipped to it, and
// only presses inside it can grab one.
QRectF CalendarViewWidget::contentViewportRect() const {
    return QRectF(layout_.fixedLeft(), layout_.fixedTop(), viewport()->width() - layout_.fixedLeft(),
                  viewport()->height() - layout_.fixedTop());
}

std::optional<CalendarResource> CalendarViewWidget::rowResource(int row) const {
    // The day view has no rows, so callers may pass a placement's row without checking the view
    // first and get nothing back.
    if (!layout_.isTimeline() || row < 0 || row >= layout_.rows().size()) return std::nullopt;
    return layout_.rows().at(row);
}

// ---- Hit tests ----

std::optional<CalendarDetails> CalendarViewWidget::calendarDetailsAt(QPointF point) const {
    // mapFrom() is given whole pixels here, so the part lost by rounding is added back: 10.6
    // rounds to 11, and the remaining -0.4 is put on after mapping.
    const QPointF vp = viewport()->mapFrom(this, point.toPoint()) + (point - point.toPoint());
    if (!QRectF(viewport()->rect()).contains(vp)) return std::nullopt;
    CalendarDetails details;
    const int headerHeight = shownHeaderHeight();
    // Tested before anything else because the header spans the full width, including the part
    // above the left column.
    if (vp.y() < headerHeight) {
        details.element = CalendarElement::Header;
        return details;
    }
    const QPointF c = toContent(vp);
    if (layout_.view() == CalendarView::Month) {
        if (vp.y() < layout_.fixedTop()) {
            details.element = CalendarElement::ViewHeader;
            return details;
        }
        const std::optional<QDate> date = layout_.monthDateAt(c);
        // A point in the month view that lies on no day still gives a result, but one without a
        // date.
        if (!date) return details;
        details.date = date->startOfDay();
        // Days are numbered from the grid's first date, which may belong to the month before; a
        // date three days after it has index 3.
        const int index = int(layout_.firstDate().daysTo(*date));
        for (const int i : layout_.monthDayItems(index)) details.appointments.append(layout_.items().at(i));
        return details;
    }
    if (vp.y() < layout_.fixedTop()) {
        details.element = CalendarElement::ViewHeader;
        return details;
    }
    if (vp.x() < layout_.fixedLeft()) {
        if (layout_.isTimeline()) {
            details.element = CalendarElement::ResourceHeader;
            // Below the last row the element is still the resource header, just without a
            // resource.
            if (const std::optional<int> row = layout_.rowAt(c.y())) details.resource = rowResource(*row);
        } else {
            details.element = CalendarElement::ViewHeader;
        }
        return details;
    }
    const double minutes = layout_.minutesAt(c);
    const double span = layout_.dayCount() * kDayMinutes;
    // Space past the last shown day has no time, so the date stays unset there instead of naming a
    // day that is not on screen.
    if (minutes >= 0 && minutes < span) {
        const double slot =
            layout_.view() == CalendarView::TimelineMonth ? kDayMinutes : options_.timeSlotMinutes;
        // Rounds down to the start of the slot. With 30-minute slots, minute 100 gives floor(3.33)
        // * 30 = 90, that is 01:30; in the timeline month the slot is a whole day, so the result
        // is the day's start.
        details.date = layout_.timeOf(std::floor(minutes / slot) * slot);
    }
    if (layout_.isTimeline()) {
        const std::optional<int> row = layout_.rowAt(c.y());
        if (row) details.resource = rowResource(*row);
    }
    // A tile takes over the element, but the slot's date and the row's resource found above stay
    // in the details.
    if (const std::optional<int> placement = layout_.placementAt(c)) {
        details.element = CalendarElement::Appointment;
        details.appointments.append(layout_.items().at(layout_.placements()[size_t(*placement)].item));
    }
    return details;
}

std::optional<QRectF> CalendarViewWidget::itemRect(const QString& itemId,
                                                   std::optional<QString> rowId) const {
    // An item can have a tile on several rows. Without rowId the first one found is returned; with
    // it, only the tile on that row of a timeline, while the day view ignores it.
    for (const CalendarLayout::Placement& p : layout_.placements()) {
        if (layout_.items().at(p.item).id != itemId) continue;
        if (rowId && layout_.isTimeline() && layout_.rows().at(p.row).id != *rowId) continue;
        const QRectF r(toViewport(p.rect.topLeft()), p.rect.size());
        // The result is in widget coordinates and may lie partly or wholly outside the visible
        // area, as the scroll position is applied but nothing is clipped.
        return QRectF(viewport()->mapTo(this, r.topLeft().toPoint()), r.size());
    }
    return std::nullopt;
}

// Gives the widget point at a time: the middle of the column in the day view, the middle of the
// row in a timeline. With rows 50 pixels high, row 2 is centred at (2 + 0.5) * 50 = 125.
QPointF CalendarViewWidget::pointOf(const QDateTime& time, int row) const {
    const double along = layout_.minutesOf(time) * layout_.pixelsPerMinute();
    QPointF c;
    if (layout_.view() == CalendarView::Day)
        c = QPointF(layout_.contentSize().width() / 2.0, along);
    else
        c = QPointF(along, (row + 0.5) * options_.timelineRowHeight);
    return viewport()->mapTo(this, toViewport(c).toPoint());
}

std::optional<QRectF> CalendarViewWidget::monthCellRect(QDate date) const {
    if (layout_.view() != CalendarView::Month) return std::nullopt;
    const qint64 index = layout_.firstDate().daysTo(date);
    // Dates before or after the grid have no cell, and the layout must not be asked for an index
    // outside it.
    if (index < 0 || index >= layout_.dayCount()) return std::nullopt;
    const QRectF r = layout_.monthCellRect(int(index));
    return QRectF(viewport()->mapTo(this, toViewport(r.topLeft()).toPoint()), r.size());
}

// Strength of the drop highlight on a day, from 0 to 1. The day under the pointer follows
// hoverIn_, the one just left follows hoverOut_ while that runs, and other days get 0.
qreal CalendarViewWidget::dropHover(QDate date) const {
    if (hoverDate_ == date) return hoverIn_.currentValue().toReal();
    if (leavingDate_ == date && hoverOut_.state() == QAbstractAnimation::Running)
        return hoverOut_.currentValue().toReal();
    return 0;
}

// ---- Painting ----

void CalendarViewWidget::paintEvent(QPaintEvent* event) {
    // Kept for the paint methods, which skip cells and tiles outside it; while a tile is dragged
    // only a small part of the view is exposed.
    exposed_ = event->rect();
    QPainter painter(viewport());
    painter.fillRect(exposed_, Qt::white);
    switch (layout_.view()) {
        case CalendarView::Month:
            paintMonth(painter);
            break;
        case CalendarView::Day:
            paintDay(painter);
            break;
        case CalendarView::TimelineWeek:
        case CalendarView::TimelineMonth:
            paintTimeline(painter);
            break;
    }
    // Painted after the views, so it lies on top, and left out when the exposed part does not
    // reach up to it.
    if (exposed_.top() < shownHeaderHeight()) paintHeader(painter);
}

QString CalendarViewWidget::title() const {
    const QDate date = controller_ ? controller_->displayDate().date() : QDate::currentDate();
    if (layout_.view() == CalendarView::Day && !mini_)
        return QLocale().toString(date, QStringLiteral("yyyy년 M월 d일 (ddd)"));
    return QLocale().toString(date, QStringLiteral("yyyy년 M월"));
}

// Works out the buttons' places anew on each call. paintHeader() draws from this list and
// finishGesture() tests taps against it, so what is seen is also what can be hit.
QList<CalendarViewWidget::HeaderButton> CalendarViewWidget::headerButtons() const {
    QList<HeaderButton> buttons;
    const double h = shownHeaderHeight();
    // Leaves at least 2 pixels above and below: a header of 36 gives a size of 28 and a top of 4.
    const double size = std::min(28.0, h - 4);
    const double top = (h - size) / 2;
    if (mini_) {
        // With the mini header switched off there is no height to place arrows in, and taps then
        // find no button.
        if (h <= 0) return buttons;
        buttons.append({QRectF(4, top, size, size), HeaderButton::Back});
        buttons.append({QRectF(viewport()->width() - 4 - size, top, size, size), HeaderButton::Forward});
        return buttons;
    }
    double x = 8;
    if (options_.showNavigationArrows) {
        buttons.append({QRectF(x, top, size, size), HeaderButton::Back});
        buttons.append({QRectF(x + size + 4, top, size, size), HeaderButton::Forward});
        // Moves past both arrows, the 4 pixels between them and 8 more. With a size of 28, x goes
        // from 8 to 76.
        x += 2 * size + 12;
    }
    if (options_.showTodayButton) buttons.append({QRectF(x, top, 48, size), HeaderButton::Today});
    const QFontMetricsF metrics(sized(font(), 12));
    double right = viewport()->width() - 8;
    // Buttons are placed from the right edge inwards, so going through the views backwards makes
    // them read from left to right in the order of allowedViews.
    for (auto it = options_.allowedViews.crbegin(); it != options_.allowedViews.crend(); ++it) {
        const double w = metrics.horizontalAdvance(viewLabel(*it)) + 20;
        right -= w;
        buttons.append({QRectF(right, top, w, size), HeaderButton::View, *it});
    }
    return buttons;
}

void CalendarViewWidget::paintHeader(QPainter& painter) const {
    const double h = shownHeaderHeight();
    const QRectF bar(0, 0, viewport()->width(), h);
    painter.fillRect(bar, mini_ ? QColor(Qt::white) : options_.headerBackground);
    painter.setPen(Qt::black);
    painter.setFont(sized(font(), mini_ ? 14 : options_.titleFontSize, true));
    painter.drawText(bar, Qt::AlignCenter, title());
    painter.setRenderHint(QPainter::Antialiasing);
    for (const HeaderButton& button : headerButtons()) {
        const bool on =
            button.kind == HeaderButton::View && controller_ && controller_->view() == button.view;
        switch (button.kind) {
            case HeaderButton::Back:
            case HeaderButton::Forward: {
                const QPointF c = button.rect.center();
                // Mirrors the arrow: with 1 the tip lies to the left of the centre, with -1 to the
                // right.
                const double d = button.kind == HeaderButton::Back ? 1 : -1;
                painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF arrow[] = {c + QPointF(4 * d, -7), c + QPointF(-3 * d, 0),
                                         c + QPointF(4 * d, 7)};
                painter.drawPolyline(arrow, 3);
                break;
            }
            case HeaderButton::Today:
            case HeaderButton::View:
                painter.setPen(QPen(on ? options_.todayHighlight : QColor(0xBD, 0xBD, 0xBD), 1));
                painter.setBrush(on ? options_.todayHighlight : QColor(Qt::white));
                painter.drawRoundedRect(button.rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                painter.setPen(on ? QColor(Qt::white) : QColor(0x42, 0x42, 0x42));
                painter.setFont(sized(font(), 12));
                painter.drawText(
                    button.rect, Qt::AlignCenter,
                    button.kind == HeaderButton::Today ? QStringLiteral("오늘") : viewLabel(button.view));
                break;
        }
    }
    // Puts brush and antialiasing back to plain values, as this method changes the painter without
    // saving it.
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void CalendarViewWidget::paintMonth(QPainter& painter) const {
    const int headerHeight = shownHeaderHeight();
    const int nameHeight = layout_.fixedTop() - headerHeight;
    const QRectF names(0, headerHeight, viewport()->width(), nameHeight);
    if (options_.monthDayNameBackground && !mini_) painter.fillRect(names, *options_.monthDayNameBackground);
    painter.setPen(mini_ ? QColor(0x75, 0x75, 0x75) : QColor(Qt::black));
    painter.setFont(
        sized(font(), mini_ ? 11 : options_.monthDayNameSize, options_.monthDayNameBold && !mini_));
    const double w = viewport()->width() / 7.0;
    // QString::left() returns the whole text for a negative length, so -1 stands for no
    // shortening.
    const int nameLength = options_.monthDayNameLetters > 0 ? options_.monthDayNameLetters : -1;
    for (int d = 0; d < 7; ++d) {
        const QDate date = layout_.firstDate().addDays(d);
        painter.drawText(QRectF(d * w, headerHeight, w, nameHeight), Qt::AlignCenter,
                         QLocale().dayName(date.dayOfWeek(), QLocale::ShortFormat).left(nameLength));
    }
    const QDate today = QDate::currentDate();
    const int displayMonth = controller_ ? controller_->displayDate().date().month() : today.month();
    for (int i = 0; i < layout_.dayCount(); ++i) {
        const QDate date = layout_.firstDate().addDays(i);
        const QRectF cell =
            QRectF(toViewport(layout_.monthCellRect(i).topLeft()), layout_.monthCellRect(i).size());
        // Comparing month numbers without the year is enough because the grid covers only days
        // around the displayed month.
        const bool inMonth = date.month() == displayMonth;
        // Skips the day altogether, so a hidden neighbouring day gets no number, no border and no
        // selection frame either.
        if (!inMonth && !options_.showLeadingAndTrailingDates) continue;
        if (!cell.intersects(QRectF(exposed_))) continue;
        if (mini_ || !callbacks_.paintMonthCell) {
            // The kit's own cell: the day number, today on a circle.
            const QRectF number(cell.center().x() - 12, cell.top() + 4, 24, 24);
            painter.setRenderHint(QPainter::Antialiasing);
            if (date == today) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(33, 150, 243, 77));
                painter.drawEllipse(number);
                painter.setBrush(Qt::NoBrush);
            }
            painter.setPen(date == today ? QColor(0x0D, 0x47, 0xA1)
                           : inMonth     ? QColor(Qt::black)
                                         : QColor(Qt::gray));
            painter.setFont(sized(font(), mini_ ? 12 : 14, date == today));
            painter.drawText(number, Qt::AlignCenter, QString::number(date.day()));
            painter.setRenderHint(QPainter::Antialiasing, false);
        } else {
            // The screen's drawing of a cell is kept as a picture until the data, the size, the day's state
            // or its drop hover change: a repaint only copies the pictures.
            const QRect box = cell.toAlignedRect();
            // Part of the picture's key, so during a hover animation only the one or two cells
            // that are fading are drawn again at each step.
            const qreal hover = dropHover(date);
            const bool isToday = date == today;
            auto kept = cellPictures_.find(date);
            if (kept == cellPictures_.end() || kept->box != box || kept->hover != hover ||
                kept->isToday != isToday || kept->inMonth != inMonth) {
                MonthCellDetails details;
                details.date = date;
                details.bounds = cell;
                const QList<int>& dayItems = layout_.monthDayItems(i);
                details.appointments.reserve(dayItems.size());
                for (const int item : dayItems) details.appointments.append(layout_.items().at(item));
                details.isToday = isToday;
                details.inDisplayMonth = inMonth;
                details.dropHover = hover;
                const qreal ratio = devicePixelRatioF();
                // Sized in device pixels to stay sharp on scaled screens: a box of 100 by 80 at
                // ratio 2 needs 200 by 160. Setting the ratio on the pixmap then lets the callback
                // keep drawing in ordinary units.
                QPixmap picture(box.size() * ratio);
                picture.setDevicePixelRatio(ratio);
                picture.fill(Qt::transparent);
                {
                    // The inner block ends this painter before the pixmap is moved into the cache;
                    // a pixmap must not be moved away while it is being painted on.
                    QPainter cellPainter(&picture);
                    cellPainter.setFont(painter.font());
                    // Lets the callback draw at the cell's viewport position, as details.bounds
                    // states it, though the picture itself begins at 0, 0.
                    cellPainter.translate(-box.topLeft());
                    cellPainter.setClipRect(cell);
                    callbacks_.paintMonthCell(cellPainter, details);
                }
                kept =
                    cellPictures_.insert(date, CellPicture{std::move(picture), box, hover, isToday, inMonth});
            }
            painter.drawPixmap(box.topLeft(), kept->picture);
        }
        if (!mini_) {
            painter.setPen(options_.cellBorder);
            // A one-pixel outline reaches one pixel past the rectangle at the right and bottom, so
            // the rectangle is shrunk by that much to stay in the cell.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        if (selected_ == date) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(options_.selectionBorder, options_.selectionWidth));
            painter.drawRoundedRect(cell.adjusted(1.5, 1.5, -1.5, -1.5), options_.selectionRadius,
                                    options_.selectionRadius);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
}

void CalendarViewWidget::paintDay(QPainter& painter) const {
    const QRectF area = contentViewportRect();
    const double slotHeight = options_.daySlotHeight;
    const int slotCount = int(kDayMinutes / options_.timeSlotMinutes);
    const int scroll = verticalScrollBar()->value();
    // Only the slots in sight are drawn. With slots 40 pixels high, a scroll of 100 and an area of
    // 400, first is 2 and last is int(12.5) + 1 = 13, one more than needed so that a partly
    // visible slot is not missed.
    const int first = std::max(0, int(scroll / slotHeight));
    const int last = std::min(slotCount - 1, int((scroll + area.height()) / slotHeight) + 1);
    painter.save();
    painter.setClipRect(area);
    for (int s = first; s <= last; ++s) {
        const double y = area.top() + s * slotHeight - scroll;
        const bool hour = (s * options_.timeSlotMinutes) % 60 == 0;
        painter.setPen(lineColor(options_, hour));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // Inside the clip set above, so tiles scrolled upwards do not run into the date bar or the
    // left column.
    paintTiles(painter);
    painter.restore();
    // The hours left of the day.
    painter.save();
    painter.setClipRect(QRectF(0, area.top(), layout_.fixedLeft(), area.height()));
    painter.setFont(sized(font(), 11));
    painter.setPen(QColor(0x75, 0x75, 0x75));
    for (int s = first; s <= last; ++s) {
        const int minutes = s * options_.timeSlotMinutes;
        // Slots shorter than an hour would crowd the column, so only full hours get a label; with
        // 30-minute slots that is every second one.
        if (minutes % 60 != 0) continue;
        const double y = area.top() + s * slotHeight - scroll;
        // The label is 16 pixels high and starts 8 above the line, which centres it on its hour.
        // The number is padded to two digits, so minute 540 reads 09:00.
        painter.drawText(QRectF(0, y - 8, layout_.fixedLeft() - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1:00").arg(minutes / 60, 2, 10, QLatin1Char('0')));
    }
    painter.restore();
    // The date above the day.
    const QRectF dateBar(0, options_.headerHeight, viewport()->width(), options_.dayViewHeaderHeight);
    painter.fillRect(dateBar, Qt::white);
    const QDate date = layout_.firstDate();
    const bool today = date == QDate::currentDate();
    painter.setPen(today ? options_.todayHighlight : QColor(Qt::black));
    painter.setFont(sized(font(), today ? options_.todayTextSize : 14, today && options_.todayTextBold));
    painter.drawText(dateBar.adjusted(layout_.fixedLeft(), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QLocale().toString(date, QStringLiteral("d ddd")));
    painter.setPen(options_.cellBorder);
    painter.drawLine(dateBar.bottomLeft(), dateBar.bottomRight());
}

void CalendarViewWidget::paintTimeline(QPainter& painter) const {
    const QRectF area = contentViewportRect();
    const double ppm = layout_.pixelsPerMinute();
    const bool month = layout_.view() == CalendarView::TimelineMonth;
    // In the timeline month a slot is a whole day. Choosing width and length together here lets
    // the same loops below serve both timelines.
    const double slotWidth = month ? options_.timelineDayWidth : options_.timelineSlotWidth;
    const double slotMinutes = month ? kDayMinutes : options_.timeSlotMinutes;
    const int slotCount = int(layout_.dayCount() * kDayMinutes / slotMinutes);
    const int hScroll = horizontalScrollBar()->value();
    const int vScroll = verticalScrollBar()->value();
    const int firstSlot = std::max(0, int(hScroll / slotWidth));
    const int lastSlot = std::min(slotCount - 1, int((hScroll + area.width()) / slotWidth) + 1);
    const int rowHeight = options_.timelineRowHeight;
    const int rowCount = int(layout_.rows().size());
    const int firstRow = std::max(0, vScroll / rowHeight);
    const int lastRow = std::min(rowCount - 1, (vScroll + int(area.height())) / rowHeight + 1);

    painter.save();
    painter.setClipRect(area);
    // Today's column, then the slot and row lines.
    const double todayStart = layout_.minutesOf(QDate::currentDate().startOfDay()) * ppm;
    // When today lies outside the shown dates its start falls before or after the content, and no
    // column is tinted.
    if (todayStart >= 0 && todayStart < layout_.contentSize().width())
        painter.fillRect(
            QRectF(toViewport(QPointF(todayStart, 0)).x(), area.top(), kDayMinutes * ppm, area.height()),
            QColor(33, 150, 243, 14));
    // With few rows the vertical lines end at the last row's bottom instead of running on through
    // the empty space below.
    const double bottom = std::min(area.bottom(), toViewport(QPointF(0, rowCount * rowHeight)).y());
    for (int s = firstSlot; s <= lastSlot; ++s) {
        const double x = area.left() + s * slotWidth - hScroll;
        // In the week timeline the strong lines fall on midnights: with 30-minute slots, slot 48
        // is minute 1440 and leaves no remainder. In the month timeline each line is a day's
        // start.
        const bool strong = month || std::fmod(s * slotMinutes, kDayMinutes) == 0;
        painter.setPen(lineColor(options_, strong));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, bottom));
    }
    painter.setPen(options_.cellBorder);
    // Goes one past lastRow because each line is a row's top edge; the extra one, at most at
    // rowCount, closes the last row at the bottom.
    for (int r = firstRow; r <= lastRow + 1 && r <= rowCount; ++r) {
        const double y = area.top() + r * rowHeight - vScroll;
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    paintTiles(painter);
    painter.restore();

    // The dates and hours above.
    const QRectF top(0, options_.headerHeight, viewport()->width(), options_.timelineHeaderHeight);
    painter.fillRect(top, Qt::white);
    painter.save();
    // Keeps dates and hours out of the corner above the row names when their column is scrolled
    // partly behind it.
    painter.setClipRect(top.adjusted(layout_.fixedLeft(), 0, 0, 0));
    const double line = options_.timelineHeaderHeight / 2.0;
    const QDate today = QDate::currentDate();
    const double dayWidth = kDayMinutes * ppm;
    const int firstDay = std::max(0, int(hScroll / dayWidth));
    const int lastDay = std::min(layout_.dayCount() - 1, int((hScroll + area.width()) / dayWidth));
    for (int d = firstDay; d <= lastDay; ++d) {
        const QDate date = layout_.firstDate().addDays(d);
        const double x = area.left() + d * dayWidth - hScroll;
        const bool isToday = date == today;
        painter.setPen(isToday ? options_.todayHighlight : QColor(Qt::black));
        painter.setFont(
            sized(font(), isToday ? options_.todayTextSize : 12, isToday && options_.todayTextBold));
        const QString text =
            month ? QString::number(date.day()) : QLocale().toString(date, QStringLiteral("M/d (ddd)"));
        // A week's day label stays in sight while its day is scrolled partly away.
        const double left = std::max(x, area.left());
        // The width shrinks with the part of the day still in sight. With the area starting at 0
        // and a day 400 wide beginning at -100, 294 pixels remain, and a following day's label is
        // not overrun.
        painter.drawText(QRectF(left + 6, top.top(), std::max(0.0, x + dayWidth - left - 6), line),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
        if (month) {
            painter.setPen(QColor(0x75, 0x75, 0x75));
            painter.setFont(sized(font(), 11));
            painter.drawText(QRectF(x, top.top() + line, dayWidth, line), Qt::AlignCenter,
                             QLocale().dayName(date.dayOfWeek(), QLocale::ShortFormat));
        }
    }
    if (!month) {
        painter.setPen(QColor(0x75, 0x75, 0x75));
        painter.setFont(sized(font(), 11));
        for (int s = firstSlot; s <= lastSlot; ++s) {
            // Minutes within the day, so the count starts again at each midnight: slot 50 of 30
            // minutes is minute 1500, which becomes 60 and is labelled 01:00.
            const int minutes = int(std::fmod(s * slotMinutes, kDayMinutes));
            if (minutes % 60 != 0) continue;
            const double x = area.left() + s * slotWidth - hScroll;
            // Two slots wide because the text may need more room than a single narrow slot offers.
            painter.drawText(QRectF(x + 4, top.top() + line, 2 * slotWidth, line),
                             Qt::AlignVCenter | Qt::AlignLeft,
                             QStringLiteral("%1:00").arg(minutes / 60, 2, 10, QLatin1Char('0')));
        }
    }
    painter.restore();
    painter.setPen(options_.cellBorder);
    painter.drawLine(top.bottomLeft(), top.bottomRight());

    // The rows' names at the left.
    const QRectF names(0, area.top(), layout_.fixedLeft(), area.height());
    painter.fillRect(names, Qt::white);
    painter.save();
    painter.setClipRect(names);
    for (int r = firstRow; r <= lastRow; ++r) {
        const CalendarResource& resource = layout_.rows().at(r);
        const QRectF box(0, area.top() + r * rowHeight - vScroll, layout_.fixedLeft(), rowHeight);
        paintAvatar(painter, resource, QRectF(box.left() + 8, box.center().y() - 14, 28, 28));
        painter.setPen(Qt::black);
        painter.setFont(sized(font(), 13));
        // The text starts at 44: 8 pixels of margin, 28 of avatar and 8 more of space.
        const QRectF text = box.adjusted(44, 0, -6, 0);
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(painter.font()).elidedText(resource.displayName, Qt::ElideRight, text.width()));
        painter.setPen(options_.cellBorder);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
    }
    painter.restore();
    painter.setPen(options_.cellBorder);
    painter.drawLine(QPointF(layout_.fixedLeft() - 0.5, top.top()),
                     QPointF(layout_.fixedLeft() - 0.5, area.bottom()));
}

void CalendarViewWidget::paintAvatar(QPainter& painter, const CalendarResource& resource,
                                     const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    const auto avatar = avatars_.constFind(resource.id);
    if (avatar != avatars_.cend()) {
        // Intersecting keeps the caller's clip in force, so the picture of a half-scrolled row
        // does not spill over the header.
        painter.setClipPath(circle, Qt::IntersectClip);
        painter.drawPixmap(rect.toRect(), *avatar);
    } else {
        painter.fillPath(circle, resource.color);
        painter.setPen(Qt::white);
        painter.setFont(sized(font(), 13, true));
        painter.drawText(rect, Qt::AlignCenter, resource.displayName.left(1).toUpper());
    }
    painter.restore();
}

void CalendarViewWidget::paintTiles(QPainter& painter) const {
    // Limited to both the scrolling area and the exposed part, then moved into content
    // coordinates, so the layout is asked only for tiles that need painting.
    const QRectF area = contentViewportRect().intersected(QRectF(exposed_));
    const QRectF visible(toContent(area.topLeft()), area.size());
    // Set only while a tile is really being moved or resized. An item without an id gives nothing
    // here, so no preview is drawn for it, and finishGesture() drops its move as well.
    const std::optional<QString> moving =
        (gesture_ == Gesture::Drag || gesture_ == Gesture::ResizeStart || gesture_ == Gesture::ResizeEnd) &&
                press_
            ? press_->item.id
            : std::nullopt;
    for (const int index : layout_.placementsIn(visible)) {
        const CalendarLayout::Placement& p = layout_.placements()[size_t(index)];
        const CalendarItem& item = layout_.items().at(p.item);
        // The tile's old place is left empty because the preview stands for it. In a timeline this
        // applies only to the row it was grabbed on; the same item's tiles on other rows stay
        // visible.
        if (moving && item.id == moving && (!layout_.isTimeline() || p.row == press_->row)) continue;
        paintTile(painter, item, QRectF(toViewport(p.rect.topLeft()), p.rect.size()), rowResource(p.row));
    }
    // Drawn after the other tiles so that the preview lies above them, slightly transparent to
    // show what is underneath.
    if (moving) {
        painter.setOpacity(0.85);
        paintTile(painter, press_->current, previewRect(), rowResource(press_->currentRow));
        painter.setOpacity(1);
    }
}

void CalendarViewWidget::paintTile(QPainter& painter, const CalendarItem& item, const QRectF& rect,
                                   std::optional<CalendarResource> resource) const {
    if (callbacks_.paintAppointment) {
        // Saving and clipping around the callback means it can change the painter freely and
        // cannot draw beyond its tile. The clip is intersected, so the scrolling area's limits
        // still hold.
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        callbacks_.paintAppointment(painter, AppointmentTileDetails{{item}, rect, std::move(resource)});
        painter.restore();
        return;
    }
    painter.fillRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), item.color);
    painter.setPen(Qt::white);
    painter.setFont(sized(font(), 12));
    painter.drawText(rect.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, item.subject);
}

// ---- Gestures ----

void CalendarViewWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF vp = event->position();
    // Made for each left press, even one that hits no tile, because finishGesture() needs the
    // position to handle a tap. Without a placement such a press cannot turn into a drag.
    press_ = std::make_unique<Press>();
    press_->at = vp;
    gesture_ = Gesture::Pressed;
    pointer_ = vp;
    if (mini_ || layout_.view() == CalendarView::Month || !contentViewportRect().contains(vp)) return;
    const QPointF c = toContent(vp);
    const std::optional<int> placement = layout_.placementAt(c);
    if (!placement) return;
    const CalendarLayout::Placement& p = layout_.placements()[size_t(*placement)];
    press_->placement = placement;
    press_->item = layout_.items().at(p.item);
    press_->row = p.row;
    press_->minutes = layout_.minutesAt(c);
    press_->current = press_->item;
    press_->currentRow = p.row;
    // Distance of the pointer from the tile's start, measured along the time axis: downwards in
    // the day view, to the right in a timeline.
    const double from = layout_.view() == CalendarView::Day ? c.y() - p.rect.top() : c.x() - p.rect.left();
    const double length = layout_.view() == CalendarView::Day ? p.rect.height() : p.rect.width();
    press_->kind = Gesture::Drag;
    // A tile of 18 pixels or less can only be moved, as two grips would leave too little between
    // them. On one 40 pixels long, 3 pixels in grabs the start, 36 in grabs the end, and 10 in
    // grabs the whole.
    if (options_.allowResize && length > 3 * kResizeGrip) {
        if (from < kResizeGrip)
            press_->kind = Gesture::ResizeStart;
        else if (length - from < kResizeGrip)
            press_->kind = Gesture::ResizeEnd;
    }
}

void CalendarViewWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF vp = event->position();
    pointer_ = vp;
    if (gesture_ == Gesture::None) {
        // The cursor tells what a press would grab.
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (options_.allowResize && !mini_ && layout_.view() != CalendarView::Month &&
            contentViewportRect().contains(vp)) {
            const QPointF c = toContent(vp);
            if (const std::optional<int> placement = layout_.placementAt(c)) {
                // Uses the same grip and length limits as mousePressEvent(); they must stay alike,
                // or the cursor would promise a resize that the press does not start.
                const QRectF r = layout_.placements()[size_t(*placement)].rect;
                const bool day = layout_.view() == CalendarView::Day;
                const double from = day ? c.y() - r.top() : c.x() - r.left();
                const double length = day ? r.height() : r.width();
                if (length > 3 * kResizeGrip && (from < kResizeGrip || length - from < kResizeGrip))
                    shape = day ? Qt::SizeVerCursor : Qt::SizeHorCursor;
            }
        }
        viewport()->setCursor(shape);
        return;
    }
    if (gesture_ == Gesture::Pressed) {
        if (!press_ || !press_->placement) return;
        // Small movements of the hand during a click stay below the platform's drag distance, so
        // the press still counts as a tap.
        if ((vp - press_->at).manhattanLength() < QApplication::startDragDistance()) return;
        const bool resize = press_->kind != Gesture::Drag;
        // When the option forbids the gesture the state stays Pressed, and releasing the button is
        // then handled as a tap at the place of the press.
        if (resize ? !options_.allowResize : !options_.allowDragAndDrop) return;
        beginGesture();
    }
    updateGesture(vp);
}

void CalendarViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pointer_ = event->position();
    finishGesture();
}

void CalendarViewWidget::beginGesture() {
    // Set before the timer and the callbacks, since updateGesture() and autoScroll() do nothing
    // while the state is still Pressed.
    gesture_ = press_->kind;
    autoScroll_.start();
    const std::optional<CalendarResource> row = rowResource(press_->row);
    if (gesture_ == Gesture::Drag) {
        // The start callbacks get the item and row as they were at the press, before any shift is
        // applied.
        if (callbacks_.onDragStart) callbacks_.onDragStart(DragStartDetails{press_->item, row});
    } else if (callbacks_.onResizeStart) {
        callbacks_.onResizeStart(ResizeStartDetails{press_->item, row});
    }
}

// Works out, without changing any state, what the item would be with the pointer at vp. The shift
// is always taken from the press, and rowOut receives the row the tile would be on.
CalendarItem CalendarViewWidget::gestureItem(QPointF vp, std::optional<int>* rowOut) const {
    const QPointF c = toContent(vp);
    CalendarItem item = press_->item;
    const double start = layout_.minutesOf(item.startTime);
    const double end = layout_.minutesOf(item.endTime);
    // Both times are taken in content coordinates, so scrolling during the gesture counts as
    // movement even when the mouse stays still.
    const double delta = layout_.minutesAt(c) - press_->minutes;
    const bool byDays = layout_.view() == CalendarView::TimelineMonth;
    double newStart = start;
    double newEnd = end;
    switch (gesture_) {
        case Gesture::Drag:
            // In the timeline month the shift is snapped, which keeps an item's time of day as it
            // goes to another date. In the other views the resulting start is snapped, which puts
            // it on the grid even if it was off it before.
            newStart = byDays ? start + layout_.snap(delta) : layout_.snap(start + delta);
            // The length is kept: an item from 600 to 645 whose start lands on 630 ends at 675.
            newEnd = newStart + (end - start);
            break;
        case Gesture::ResizeEnd:
            // The end cannot come nearer to the start than the layout's minimum, so pulling it
            // past the start gives the shortest item rather than a reversed one. With a start of
            // 600 and a minimum of 15, it stops at 615.
            newEnd = std::max(byDays ? end + layout_.snap(delta) : layout_.snap(end + delta),
                              start + layout_.minimumMinutes());
            break;
        case Gesture::ResizeStart:
            newStart = std::min(byDays ? start + layout_.snap(delta) : layout_.snap(start + delta),
                                end - layout_.minimumMinutes());
            break;
        default:
            break;
    }
    // The new times count along the wall clock, as the slots show it: a move across a change of the zone's
    // offset lands on the slot it was dropped on.
    if (newStart != start) item.startTime = layout_.timeOf(newStart);
    if (newEnd != end) item.endTime = layout_.timeOf(newEnd);
    *rowOut = press_->row;
    if (gesture_ == Gesture::Drag && layout_.isTimeline() && !layout_.rows().isEmpty()) {
        // A pointer above the first row or below the last counts as being on that row: with rows
        // of 50 pixels, y -10 gives -1 and is clamped to 0.
        const int row = std::clamp(int(std::floor(c.y() / options_.timelineRowHeight)), 0,
                                   int(layout_.rows().size()) - 1);
        *rowOut = row;
        if (row != press_->row) {
            // The starting row's id gives way to the ending row's.
            const QString from = layout_.rows().at(press_->row).id;
            const QString to = layout_.rows().at(row).id;
            QStringList ids;
            // Other rows of the item keep their order, and duplicates are merged. An item on A and
            // B dragged from A to C ends up on C and B; dragged from A to B, it is on B alone.
            for (const QString& id : item.resourceIds) {
                const QString next = id == from ? to : id;
                if (!ids.contains(next)) ids.append(next);
            }
            item.resourceIds = ids;
        }
    }
    return item;
}

// Place of the moving tile, computed from press_->current because the layout still holds the
// item's old position. It needs press_ to be set and follows the current scroll offset.
QRectF CalendarViewWidget::previewRect() const {
    const CalendarItem& item = press_->current;
    const double ppm = layout_.pixelsPerMinute();
    const double along = layout_.minutesOf(item.startTime) * ppm;
    // At least 6 pixels long, so a very short item stays visible while it moves.
    const double length = std::max(6.0, layout_.minutesOf(item.endTime) * ppm - along);
    QRectF content;
    if (layout_.view() == CalendarView::Day) {
        // The preview takes the whole width of the day, even if the tile shared it with others
        // before.
        content = QRectF(0, along, layout_.contentSize().width(), length);
    } else {
        content = QRectF(along, press_->currentRow * options_.timelineRowHeight + CalendarLayout::kRowPadding,
                         length, options_.timelineRowHeight - 2 * CalendarLayout::kRowPadding);
    }
    return QRectF(toViewport(content.topLeft()), content.size());
}

void CalendarViewWidget::updateGesture(QPointF vp) {
    if (!press_ || gesture_ == Gesture::Pressed || gesture_ == Gesture::None) return;
    std::optional<int> row;
    CalendarItem next = gestureItem(vp, &row);
    const int nextRow = row.value_or(press_->row);
    // Because of the snapping most small moves change nothing, and leaving here saves the repaint.
    if (next == press_->current && nextRow == press_->currentRow) return;
    // Only the old and new places of the moving tile are painted again.
    const QRectF before = previewRect();
    press_->current = std::move(next);
    press_->currentRow = nextRow;
    const QRectF after = previewRect();
    // The margin of 2 pixels covers edges that rounding or antialiasing puts just outside the
    // rectangles.
    viewport()->update(before.united(after).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CalendarViewWidget::autoScroll() {
    // Lets the timer stop itself if the gesture has ended by some other way than finishGesture().
    if (!press_ || gesture_ == Gesture::Pressed || gesture_ == Gesture::None) {
        autoScroll_.stop();
        return;
    }
    const QRectF area = contentViewportRect();
    const double m = options_.autoScrollMargin;
    int dx = 0;
    int dy = 0;
    // The pointer may also be outside the area altogether; it then still scrolls in that
    // direction, with the same step.
    if (pointer_.x() < area.left() + m)
        dx = -options_.autoScrollStep;
    else if (pointer_.x() > area.right() - m)
        dx = options_.autoScrollStep;
    if (pointer_.y() < area.top() + m)
        dy = -options_.autoScrollStep;
    else if (pointer_.y() > area.bottom() - m)
        dy = options_.autoScrollStep;
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    if (dx) horizontalScrollBar()->setValue(h + dx);
    if (dy) verticalScrollBar()->setValue(v + dy);
    // At the end of the range the bar keeps its value and nothing is to be done. Otherwise the
    // content has moved under a resting pointer, so the item's time or row must be worked out
    // again without a mouse event.
    if (horizontalScrollBar()->value() != h || verticalScrollBar()->value() != v) updateGesture(pointer_);
}

void CalendarViewWidget::finishGesture() {
    autoScroll_.stop();
    const Gesture gesture = gesture_;
    // State is cleared before any callback runs, so a handler that repaints or lays out the view
    // finds no gesture in progress. The rest of the method works on the local copies.
    gesture_ = Gesture::None;
    std::unique_ptr<Press> press = std::move(press_);
    if (!press) return;
    if (gesture == Gesture::Pressed) {
        // A tap: on the header's buttons, a mini-mode day, or the calendar.
        for (const HeaderButton& button : headerButtons()) {
            // The place of the press decides, not that of the release, so a finger or mouse that
            // slid a little still hits its button.
            if (!button.rect.contains(press->at) || !controller_) continue;
            switch (button.kind) {
                case HeaderButton::Back:
                    controller_->backward();
                    break;
                case HeaderButton::Forward:
                    controller_->forward();
                    break;
                case HeaderButton::Today:
                    controller_->setDisplayDate(QDateTime::currentDateTime());
                    break;
                case HeaderButton::View:
                    controller_->setView(button.view);
                    break;
            }
            // Leaves at once, since the controller's signal has by now rebuilt the layout and the
            // press position no longer fits what is shown.
            return;
        }
        const std::optional<CalendarDetails> details =
            calendarDetailsAt(viewport()->mapTo(this, press->at.toPoint()));
        if (!details) return;
        if (mini_) {
            if (details->element != CalendarElement::CalendarCell || !details->date) return;
            // Hidden days of the neighbouring months cannot be picked.
            if (!options_.showLeadingAndTrailingDates && controller_ &&
                details->date->date().month() != controller_->displayDate().date().month())
                return;
            selected_ = details->date->date();
            viewport()->update();
            if (callbacks_.onDateTapped) callbacks_.onDateTapped(*selected_);
            return;
        }
        // Only the month view marks a tapped day. This happens before onTap, so a handler that
        // sets another selection has the last word.
        if (details->element == CalendarElement::CalendarCell && details->date &&
            layout_.view() == CalendarView::Month)
            setSelectedDate(details->date->date());
        if (callbacks_.onTap)
            callbacks_.onTap(CalendarTapDetails{details->element, details->date, details->resource,
                                                details->appointments});
        return;
    }
    const CalendarItem moved = press->current;
    const std::optional<QString> id = moved.id;
    viewport()->update();
    // Without an id the move could not be matched with the data later, and a tile put back in its
    // place is no change; in both cases the repaint above shows the original again.
    if (!id || (moved == press->item && press->currentRow == press->row)) return;
    // Keeps the tile where it was dropped while the callback's answer is awaited. The false marks
    // it as not yet stored, which keeps setData() from dropping it.
    overrides_.insert(*id, Override{moved, false});
    relayout();
    // The answer may come long after the gesture, even after the view is gone. The weak pointer
    // expires together with alive_, and the captured this is then not touched.
    const std::weak_ptr<bool> alive = alive_;
    MoveDone done = [this, alive, id = *id](bool stored) {
        if (!alive.expired()) answerMove(id, stored);
    };
    if (gesture == Gesture::Drag) {
        // With nobody to store the move it counts as refused, and the tile goes back to where the
        // data has it.
        if (!callbacks_.onDragEnd) return answerMove(*id, false);
        callbacks_.onDragEnd(DragEndDetails{moved, rowResource(press->row), rowResource(press->currentRow)},
                             done);
    } else {
        if (!callbacks_.onResizeEnd) return answerMove(*id, false);
        callbacks_.onResizeEnd(ResizeEndDetails{moved, rowResource(press->row)}, done);
    }
}

// Settles a finished move. A refusal removes the override and lays out again, which returns the
// tile to its old place; a success only marks it, and it goes once the data shows the same times
// and rows.
void CalendarViewWidget::answerMove(const QString& id, bool stored) {
    const auto found = overrides_.find(id);
    // The override may already be gone, for instance when the same answer is given twice, and
    // there is nothing left to settle.
    if (found == overrides_.end()) return;
    if (!stored) {
        overrides_.erase(found);
        relayout();
        return;
    }
    found->stored = true;
    // The data may show the stored move already.
    for (const CalendarItem& item : items_)
        if (item.id == id && item.startTime == found->item.startTime && item.endTime == found->item.endTime &&
            item.resourceIds == found->item.resourceIds) {
            overrides_.erase(found);
            break;
        }
}

// ---- Drops from outside ----

void CalendarViewWidget::setHoverDate(std::optional<QDate> date) {
    // Drag moves arrive all the time within one cell, and restarting the animation for each would
    // keep the highlight from ever growing.
    if (date == hoverDate_) return;
    if (hoverDate_) {
        leavingDate_ = hoverDate_;
        hoverOut_.stop();
        // Fades out from the level actually reached: a cell left when it was at 0.4 goes from 0.4
        // to 0 without flashing to full first. This has to be read before hoverIn_ is reset below.
        hoverOut_.setStartValue(hoverIn_.currentValue().toReal());
        hoverOut_.setEndValue(0.0);
        hoverOut_.start();
    }
    hoverDate_ = date;
    // Stopped first because starting an animation that is already running has no effect.
    hoverIn_.stop();
    hoverIn_.setStartValue(0.0);
    hoverIn_.setEndValue(1.0);
    if (date) hoverIn_.start();
    viewport()->update();
}

void CalendarViewWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Without an acceptsDrop callback every drag is refused, so drops are off until one is set.
    if (!callbacks_.acceptsDrop || !callbacks_.acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The flag pairs the signals, so listeners get one true and later one false for each visit of
    // a drag.
    if (!dropHovering_) {
        dropHovering_ = true;
        emit dropHoverChanged(true);
    }
    setHoverDate(layout_.monthDateAt(toContent(event->position())));
}

void CalendarViewWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!callbacks_.acceptsDrop || !callbacks_.acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setHoverDate(layout_.monthDateAt(toContent(event->position())));
}

void CalendarViewWidget::dragLeaveEvent(QDragLeaveEvent*) {
    setHoverDate(std::nullopt);
    if (dropHovering_) {
        dropHovering_ = false;
        emit dropHoverChanged(false);
    }
}

void CalendarViewWidget::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight and the flag are cleared here. It comes
    // before the acceptance test so that a refused drop ends the hover too.
    setHoverDate(std::nullopt);
    if (dropHovering_) {
        dropHovering_ = false;
        emit dropHoverChanged(false);
    }
    if (!callbacks_.acceptsDrop || !callbacks_.acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    CalendarDropDetails details;
    // Handed out in widget coordinates, the same ones calendarDetailsAt() takes, so a handler can
    // pass the position straight on.
    details.position = viewport()->mapTo(this, event->position().toPoint());
    // The event's data belongs to the drag and is valid only while the drop is handled; a handler
    // that needs it later must copy what it wants.
    details.data = event->mimeData();
    details.view = layout_.view();
    details.monthCell = layout_.monthDateAt(toContent(event->position()));
    if (callbacks_.onDrop) callbacks_.onDrop(details);
}

// ---- Size and scrolling ----

void CalendarViewWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The layout depends on the viewport's size, and so do the scroll ranges. The scroll position
    // is not set to the display time again, so resizing does not throw the user back.
    relayout();
}

void CalendarViewWidget::scrollContentsBy(int, int) {
    // The whole viewport is repainted rather than its pixels shifted, because the header and the
    // left column stay in place while the rest moves.
    viewport()->update();
    // Rectangles and points handed out earlier by itemRect() or pointOf() no longer fit after
    // scrolling, and this tells their users to ask again.
    emit scrolled();
}

}  // namespace norv::calendar
