/*
 * Turns taps, dialog answers, drags and resizes into writes of appointments, and keeps reminders
 * and the queue of changes for Google in step with them. start() sets the opening view, the
 * notifications and the Google link; the lifecycle observer and the first sync follow once the
 * restore has ended without throwing. A command writes the row first, then adjusts the reminder,
 * and tells the outbox last, so storing a change does not wait for Google. Coroutines here can
 * outlive the object, so they work on handles copied beforehand or check alive_ before they touch
 * members again.
 */
#include "app/features/calendar/views/calendar_screen_state.h"

#include <QJsonObject>
#include <QSet>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/services/google_calendar_link.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/calendar/views/calendar_outbox.h"
#include "app/features/calendar/views/calendar_sync_plan.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/state/errors.h"
#include "platform/text/text_hash.h"

namespace app {

using norv::calendar::CalendarElement;

namespace {

// The timeline views have one row per person, so the rules about whose row a gesture touches apply
// to them alone.
bool isTimeline(norv::calendar::CalendarView view) {
    return view == norv::calendar::CalendarView::TimelineWeek ||
           view == norv::calendar::CalendarView::TimelineMonth;
}

// Tells that a task a tap started has ended, while the state is still there.
QCoro::Task<void> announceTap(QCoro::Task<void> task, QPointer<CalendarScreenState> self) {
    // An exception from the task leaves this coroutine here, and the signal is then not sent.
    co_await task;
    if (self) emit self->tapHandled();
}

QString reminderBody(const std::optional<QString>& location, const std::optional<QString>& details) {
    // The line break is there even when a part is missing: "Room 2" without details gives "Room 2"
    // and an empty second line.
    return location.value_or(QString()) + u'\n' + details.value_or(QString());
}

// What an appointment's dialogs are opened with: the followed people offered as partners and the stored
// reminder lead of the appointment shown.
struct AppointmentDialogInputs {
    QList<UserProfileModel> followed;
    std::optional<std::chrono::seconds> lead;
};

QCoro::Task<AppointmentDialogInputs> appointmentDialogInputs(std::optional<QString> user,
                                                             std::optional<QString> appointmentId) {
    AppointmentDialogInputs inputs;
    // Takes what the provider holds now without waiting for it; a list still loading or failed
    // leaves the partners empty.
    if (user)
        inputs.followed =
            norv::container().read(followUserStreamProvider(*user)).valueOrNull().value_or(inputs.followed);
    if (appointmentId) {
        auto reading = norv::container().read(appointmentRepo)->getAppointment(*appointmentId);
        const std::optional<AppointmentModel> stored = co_await reading;
        // The lead is looked up because calendar items do not carry it. A row that was not found
        // and a row without a lead both leave it empty.
        if (stored) inputs.lead = stored->preNotificationTime;
    }
    co_return inputs;
}

}  // namespace

CalendarScreenState::CalendarScreenState(QWidget* screen, CalendarDialogs& dialogs,
                                         norv::AppLifecycle& lifecycle, QObject* parent)
    : QObject(parent),
      screen_(screen),
      dialogs_(dialogs),
      lifecycle_(lifecycle),
      _notificationService(NotificationService::instance()),
      outbox_(norv::container().read(calendarOutboxProvider)) {
    // An appointment gone from the stream, deleted here, elsewhere or while the program was closed, keeps no
    // reminder.
    appointments_ = norv::container().listen(appointmentStreamProvider,
                                             [this](const norv::AsyncValue<QList<AppointmentModel>>& value) {
                                                 // A reload can still carry the previous list. Only a
                                                 // settled value may count as proof that an
                                                 // appointment is gone.
                                                 if (value.hasValue() && !value.isLoading())
                                                     dropStaleReminders(value.value());
                                             });
    // The outbox is shared through its provider and may live longer than this object; with `this`
    // as receiver, Qt ends these connections on destruction.
    connect(outbox_.get(), &CalendarOutbox::passesFinished, this, &CalendarScreenState::syncFinished);
    connect(outbox_.get(), &CalendarOutbox::pendingCountChanged, this,
            &CalendarScreenState::pendingGoogleChangesChanged);
    // What the background sending finds is said while the screen is shown.
    connect(outbox_.get(), &CalendarOutbox::changeWaits, this,
            [this] { showBar(changeLaterToGoogleText()); });
    connect(outbox_.get(), &CalendarOutbox::changeRefused, this,
            [this](const QString& message) { showBar(message); });
}

CalendarScreenState::~CalendarScreenState() {
    *alive_ = false;
    // Set only once _setupCalendarSync() has run. The observer's lambda captures `this`, so it has
    // to be removed before the object goes.
    if (observer_) lifecycle_.removeObserver(*observer_);
}

int CalendarScreenState::pendingGoogleChanges() const {
    return outbox_->pendingCount();
}

QString CalendarScreenState::viewName(CalendarView view) {
    switch (view) {
        case norv::calendar::CalendarView::Day:
            return QStringLiteral("day");
        case norv::calendar::CalendarView::Month:
            return QStringLiteral("month");
        case norv::calendar::CalendarView::TimelineWeek:
            return QStringLiteral("timelineWeek");
        case norv::calendar::CalendarView::TimelineMonth:
            return QStringLiteral("timelineMonth");
    }
    // Reached only for a value outside the cases above. Leaving out a default lets the compiler
    // warn when a view is added to the enum but not here.
    return QString();
}

QString CalendarScreenState::elementName(CalendarElement element) {
    switch (element) {
        case CalendarElement::Header:
            return QStringLiteral("header");
        case CalendarElement::ViewHeader:
            return QStringLiteral("viewHeader");
        case CalendarElement::ResourceHeader:
            return QStringLiteral("resourceHeader");
        case CalendarElement::CalendarCell:
            return QStringLiteral("calendarCell");
        case CalendarElement::Appointment:
            return QStringLiteral("appointment");
    }
    return QString();
}

const QList<QColor>& CalendarScreenState::userColors() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        // The list has 25 colours. _getColorForUser() relies on that number and on the order, so a
        // change here changes people's colours.
        for (const QRgb rgb :
             {0xFF0F8644u, 0xFF8B1FA9u, 0xFFD20100u, 0xFF3D4FB5u, 0xFF636363u, 0xFFFFB5E8u, 0xFFB5DEFFu,
              0xFFB5FFB5u, 0xFFFFE5B5u, 0xFFE5B5FFu, 0xFF1E88E5u, 0xFF43A047u, 0xFFE53935u, 0xFF8E24AAu,
              0xFFFF6F00u, 0xFF607D8Bu, 0xFF795548u, 0xFF546E7Au, 0xFF757575u, 0xFF78909Cu, 0xFFFF4081u,
              0xFF00BCD4u, 0xFFFFEB3Bu, 0xFF76FF03u, 0xFFFF9100u})
            list.append(QColor::fromRgba(rgb));
        return list;
    }();
    return colors;
}

QColor CalendarScreenState::_getColorForUser(const QString& userId) {
    // The same id gives the same colour in every row and session as long as the hash and the list
    // stay as they are: a hash of 57 leaves 7, the eighth colour. The 25 must not exceed the
    // list's size, because at() does not accept an index past the end.
    return userColors().at(int(norv::textHash(userId) % 25));
}

// Tells that the appointment is stored and reaches Google once the connection is back. New, edited
// and moved appointments use it while the outbox is waiting.
const QString& CalendarScreenState::laterToGoogleText() {
    static const QString text =
        QStringLiteral("일정이 저장되었습니다. Google 캘린더에는 다시 연결되면 반영됩니다.");
    return text;
}

// The same message for a change in general, shown when the outbox reports during its background
// sending that a change has to wait.
const QString& CalendarScreenState::changeLaterToGoogleText() {
    static const QString text =
        QStringLiteral("변경이 저장되었습니다. Google 캘린더에는 다시 연결되면 반영됩니다.");
    return text;
}

// The variant for a deleted appointment whose Google event is still to be removed.
const QString& CalendarScreenState::deletedLaterToGoogleText() {
    static const QString text =
        QStringLiteral("일정이 삭제되었습니다. Google 캘린더에는 다시 연결되면 반영됩니다.");
    return text;
}

QString CalendarScreenState::pendingGoogleChangesText(int count) {
    // A count of 3 reads "Google 캘린더 반영 대기 3건".
    return QStringLiteral("Google 캘린더 반영 대기 %1건").arg(count);
}

QString CalendarScreenState::reminderKey(const QString& appointmentId) {
    // dropStaleReminders() recognises appointment reminders by this prefix, so both places must
    // change together. The key depends on the id alone, so a reminder can be replaced after the
    // time or title has changed.
    return QStringLiteral("appointment:") + appointmentId;
}

bool CalendarScreenState::mayMove(CalendarView view, const std::optional<QString>& fromRow,
                                  const std::optional<QString>& toRow, const QString& userId) {
    if (!isTimeline(view)) return true;
    // Both ends must be the user's own row: from "u1" to "u2" is refused for user "u1". A missing
    // row never equals an id, so it is refused too.
    return fromRow == userId && toRow == userId;
}

std::optional<QString> CalendarScreenState::userId() const {
    // Read anew on each call, so a sign-out is seen by the next command.
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) return std::nullopt;
    return user->id;
}

void CalendarScreenState::showBar(const QString& text) {
    if (!mounted()) return;
    showSnackBar(screen_, text, theme::color::snackBar, kBarDuration, std::nullopt);
}

void CalendarScreenState::_addResources(const QList<UserProfileModel>& followed) {
    const std::optional<QString> user = userId();
    if (!user) return;
    // The user's own row goes first; a tap in the day view relies on that when it takes
    // _resources.first() for a new appointment.
    _resources.append(CalendarResource{*user, QStringLiteral("나"), _getColorForUser(*user), std::nullopt});
    for (const UserProfileModel& profile : followed) {
        std::optional<QUrl> image;
        // Both the flag and an address are needed. Otherwise the row has no image, and the screen
        // clears a picture it showed before.
        if (profile.hasAvatar && profile.avatarUrl) image = QUrl(*profile.avatarUrl);
        _resources.append(
            CalendarResource{profile.id, profile.userName, _getColorForUser(profile.id), image});
    }
}

QList<CalendarScreenState::CalendarItem> CalendarScreenState::_filterAppointments(
    CalendarView view, const QList<CalendarItem>& items) const {
    if (isTimeline(view)) return items;
    // The outer optional is empty while the sign-in state has no value, the inner one when nobody
    // is signed in. Either way no item is shown.
    const std::optional<std::optional<AuthUser>> user =
        norv::container().read(authStateProvider).valueOrNull();
    QList<CalendarItem> kept;
    if (!user || !*user) return kept;
    // For user u1 and items held by {u1}, {u2} and {u1, u2}, the first and the third stay. Being a
    // partner is enough; who created the item does not matter here.
    for (const CalendarItem& item : items)
        if (item.resourceIds.contains((*user)->id)) kept.append(item);
    return kept;
}

CalendarScreenState::CalendarItem CalendarScreenState::itemOf(const AppointmentModel& appointment) {
    CalendarItem item;
    item.id = appointment.id;
    item.startTime = appointment.startTime;
    item.endTime = appointment.endTime;
    item.subject = appointment.title;
    item.color = appointment.color;
    item.location = appointment.location;
    item.notes = appointment.detailContent;
    // The partners' ids double as row ids, so an appointment with two partners appears in both of
    // their rows. The reminder lead and the Google event id are not copied, which is why the
    // commands read the stored row again.
    item.resourceIds = appointment.partnerIds;
    return item;
}

// ---- Start and Google synchronisation ----

void CalendarScreenState::start() {
    // Set at once and not in the coroutine, so that a calendar built right after start() opens in
    // this view.
    _calendarController.setView(CalendarView::TimelineWeek);
    _initializeNotifications();
    runStart();
}

QCoro::Task<void> CalendarScreenState::runStart() {
    // Taken before the first suspension, because `this` may be gone when the coroutine resumes.
    const std::weak_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        auto restoring = _initializeGoogleCalendar();
        co_await restoring;
    } catch (...) {
        failure = std::current_exception();
    }
    // A restore that failed sets nothing up: the screen syncs again only when it opens again.
    if (failure) {
        printFailure(QStringLiteral("Error restoring Google Calendar: "), failure);
        co_return;
    }
    // The restore works on its own handles and can end after the screen has closed; from here on
    // members are used, so the object must still exist.
    if (alive.expired()) co_return;
    // Also reached when the restore returned early, with Google not linked or not answering, since
    // only an exception stops the set-up.
    _setupCalendarSync();
    // Asked for after the opening import has ended, so this first pass does not compete with it.
    triggerSync();
    emit syncReady();
}

void CalendarScreenState::_initializeNotifications() {
    const std::weak_ptr<bool> alive = alive_;
    const QPointer<QWidget> screen = screen_;
    // The callback goes to the program-wide service, which may keep it longer than this object
    // lives. It therefore captures the alive mark and a guarded screen pointer instead of `this`.
    _notificationService.initialize([alive, screen](const QString& message) {
        if (!alive.expired() && screen)
            showSnackBar(screen, message, theme::color::snackBar, kBarDuration, std::nullopt);
    });
}

QCoro::Task<void> CalendarScreenState::_initializeGoogleCalendar() {
    const std::optional<QString> user = userId();
    // Returns without an error, so a missing user does not stop runStart() from setting up the
    // sync.
    if (!user) co_return;
    const std::shared_ptr<UserRepository> users = norv::container().read(userRepo);
    const std::shared_ptr<GoogleCalendarLink> link = norv::container().read(googleCalendarLinkProvider);
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    // With this copy and the handles above, nothing after the first co_await reads a member, so
    // the import can finish after the screen has closed.
    const std::shared_ptr<CalendarOutbox> outbox = outbox_;
    auto reading = users->findProfile(*user);
    const std::optional<QJsonObject> profile = co_await reading;
    // Thrown outside the try block below, so it reaches runStart(), which then sets up no sync.
    if (!profile) throw norv::MessageError(QStringLiteral("no profile of the signed-in user"));
    // A missing or non-boolean field counts as switched off.
    const bool enabled = profile->value(QStringLiteral("has_google_calendar_enabled")).toBool(false);
    printLine(QStringLiteral("Google Calendar enabled: ") +
              (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    const QString refreshToken = profile->value(QStringLiteral("google_calendar_refresh_token")).toString();
    // A user who linked Google and has not switched it off stays linked when the renewal gets no answer: the
    // changes made meanwhile wait, and the passes renew the link once Google answers.
    outbox->setLinked(enabled && !refreshToken.isEmpty());
    if (!enabled || refreshToken.isEmpty()) co_return;
    printLine(QStringLiteral("Attempting to initialize from stored credentials..."));
    auto renewing = link->initializeFromStoredCredentials(refreshToken);
    const bool initialized = co_await renewing;
    printLine(QStringLiteral("Initialized: ") +
              (initialized ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("Is Connected: ") +
              (link->isConnected() ? QStringLiteral("true") : QStringLiteral("false")));
    // Ends quietly and not with an exception: runStart() goes on, and the outbox already knows
    // whether the user is linked.
    if (!initialized || !link->isConnected()) co_return;
    std::exception_ptr failure;
    // Failures from here on are printed and go no further, so a failed listing or import does not
    // prevent the later sync passes.
    try {
        printLine(QStringLiteral("Fetching Google Calendar events..."));
        auto listing = link->listEvents();
        const GoogleEventWindow window = co_await listing;
        printLine(QStringLiteral("Found %1 events").arg(window.events.size()));
        outbox->setOpeningListing(window);
        // The import takes the first page; the passes page through the rest.
        // The stored event ids are read once, the events are read away from the GUI thread, and the new ones
        // go in one request.
        auto readingIds = repo->googleEventIds(*user);
        // Read before planning, so that planImport() has the events already stored to compare
        // with.
        QSet<QString> stored = co_await readingIds;
        auto planning =
            norv::runInBackground([events = window.events, stored = std::move(stored), userId = *user,
                                   now = localNow()] { return planImport(events, stored, userId, now); });
        const ImportPlan plan = co_await planning;
        for (const QString& line : plan.lines) printLine(line);
        const QList<AppointmentModel>& fresh = plan.fresh;
        auto inserting = repo->insertAppointments(fresh);
        co_await inserting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printFailure(QStringLiteral("Error syncing Google Calendar events: "), failure);
}

void CalendarScreenState::_setupCalendarSync() {
    // Each return to the front (a resume, or a show after being hidden) asks for one pass.
    auto previous = std::make_shared<std::optional<norv::AppLifecycleState>>(lifecycle_.state());
    observer_ = lifecycle_.addObserver([this, previous](norv::AppLifecycleState state) {
        // The old state is copied before it is overwritten, since the decision below compares the
        // two.
        const std::optional<norv::AppLifecycleState> before = *previous;
        *previous = state;
        const bool shown =
            state == norv::AppLifecycleState::Resumed || state == norv::AppLifecycleState::Inactive;
        const bool wasHidden = !before || *before == norv::AppLifecycleState::Hidden ||
                               *before == norv::AppLifecycleState::Paused;
        // Hidden to Inactive asks for a pass because the program is shown again, and so does
        // Inactive to Resumed. Resumed to Inactive does not: the program was visible before and
        // has not come to the front.
        if (state == norv::AppLifecycleState::Resumed || (shown && wasHidden)) triggerSync();
    });
}

void CalendarScreenState::triggerSync() {
    outbox_->triggerSync();
}

QCoro::Task<void> CalendarScreenState::_syncWithGoogleCalendar() {
    // Unlike triggerSync(), this waits until the outbox's run has ended.
    auto running = outbox_->run(true);
    co_await running;
}

QCoro::Task<void> CalendarScreenState::dropStaleReminders(QList<AppointmentModel> appointments) {
    // The keys are checked twice. With A and B in the emission and reminders for A, C and D, C and
    // D are suspects; if the fresh fetch below still holds D, only C is cancelled.
    QSet<QString> shown;
    // Read through a const view: the list shares its models with the provider's state, and a loop over it
    // as it is would copy all of them first.
    for (const AppointmentModel& appointment : std::as_const(appointments))
        if (appointment.id) shown.insert(reminderKey(*appointment.id));
    // Bound before the first co_await, as is the repository, so the rest of the coroutine does not
    // reach through `this`.
    NotificationService& notifications = _notificationService;
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    auto reading = notifications.pendingKeys();
    QStringList stale;
    // Keys without the prefix do not belong to appointments and are left alone.
    for (const QString& key : co_await reading)
        if (key.startsWith(QStringLiteral("appointment:")) && !shown.contains(key)) stale.append(key);
    // Spares the fetch in the usual case where no reminder is suspect.
    if (stale.isEmpty()) co_return;
    // The emission may be older than a reminder scheduled meanwhile: only rows gone now lose theirs.
    auto fetching = repo->fetchAppointments();
    // If the fetch throws, the coroutine ends before the loop below, and no reminder is cancelled
    // on incomplete knowledge.
    QSet<QString> stored;
    for (const AppointmentModel& appointment : co_await fetching)
        if (appointment.id) stored.insert(reminderKey(*appointment.id));
    for (const QString& key : stale) {
        if (stored.contains(key)) continue;
        auto cancelling = notifications.cancelNotification(key);
        co_await cancelling;
    }
}

// ---- Taps and the appointment commands ----

void CalendarScreenState::_onCalendarTapped(const norv::calendar::CalendarTapDetails& details,
                                            const QList<UserProfileModel>& followed) {
    const CalendarView view = _calendarController.view();
    printLine(
        QStringLiteral("Calendar tap -> view: %1, element: %2, date: %3, resource: %4, appointments: %5")
            .arg(viewName(view), elementName(details.element),
                 details.date ? details.date->toString(Qt::ISODate) : QStringLiteral("none"),
                 details.resource ? details.resource->id : QStringLiteral("none"))
            .arg(details.appointments.size()));
    // Taps on headers end here and leave the selected appointment as it was.
    if (details.element == CalendarElement::Header || details.element == CalendarElement::ViewHeader ||
        details.element == CalendarElement::ResourceHeader)
        return;
    // Cleared first, so that a tap on an empty cell does not open the appointment selected before.
    _selectedAppointment.reset();
    if (details.element == CalendarElement::Appointment && !details.appointments.isEmpty())
        _selectedAppointment = details.appointments.first();
    const QPointer<CalendarScreenState> self(this);
    // The dialogs' tasks run detached from the tap. tapHandled() therefore follows only the taps
    // that started one, and not a tap that merely switches the view.
    auto handled = [self](QCoro::Task<void> task) { announceTap(std::move(task), self); };
    if (_selectedAppointment) {
        handled(_showAppointmentDetailsDialog(*_selectedAppointment));
        return;
    }
    if (!details.date) return;
    switch (view) {
        case CalendarView::Day:
            // The first row is the signed-in user's own, so a new appointment starts there. The
            // list is empty when nobody was signed in as the rows were made.
            if (!_resources.isEmpty())
                handled(_showNewAppointmentDialog(followed, _resources.first(), *details.date));
            break;
        case CalendarView::Month:
            // An empty month cell opens its day instead of a dialog; a second tap there, in the
            // day view, starts the new appointment.
            _calendarController.setView(CalendarView::Day);
            _calendarController.setDisplayDate(*details.date);
            break;
        case CalendarView::TimelineWeek:
        case CalendarView::TimelineMonth:
            // A tap on another user's row opens nothing.
            if (details.resource && details.resource->id == userId())
                handled(_showNewAppointmentDialog(followed, *details.resource, *details.date));
            break;
    }
}

QCoro::Task<void> CalendarScreenState::_showNewAppointmentDialog(QList<UserProfileModel> followed,
                                                                 CalendarResource row, QDateTime start) {
    const std::weak_ptr<bool> alive = alive_;
    auto asking = dialogs_.newAppointment(start, userColors(), row, followed);
    const std::optional<CalendarDialogs::Saved> saved = co_await asking;
    // An empty answer means the dialog was given up. If the state went away while the dialog was
    // open, nothing is stored either.
    if (!saved || alive.expired()) co_return;
    auto saving = _onSaveNewAppointment(saved->item, saved->lead);
    co_await saving;
}

// What a write holds on to while it runs, so that it can finish after the screen has closed.
// What a write holds on to while it runs, so that it can finish after the screen has closed.
struct CalendarScreenState::Write {
    std::weak_ptr<bool> alive;
    QPointer<QWidget> screen;
    // Fixed when the write begins, so a change of account in the middle does not change whose row
    // is written.
    QString userId;
    std::shared_ptr<AppointmentRepository> repo;
    std::shared_ptr<CalendarOutbox> outbox;
    // Not owned. It points to the service from NotificationService::instance(), not to anything
    // that ends with the screen.
    NotificationService* notifications = nullptr;

    // Messages stop once the state or the screen is gone, while the write itself carries on.
    void bar(const QString& text) const {
        if (!alive.expired() && screen)
            showSnackBar(screen, text, theme::color::snackBar, kBarDuration, std::nullopt);
    }
};

namespace {

// The record a command writes for an item (the record table of the commands).
AppointmentModel recordOf(const norv::calendar::CalendarItem& item, const QString& userId, bool emptyTexts) {
    // The id, the reminder lead and the Google fields stay unset for the caller to fill in.
    AppointmentModel m;
    m.creatorId = userId;
    m.partnerIds = item.resourceIds;
    m.title = item.subject;
    // With emptyTexts a missing location or note is written as an empty text; without it the field
    // stays missing.
    m.location = emptyTexts ? std::optional<QString>(item.location.value_or(QString())) : item.location;
    m.detailContent = emptyTexts ? std::optional<QString>(item.notes.value_or(QString())) : item.notes;
    m.color = item.color;
    // Right for a new row only. Commands that change a stored row put its own creation time back.
    m.createdAt = localNow();
    m.startTime = item.startTime;
    m.endTime = item.endTime;
    return m;
}

// Marks the record of a change of the user's stored row for Google: a linked row's change waits to be sent
// to its event; an unlinked row gets an event of its own when `newEvent` (the user linked Google).
void markForGoogle(AppointmentModel& record, const std::optional<AppointmentModel>& stored,
                   const QString& userId, bool newEvent) {
    const QDateTime now = norv::clock().now();
    // Someone else's row gets no mark, so a change by a partner sends nothing to Google from here.
    if (stored && stored->creatorId != userId) return;
    if (stored && stored->googleEventId) {
        record.googleEventId = stored->googleEventId;
        // Applies whatever `newEvent` says, so moving a linked row still updates its event. The id
        // is copied because the fresh record has none.
        record.googlePending = pendingChangeOf(*stored, GooglePendingChange::Kind::Update, now);
    } else if (newEvent) {
        // The event id is chosen now and stored with the row, so both are tied together before
        // Google has heard of the event.
        record.googleEventId = newGoogleEventId();
        record.googlePending = pendingInsertAt(now);
    }
}

}  // namespace

QCoro::Task<bool> CalendarScreenState::_onSaveNewAppointment(CalendarItem item, std::chrono::seconds lead) {
    printLine(QStringLiteral("=== New Appointment Save Debug ==="));
    printLine(QStringLiteral("Appointment start time: ") + item.startTime.toString(Qt::ISODate));
    printLine(QStringLiteral("Pre-notification time: %1 seconds (%2 minutes)")
                  .arg(lead.count())
                  .arg(lead.count() / 60));
    const std::optional<QString> user = userId();
    // Without a user nothing is written and no message appears; the caller just gets false.
    if (!user) co_return false;
    const Write w{
        alive_, screen_, *user, norv::container().read(appointmentRepo), outbox_, &_notificationService};
    std::exception_ptr failure;
    try {
        // The row is stored first; its event follows in the background under the id chosen here.
        AppointmentModel record = recordOf(item, *user, true);
        record.preNotificationTime = lead;
        // With no stored row, the only mark possible is the insert of a new event, made if the
        // user has linked Google.
        markForGoogle(record, std::nullopt, *user, w.outbox->linked());
        auto inserting = w.repo->insertAppointment(record);
        // The reminder key needs the row's id, which is known only once the insert has returned.
        const QString id = co_await inserting;
        // A lead of 0 means no reminder. A lead of 600 seconds asks for one 10 minutes before the
        // start.
        if (lead.count() > 0) {
            auto scheduling = w.notifications->scheduleAppointmentNotification(
                reminderKey(id), item.subject, reminderBody(item.location, item.notes), item.startTime, lead);
            co_await scheduling;
        }
        if (record.googlePending) {
            // Whether Google is out of reach is asked before the outbox hears of the change, so
            // the message describes the situation the user saved in.
            if (w.outbox->waiting()) w.bar(laterToGoogleText());
            w.outbox->changeStored();
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error saving appointment: "), failure);
    w.bar(QStringLiteral("일정 저장에 실패했습니다."));
    co_return false;
}

QCoro::Task<void> CalendarScreenState::_showAppointmentDetailsDialog(CalendarItem item) {
    const std::weak_ptr<bool> alive = alive_;
    // Gathered before the dialog opens, because the item itself does not know its reminder lead.
    auto gathering = appointmentDialogInputs(userId(), item.id);
    const AppointmentDialogInputs inputs = co_await gathering;
    if (alive.expired()) co_return;
    auto asking = dialogs_.appointmentDetails(item, inputs.followed, inputs.lead);
    const CalendarDialogs::DetailsChoice choice = co_await asking;
    if (alive.expired()) co_return;
    // The edit dialog gathers its inputs again, so it starts from the lead stored at that moment.
    // Closed falls through both branches and changes nothing.
    if (choice == CalendarDialogs::DetailsChoice::Edit) {
        auto editing = _showEditAppointmentDialog(item);
        co_await editing;
    } else if (choice == CalendarDialogs::DetailsChoice::Delete) {
        auto deleting = _onDeleteAppointment(item);
        co_await deleting;
    }
}

QCoro::Task<void> CalendarScreenState::_showEditAppointmentDialog(CalendarItem item) {
    const std::weak_ptr<bool> alive = alive_;
    auto gathering = appointmentDialogInputs(userId(), item.id);
    const AppointmentDialogInputs inputs = co_await gathering;
    if (alive.expired()) co_return;
    auto asking = dialogs_.editAppointment(item, userColors(), inputs.followed, inputs.lead);
    const std::optional<CalendarDialogs::Saved> saved = co_await asking;
    if (!saved || alive.expired()) co_return;
    // Both versions are passed on: the shown one names the stored row and its reminder, the edited
    // one has the new content.
    auto saving = _onEditAppointment(item, saved->item, saved->lead);
    co_await saving;
}

QCoro::Task<bool> CalendarScreenState::_onEditAppointment(CalendarItem shown, CalendarItem edited,
                                                          std::chrono::seconds lead) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const Write w{
        alive_, screen_, *user, norv::container().read(appointmentRepo), outbox_, &_notificationService};
    std::optional<AppointmentModel> stored;
    if (shown.id) {
        auto reading = w.repo->getAppointment(*shown.id);
        stored = co_await reading;
    }
    if (shown.id && !stored) {
        // The row could not be read: whether it has an event is unknown, and a new one could leave its event
        // behind, to come back as a second appointment. Nothing is changed; the user may try again.
        printLine(QStringLiteral("Error updating appointment: the stored appointment could not be read"));
        w.bar(QStringLiteral("일정 수정에 실패했습니다."));
        co_return false;
    }
    std::exception_ptr failure;
    try {
        AppointmentModel record = recordOf(edited, *user, true);
        // recordOf() has set the current time, which would make an edited appointment look newly
        // created.
        if (stored) record.createdAt = stored->createdAt;
        // "None" is stored as 0, so that a later move does not bring the reminder back.
        record.preNotificationTime = lead.count() >= 1 ? lead : std::chrono::seconds(0);
        // The row takes the edit now; its event follows in the background.
        markForGoogle(record, stored, *user, w.outbox->linked());
        auto updating = w.repo->updateAppointment(record, *user, shown);
        // An update that matched no row is not an error to the repository call, so it is turned
        // into one here. That happens before the reminder is touched, and the user sees the
        // failure message.
        if (co_await updating == 0)
            throw norv::MessageError(QStringLiteral("no appointment of this user was changed"));
        const QString key = reminderKey(shown.id.value_or(QString()));
        // Cancelled whether or not a new one follows: choosing no reminder must remove the old
        // one, and a changed time must not leave it ringing at the old hour.
        auto cancelling = w.notifications->cancelNotification(key);
        co_await cancelling;
        // A lead of 1800 seconds schedules again for 30 minutes before the new start; with 0 the
        // cancel above was all there was to do.
        if (lead.count() >= 1) {
            auto scheduling = w.notifications->scheduleAppointmentNotification(
                key, edited.subject, reminderBody(edited.location, edited.notes), edited.startTime, lead);
            co_await scheduling;
            printLine(QStringLiteral("Edit completed - rescheduled notification with %1 minutes")
                          .arg(lead.count() / 60));
        } else {
            printLine(QStringLiteral("Edit completed - cancelled notification (None selected)"));
        }
        // The user sees one message: either that Google follows later or that the edit is done.
        const bool waits = record.googlePending && w.outbox->waiting();
        w.bar(waits ? laterToGoogleText() : QStringLiteral("일정이 수정되었습니다."));
        if (record.googlePending) w.outbox->changeStored();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error updating appointment: "), failure);
    w.bar(QStringLiteral("일정 수정에 실패했습니다."));
    co_return false;
}

QCoro::Task<bool> CalendarScreenState::_onDeleteAppointment(CalendarItem item) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const Write w{
        alive_, screen_, *user, norv::container().read(appointmentRepo), outbox_, &_notificationService};
    std::optional<AppointmentModel> stored;
    if (item.id) {
        auto reading = w.repo->getAppointment(*item.id);
        // Unlike an edit, a delete goes on without the stored row and then works from the item
        // alone.
        stored = co_await reading;
    }
    std::exception_ptr failure;
    try {
        // Only a row the user created and that has an event takes the delayed route. A row without
        // an event, or someone else's, goes to the direct delete.
        const bool linkedRow = stored && stored->id && stored->googleEventId && stored->creatorId == *user;
        if (linkedRow) {
            // The row stays, hidden, until its event is deleted in the background.
            auto keeping = w.repo->setGooglePending(
                *stored->id, *user,
                pendingChangeOf(*stored, GooglePendingChange::Kind::Delete, norv::clock().now()));
            if (co_await keeping == 0)
                throw norv::MessageError(QStringLiteral("no appointment of this user was deleted"));
        } else {
            // The stored row is preferred because it is complete. The substitute is made from the
            // shown item, whose id recordOf() leaves out, hence the next line.
            AppointmentModel target = stored ? *stored : recordOf(item, *user, true);
            if (!stored) target.id = item.id;
            auto deleting = w.repo->deleteAppointment(target);
            if (co_await deleting == 0)
                throw norv::MessageError(QStringLiteral("no appointment of this user was deleted"));
        }
        if (item.id) {
            // Comes after the row's delete has succeeded, so a failed delete leaves the reminder
            // in place.
            auto cancelling = w.notifications->cancelNotification(reminderKey(*item.id));
            co_await cancelling;
        }
        w.bar(linkedRow && w.outbox->waiting() ? deletedLaterToGoogleText()
                                               : QStringLiteral("일정이 삭제되었습니다."));
        // A directly deleted row leaves nothing to send, so the outbox hears of linked rows only.
        if (linkedRow) w.outbox->changeStored();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error deleting appointment: "), failure);
    w.bar(QStringLiteral("일정 삭제에 실패했습니다."));
    co_return false;
}

// ---- Drag and resize ----

void CalendarScreenState::_onDragStart(const norv::calendar::DragStartDetails& details) {
    const std::optional<QString> user = userId();
    if (!user) return;
    // In a timeline a drag that begins on another person's row is not recorded, and _onDragEnd()
    // checks the rows again. The other views show only the user's own items, so no row is asked
    // for.
    if (isTimeline(_calendarController.view()) && (!details.resource || details.resource->id != *user))
        return;
    // Kept as it was before the move; updateAppointment() later receives it beside the new record.
    _draggedAppointment = details.item;
}

void CalendarScreenState::_onResizeStart(const norv::calendar::ResizeStartDetails& details) {
    const std::optional<QString> user = userId();
    if (!user) return;
    // The same rule as for a drag: in a timeline only items on the user's own row may be resized.
    if (isTimeline(_calendarController.view()) && (!details.resource || details.resource->id != *user))
        return;
    _resizingAppointment = details.item;
}

QCoro::Task<bool> CalendarScreenState::_onDragEnd(norv::calendar::DragEndDetails details) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    // Gives an empty id for a missing row, which mayMove() refuses in a timeline.
    auto id = [](const std::optional<CalendarResource>& row) {
        return row ? std::optional<QString>(row->id) : std::nullopt;
    };
    const CalendarView view = _calendarController.view();
    // Outside the timelines there are no rows to compare, so the user's own id stands for both
    // ends.
    if (!mayMove(view, isTimeline(view) ? id(details.sourceResource) : *user,
                 isTimeline(view) ? id(details.targetResource) : *user, *user) ||
        !_draggedAppointment)
        co_return false;
    // The item this gesture began with, whatever a later gesture stores meanwhile.
    const CalendarItem begun = *_draggedAppointment;
    auto storing = storeMove(details.item, begun, false);
    co_return co_await storing;
}

QCoro::Task<bool> CalendarScreenState::_onResizeEnd(norv::calendar::ResizeEndDetails details) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const CalendarView view = _calendarController.view();
    const std::optional<QString> row =
        details.resource ? std::optional<QString>(details.resource->id) : std::nullopt;
    // A resize stays within its row, so the same row serves as start and target.
    if (!mayMove(view, isTimeline(view) ? row : *user, isTimeline(view) ? row : *user, *user) ||
        !_resizingAppointment)
        co_return false;
    // Copied before anything is awaited, so a second resize that begins during the write cannot
    // change what this one works with.
    const CalendarItem begun = *_resizingAppointment;
    auto storing = storeMove(details.item, begun, true);
    co_return co_await storing;
}

QCoro::Task<bool> CalendarScreenState::storeMove(CalendarItem moved, CalendarItem begun, bool resize) {
    const QString what = resize ? QStringLiteral("Resize") : QStringLiteral("Drag");
    const QString failureLine = resize ? QStringLiteral("Error updating appointment during resize: ")
                                       : QStringLiteral("Error updating appointment: ");
    // Both callers have made sure that a user is signed in and call this without suspending in
    // between, so the dereferenced id is there.
    const Write w{
        alive_, screen_, *userId(), norv::container().read(appointmentRepo), outbox_, &_notificationService};
    std::optional<AppointmentModel> stored;
    if (moved.id) {
        auto reading = w.repo->getAppointment(*moved.id);
        stored = co_await reading;
    }
    if (moved.id && !stored) {
        // The row could not be read: whether its event is to follow is unknown, and a move stored without it
        // would be moved back by the next sync. Nothing is changed; the user may try again.
        printLine(failureLine + QStringLiteral("the stored appointment could not be read"));
        w.bar(QStringLiteral("일정 수정에 실패했습니다."));
        co_return false;
    }
    std::exception_ptr failure;
    try {
        // A drag writes missing texts as empty ones, a resize leaves them missing.
        AppointmentModel record = recordOf(moved, w.userId, !resize);
        if (stored) {
            record.createdAt = stored->createdAt;
            // The moved item has no lead of its own. Without this copy, the move would store the
            // appointment without its reminder setting.
            record.preNotificationTime = stored->preNotificationTime;
        }
        // The row moves now; a linked row's event follows in the background (a move makes no new event).
        markForGoogle(record, stored, w.userId, false);
        auto updating = w.repo->updateAppointment(record, w.userId, begun);
        // No matching row means the move did not take place; throwing skips the reminder and the
        // outbox and makes the answer false.
        if (co_await updating == 0)
            throw norv::MessageError(QStringLiteral("no appointment of this user was changed"));
        const std::optional<std::chrono::seconds> lead = stored ? stored->preNotificationTime : std::nullopt;
        // Edits store "no reminder" as 0, so both an empty lead and 0 skip this part. With a lead
        // of 1800 seconds, a move from 10:00 to 14:00 shifts the reminder from 9:30 to 13:30.
        if (lead && lead->count() >= 1 && moved.id) {
            // The reminder of the old time goes first: one whose new time has passed is not scheduled again.
            auto cancelling = w.notifications->cancelNotification(reminderKey(*moved.id));
            co_await cancelling;
            auto scheduling = w.notifications->scheduleAppointmentNotification(
                reminderKey(*moved.id), moved.subject, reminderBody(record.location, record.detailContent),
                moved.startTime, *lead);
            co_await scheduling;
            printLine(QStringLiteral("%1 completed - rescheduled notification with %2 minutes")
                          .arg(what)
                          .arg(lead->count() / 60));
        } else {
            printLine(QStringLiteral("%1 completed - no notification rescheduling needed").arg(what));
        }
        // The mark is present only if the row already had an event and belongs to the user; other
        // moves have nothing to send.
        if (record.googlePending) {
            if (w.outbox->waiting()) w.bar(laterToGoogleText());
            w.outbox->changeStored();
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(failureLine, failure);
    w.bar(QStringLiteral("일정 수정에 실패했습니다."));
    // This answer travels through _onDragEnd() or _onResizeEnd() to answerMove(), which tells the
    // calendar that the move was not stored.
    co_return false;
}

}  // namespace app
