/*
 * Builds the calendar page and feeds its calendar widget from two provider streams. The followed
 * people become the rows, and the appointments become items that the screen state filters for the
 * current view. Both handlers keep their last good list and end in rebuildCalendar(), which hands
 * rows and items over together; a view change takes the same path one event-loop turn later.
 * Gestures travel the other way, from the widget's callbacks to the screen state, and the outcome
 * of a move returns through answerMove(). The state must exist before the calendar widget, which
 * works on its controller, and must outlive it.
 */
#include "app/features/calendar/views/calendar_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/remote_picture.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/views/calendar_drop_overlay.h"
#include "app/features/calendar/views/calendar_painters.h"
#include "app/features/calendar/views/todo_drag.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

using norv::calendar::CalendarView;

namespace {

constexpr int kTopBarHeight = 70;
const QColor kLightGrey(0xF5, 0xF5, 0xF5);
const QColor kDividerGrey(0xE0, 0xE0, 0xE0);

// A task whose answer goes to `done`; a failure counts as "not stored".
QCoro::Task<void> answerMove(QCoro::Task<bool> task, norv::calendar::MoveDone done) {
    bool stored = false;
    try {
        stored = co_await task;
    } catch (...) {
        printFailure(QStringLiteral("Error updating appointment: "), std::current_exception());
    }
    // Called after the try block, so `done` runs once whether the task returned or threw, and an
    // exception thrown by `done` itself is not logged as a failed update.
    done(stored);
}

}  // namespace

// The dialogs the state opens: those given to the screen, or none yet (then nothing is asked or stored).
class CalendarScreen::DialogSlot : public CalendarDialogs {
public:
    // The state is given this slot by reference when it is built, so setDialogs() can change what
    // stands behind it without the state noticing.
    std::unique_ptr<CalendarDialogs> dialogs;

    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor> palette,
                                                     norv::calendar::CalendarResource row,
                                                     QList<UserProfileModel> followed) override {
        // Checked at each call, because the dialogs may arrive after the screen. The empty answer
        // reads as a cancelled dialog, so the state saves nothing.
        if (!dialogs) co_return missing<std::optional<Saved>>(std::nullopt);
        co_return co_await dialogs->newAppointment(start, palette, row, followed);
    }
    QCoro::Task<DetailsChoice> appointmentDetails(norv::calendar::CalendarItem item,
                                                  QList<UserProfileModel> followed,
                                                  std::optional<std::chrono::seconds> lead) override {
        // Closed is the answer that makes the state neither edit nor delete.
        if (!dialogs) co_return missing(DetailsChoice::Closed);
        co_return co_await dialogs->appointmentDetails(item, followed, lead);
    }
    QCoro::Task<std::optional<Saved>> editAppointment(norv::calendar::CalendarItem item,
                                                      QList<QColor> palette, QList<UserProfileModel> followed,
                                                      std::optional<std::chrono::seconds> lead) override {
        if (!dialogs) co_return missing<std::optional<Saved>>(std::nullopt);
        co_return co_await dialogs->editAppointment(item, palette, followed, lead);
    }

private:
    // Logs and hands the answer back, so a caller can report and return in one expression. Callers
    // that answer std::nullopt name T themselves, since it would otherwise be deduced as
    // std::nullopt_t.
    template <typename T>
    static T missing(T answer) {
        printLine(QStringLiteral("Calendar dialogs are not available."));
        return answer;
    }
};

CalendarScreen::CalendarScreen(std::unique_ptr<CalendarDialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::make_unique<DialogSlot>()) {
    dialogs_->dialogs = std::move(dialogs);
    // The slot is created in the initializer list and declared before state_, so it is there
    // before the state and is destroyed after it.
    state_ = std::make_unique<CalendarScreenState>(this, *dialogs_);
    norv::calendar::CalendarController& controller = state_->calendarController();
    // The calendar opens half an hour before now; the start sets the timeline week.
    controller.setDisplayDate(localNow().addSecs(-1800));
    // Sets the view before the calendar widget is built on the controller. The Google restore it
    // begins is a coroutine that the constructor does not wait for.
    state_->start();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("calendarTopBar"));
    topBar_->setFixedHeight(kTopBarHeight);
    // Without auto fill a plain child widget leaves its palette background unpainted, and the grey
    // set below would not show.
    topBar_->setAutoFillBackground(true);
    QPalette barPalette = topBar_->palette();
    barPalette.setColor(QPalette::Window, kLightGrey);
    topBar_->setPalette(barPalette);
    topBarLayout_ = new QHBoxLayout(topBar_);
    topBarLayout_->setContentsMargins(16, 0, 16, 0);
    // The stretch pushes the label to the right edge; setPeopleField() inserts at index 0, in
    // front of the stretch, which puts the field on the left.
    topBarLayout_->addStretch(1);
    // How many changes wait for Google; hidden while none does.
    pendingGoogle_ = new QLabel(topBar_);
    pendingGoogle_->setObjectName(QStringLiteral("calendarPendingGoogle"));
    pendingGoogle_->setTextFormat(Qt::PlainText);
    topBarLayout_->addWidget(pendingGoogle_);
    const auto showPending = [this](int count) {
        pendingGoogle_->setText(CalendarScreenState::pendingGoogleChangesText(count));
        pendingGoogle_->setVisible(count > 0);
    };
    // The signal connected below reports later changes only, so a count that is already waiting is
    // shown by hand first.
    showPending(state_->pendingGoogleChanges());
    connect(state_.get(), &CalendarScreenState::pendingGoogleChangesChanged, this, showPending);
    column->addWidget(topBar_);

    body_ = new QStackedWidget(this);
    bodyLoading_ = new CustomLoadingIndicator(24, std::nullopt, body_);
    // The first page added to a QStackedWidget becomes the current one, so the indicator shows
    // until receiveFollowed() switches to the row.
    body_->addWidget(bodyLoading_);
    bodyRow_ = new QWidget(body_);
    auto* row = new QHBoxLayout(bodyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    calendarArea_ = new QStackedWidget(bodyRow_);
    calendarLoading_ = new CustomLoadingIndicator(24, std::nullopt, calendarArea_);
    // Added first for the same reason: the calendar stays behind its indicator until the first
    // rebuild.
    calendarArea_->addWidget(calendarLoading_);
    calendarBox_ = new QWidget(calendarArea_);
    auto* boxLayout = new QVBoxLayout(calendarBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    calendar_ = new norv::calendar::CalendarViewWidget(&controller, calendarBox_);
    calendar_->setObjectName(QStringLiteral("mainCalendar"));
    calendar_->setOptions(calendarOptions());
    calendar_->setSelectedDate(QDate::currentDate());
    boxLayout->addWidget(calendar_);
    overlay_ = new CalendarDropOverlay(calendar_, calendarBox_);
    calendarArea_->addWidget(calendarBox_);
    // The stretch factors 7 and 3 share what the divider leaves: of 1001 pixels, 1 goes to the
    // divider, 700 to the calendar and 300 to the tasks, as long as minimum sizes allow it.
    row->addWidget(calendarArea_, 7);

    divider_ = new QWidget(bodyRow_);
    divider_->setFixedWidth(1);
    divider_->setAutoFillBackground(true);
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::Window, kDividerGrey);
    divider_->setPalette(dividerPalette);
    row->addWidget(divider_);

    // The stretch belongs to this slot and not to the panel, so the split holds while no panel is
    // set and when one replaces another.
    tasksSlot_ = new QWidget(bodyRow_);
    auto* tasksLayout = new QVBoxLayout(tasksSlot_);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(tasksSlot_, 3);
    body_->addWidget(bodyRow_);
    column->addWidget(body_, 1);

    wireCalendar();
    state_->setCalendarBox(calendar_);

    // The followed people decide the rows; the appointments the items.
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (user) {
        followSubscription_ = norv::container().listen(
            followUserStreamProvider(user->id),
            [this](const norv::AsyncValue<QList<UserProfileModel>>& value) { receiveFollowed(value); }, true);
    } else {
        // With nobody signed in, a loading value leaves haveFollowed_ false and the body on its
        // indicator.
        receiveFollowed(norv::AsyncValue<QList<UserProfileModel>>::loading());
    }
    appointmentSubscription_ = norv::container().listen(
        appointmentStreamProvider,
        [this](const norv::AsyncValue<QList<AppointmentModel>>& value) { receiveAppointments(value); }, true);
}

CalendarScreen::~CalendarScreen() {
    // The calendar asks the controller's owner (the state) nothing once gone: it goes first.
    delete calendar_;
    // The remaining members are destroyed after this body, and rebuildCalendar() and the avatar
    // answers test this pointer before they use the calendar.
    calendar_ = nullptr;
}

void CalendarScreen::setDialogs(std::unique_ptr<CalendarDialogs> dialogs) {
    dialogs_->dialogs = std::move(dialogs);
}

void CalendarScreen::setTasksPanel(QWidget* panel) {
    // The QPointer is null if the panel was already destroyed elsewhere. deleteLater() lets an
    // event that the old panel is still handling finish first.
    if (tasksPanel_) tasksPanel_->deleteLater();
    tasksPanel_ = panel;
    // Adding the panel to the layout reparents it to the slot, which is how ownership passes. A
    // null panel just leaves the slot empty.
    if (panel) tasksSlot_->layout()->addWidget(panel);
}

void CalendarScreen::setPeopleField(QWidget* field) {
    if (peopleField_) peopleField_->deleteLater();
    peopleField_ = field;
    if (field) topBarLayout_->insertWidget(0, field);
}

norv::calendar::CalendarViewOptions CalendarScreen::calendarOptions() {
    norv::calendar::CalendarViewOptions options;
    options.allowedViews = {CalendarView::Day, CalendarView::Month, CalendarView::TimelineWeek,
                            CalendarView::TimelineMonth};
    options.headerHeight = 60;
    options.titleFontSize = 20;
    options.headerBackground = kLightGrey;
    options.showNavigationArrows = true;
    options.showTodayButton = true;
    options.todayHighlight = QColor(0x21, 0x96, 0xF3);
    options.todayTextBold = true;
    options.todayTextSize = 16;
    options.cellBorder = QColor(0xE0, 0xE0, 0xE0);
    options.selectionBorder = QColor(0x21, 0x96, 0xF3);
    options.selectionRadius = 4;
    options.monthDayNameBackground = kLightGrey;
    options.monthDayNameBold = true;
    options.monthDayNameSize = 12;
    options.showLeadingAndTrailingDates = true;
    // Dragging and resizing are on for all items here; whether a particular move is allowed is
    // decided by the state's mayMove().
    options.allowDragAndDrop = true;
    options.allowResize = true;
    return options;
}

// The visible page is the record of the loading state; there is no separate flag to keep in step.
bool CalendarScreen::isBodyLoading() const {
    return body_->currentWidget() == bodyLoading_;
}

bool CalendarScreen::isCalendarLoading() const {
    return calendarArea_->currentWidget() == calendarLoading_;
}

void CalendarScreen::wireCalendar() {
    norv::calendar::CalendarViewCallbacks callbacks;
    callbacks.paintAppointment = &calendar_painters::paintTile;
    callbacks.paintMonthCell = &calendar_painters::paintMonthCell;
    callbacks.onTap = [this](const norv::calendar::CalendarTapDetails& details) {
        // followed_ is read at the time of the tap, so the dialog gets the list of that moment and
        // not the one present at wiring.
        state_->_onCalendarTapped(details, followed_);
    };
    callbacks.onViewChanged = [this](const norv::calendar::ViewChangedDetails&) { _onViewChanged(); };
    callbacks.onDragStart = [this](const norv::calendar::DragStartDetails& d) { state_->_onDragStart(d); };
    callbacks.onDragEnd = [this](const norv::calendar::DragEndDetails& d, norv::calendar::MoveDone done) {
        // The task is not awaited: the callback returns while the write may still be running, and
        // `done` gets the answer later.
        answerMove(state_->_onDragEnd(d), std::move(done));
    };
    callbacks.onResizeStart = [this](const norv::calendar::ResizeStartDetails& d) {
        state_->_onResizeStart(d);
    };
    callbacks.onResizeEnd = [this](const norv::calendar::ResizeEndDetails& d, norv::calendar::MoveDone done) {
        answerMove(state_->_onResizeEnd(d), std::move(done));
    };
    callbacks.acceptsDrop = [](const QMimeData* data) { return TodoDrag::fromMimeData(data).has_value(); };
    callbacks.onDrop = [this](const norv::calendar::CalendarDropDetails& details) {
        // acceptsDrop only answered yes or no, so the data is parsed again here to get the to-do
        // itself.
        const std::optional<TodoDrag> todo = TodoDrag::fromMimeData(details.data);
        if (!todo) return;
        // A month cell takes the drop itself; elsewhere the overlay over the calendar does.
        if (details.view == CalendarView::Month && details.monthCell)
            state_->_onMonthCellTodoDropped(CalendarScreenState::TodoDrop{*todo, details.position},
                                            *details.monthCell);
        else
            overlay_->drop(CalendarScreenState::TodoDrop{*todo, details.position});
    };
    calendar_->setCallbacks(callbacks);
    overlay_->setDropAction(
        [this](const CalendarScreenState::TodoDrop& drop) { state_->_onTodoDropped(drop); });
}

namespace {

// Comparing sets ignores order and profile details: going from [a, b] to [b, a] is no change,
// while [a, b] to [a, c] is one.
QSet<QString> followedIds(const QList<UserProfileModel>& followed) {
    QSet<QString> ids;
    for (const UserProfileModel& profile : followed) ids.insert(profile.id);
    return ids;
}

}  // namespace

void CalendarScreen::receiveFollowed(const norv::AsyncValue<QList<UserProfileModel>>& value) {
    // Tested before the value, so a state carrying both counts as an error. followed_ and
    // haveFollowed_ stay as they were.
    if (value.hasError()) {
        body_->setCurrentWidget(bodyLoading_);
        return;
    }
    if (value.hasValue()) {
        // Must be worked out before followed_ is overwritten. The first list never counts as a
        // change, so opening the screen does not restart the appointment stream.
        const bool othersFollowed = haveFollowed_ && followedIds(value.value()) != followedIds(followed_);
        followed_ = value.value();
        haveFollowed_ = true;
        // Whose appointments the user may read follows whom the user follows: read them again, so that a
        // newly followed person's row shows their appointments.
        if (othersFollowed) norv::container().invalidate(appointmentStreamProvider);
    }
    // Read anew after a follow change, the previous list stays until the new one arrives.
    if (!haveFollowed_) {
        body_->setCurrentWidget(bodyLoading_);
        return;
    }
    // _addResources() appends, so without this reset each new list would add the same rows again.
    state_->_resetResources();
    state_->_addResources(followed_);
    // Reads the rows from the state, so it has to follow _addResources().
    loadAvatars();
    body_->setCurrentWidget(bodyRow_);
    rebuildCalendar();
}

void CalendarScreen::receiveAppointments(const norv::AsyncValue<QList<AppointmentModel>>& value) {
    if (value.hasError()) {
        printLine(QStringLiteral("Error in appointmentStream : ") + norv::describeError(value.error()));
        // appointments_ keeps the last good list, so a later rebuild can bring the calendar back
        // with it.
        calendarArea_->setCurrentWidget(calendarLoading_);
        return;
    }
    if (!value.hasValue()) {
        calendarArea_->setCurrentWidget(calendarLoading_);
        return;
    }
    appointments_ = value.value();
    haveAppointments_ = true;
    rebuildCalendar();
}

void CalendarScreen::rebuildCalendar() {
    // If the followed people arrive first, their rebuild stops here and receiveAppointments() does
    // it once the items are there.
    if (!haveAppointments_ || !calendar_) return;
    QList<norv::calendar::CalendarItem> items;
    items.reserve(appointments_.size());
    for (const AppointmentModel& appointment : appointments_)
        items.append(CalendarScreenState::itemOf(appointment));
    // The filter depends on the view: timelines take all items, the day and month views only those
    // of the signed-in user. That is why a view change needs a rebuild although no data changed.
    calendar_->setData(state_->_filterAppointments(state_->calendarController().view(), items),
                       state_->resources());
    calendarArea_->setCurrentWidget(calendarBox_);
    emit calendarRebuilt();
}

void CalendarScreen::_onViewChanged() {
    // The view reports changes while it lays itself out: the rebuild waits for the end of this turn.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // Three view changes in one turn lead to one rebuild. Passing `this` as context drops the
    // timer if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a view change reported during it can queue another one.
        rebuildQueued_ = false;
        rebuildCalendar();
    });
}

void CalendarScreen::loadAvatars() {
    for (const norv::calendar::CalendarResource& resource : state_->resources()) {
        const QString url = resource.image ? resource.image->toString() : QString();
        // An unknown id yields an empty string, so a row that never had a picture is skipped,
        // while one that lost its picture goes on and is cleared.
        if (avatarUrls_.value(resource.id) == url) continue;
        // Noted before the fetch, so a new list with the same address does not ask again, even
        // while the answer is still on its way.
        avatarUrls_.insert(resource.id, url);
        calendar_->setResourceAvatar(resource.id, QPixmap());
        // Other people's picture addresses are their input: only web addresses are fetched.
        const QString scheme = resource.image ? resource.image->scheme().toLower() : QString();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) continue;
        const QString id = resource.id;
        fetchPicture(makePictureClient(), this, url, [this, id, url](std::optional<QPixmap> picture) {
            // A late answer must not replace a newer picture: if A was asked for and the row has
            // since changed to B, A's answer finds B noted here and is dropped.
            if (picture && calendar_ && avatarUrls_.value(id) == url)
                calendar_->setResourceAvatar(id, *picture);
        });
    }
}

}  // namespace app
