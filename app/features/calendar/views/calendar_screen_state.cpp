#include "app/features/calendar/views/calendar_screen_state.h"

#include <QHash>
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
#include "app/features/calendar/views/calendar_sync_plan.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/state/errors.h"
#include "platform/state/stream_combinators.h"
#include "platform/text/text_hash.h"

namespace app {

using norv::calendar::CalendarElement;

namespace {

bool isTimeline(norv::calendar::CalendarView view) {
    return view == norv::calendar::CalendarView::TimelineWeek ||
           view == norv::calendar::CalendarView::TimelineMonth;
}

// Tells that a task a tap started has ended, while the state is still there.
QCoro::Task<void> announceTap(QCoro::Task<void> task, QPointer<CalendarScreenState> self) {
    co_await task;
    if (self) emit self->tapHandled();
}

QString reminderBody(const std::optional<QString>& location, const std::optional<QString>& details) {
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
    if (user)
        inputs.followed =
            norv::container().read(followUserStreamProvider(*user)).valueOrNull().value_or(inputs.followed);
    if (appointmentId) {
        auto reading = norv::container().read(appointmentRepo)->getAppointment(*appointmentId);
        const std::optional<AppointmentModel> stored = co_await reading;
        if (stored) inputs.lead = stored->preNotificationTime;
    }
    co_return inputs;
}

}  // namespace

// The synchronisation's own state: shared with the passes, so that a pass still running when the screen
// closes finds it.
struct CalendarScreenState::Sync {
    norv::StreamController<int> trigger;
    norv::StreamSubscription subscription;
    std::optional<norv::AppLifecycle::ObserverId> observer;
    bool running = false;
    bool again = false;
    // Where the next pass reads on in Google's listing (empty: from the first page).
    QString resumeToken;
    // The first page the start's import listed: the first pass reads on from it rather than asking again.
    std::optional<GoogleEventWindow> openingListing;
};

CalendarScreenState::CalendarScreenState(QWidget* screen, CalendarDialogs& dialogs,
                                         norv::AppLifecycle& lifecycle, QObject* parent)
    : QObject(parent),
      screen_(screen),
      dialogs_(dialogs),
      lifecycle_(lifecycle),
      _notificationService(NotificationService::instance()),
      sync_(std::make_shared<Sync>()) {
    // An appointment gone from the stream, deleted here, elsewhere or while the program was closed, keeps no
    // reminder.
    appointments_ = norv::container().listen(appointmentStreamProvider,
                                             [this](const norv::AsyncValue<QList<AppointmentModel>>& value) {
                                                 if (value.hasValue() && !value.isLoading())
                                                     dropStaleReminders(value.value());
                                             });
}

CalendarScreenState::~CalendarScreenState() {
    *alive_ = false;
    sync_->subscription.cancel();
    if (sync_->observer) lifecycle_.removeObserver(*sync_->observer);
    sync_->trigger.close();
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
    static const QList<QColor> colors = [] {
        QList<QColor> list;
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
    return userColors().at(int(norv::textHash(userId) % 25));
}

const QString& CalendarScreenState::laterToGoogleText() {
    static const QString text =
        QStringLiteral("일정이 저장되었습니다. Google 캘린더에는 다시 연결되면 반영됩니다.");
    return text;
}

QString CalendarScreenState::reminderKey(const QString& appointmentId) {
    return QStringLiteral("appointment:") + appointmentId;
}

bool CalendarScreenState::mayMove(CalendarView view, const std::optional<QString>& fromRow,
                                  const std::optional<QString>& toRow, const QString& userId) {
    if (!isTimeline(view)) return true;
    return fromRow == userId && toRow == userId;
}

std::optional<QString> CalendarScreenState::userId() const {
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
    _resources.append(CalendarResource{*user, QStringLiteral("나"), _getColorForUser(*user), std::nullopt});
    for (const UserProfileModel& profile : followed) {
        std::optional<QUrl> image;
        if (profile.hasAvatar && profile.avatarUrl) image = QUrl(*profile.avatarUrl);
        _resources.append(
            CalendarResource{profile.id, profile.userName, _getColorForUser(profile.id), image});
    }
}

QList<CalendarScreenState::CalendarItem> CalendarScreenState::_filterAppointments(
    CalendarView view, const QList<CalendarItem>& items) const {
    if (isTimeline(view)) return items;
    const std::optional<std::optional<AuthUser>> user =
        norv::container().read(authStateProvider).valueOrNull();
    QList<CalendarItem> kept;
    if (!user || !*user) return kept;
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
    item.resourceIds = appointment.partnerIds;
    return item;
}

// ---- Start and Google synchronisation ----

void CalendarScreenState::start() {
    _calendarController.setView(CalendarView::TimelineWeek);
    _initializeNotifications();
    runStart();
}

QCoro::Task<void> CalendarScreenState::runStart() {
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
    if (alive.expired()) co_return;
    _setupCalendarSync();
    triggerSync();
    emit syncReady();
}

void CalendarScreenState::_initializeNotifications() {
    const std::weak_ptr<bool> alive = alive_;
    const QPointer<QWidget> screen = screen_;
    _notificationService.initialize([alive, screen](const QString& message) {
        if (!alive.expired() && screen)
            showSnackBar(screen, message, theme::color::snackBar, kBarDuration, std::nullopt);
    });
}

QCoro::Task<void> CalendarScreenState::_initializeGoogleCalendar() {
    const std::optional<QString> user = userId();
    if (!user) co_return;
    const std::shared_ptr<UserRepository> users = norv::container().read(userRepo);
    const std::shared_ptr<GoogleCalendarLink> link = norv::container().read(googleCalendarLinkProvider);
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    const std::shared_ptr<Sync> sync = sync_;
    auto reading = users->findProfile(*user);
    const std::optional<QJsonObject> profile = co_await reading;
    if (!profile) throw norv::MessageError(QStringLiteral("no profile of the signed-in user"));
    const bool enabled = profile->value(QStringLiteral("has_google_calendar_enabled")).toBool(false);
    printLine(QStringLiteral("Google Calendar enabled: ") +
              (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    const QString refreshToken = profile->value(QStringLiteral("google_calendar_refresh_token")).toString();
    if (!enabled || refreshToken.isEmpty()) co_return;
    printLine(QStringLiteral("Attempting to initialize from stored credentials..."));
    auto renewing = link->initializeFromStoredCredentials(refreshToken);
    const bool initialized = co_await renewing;
    printLine(QStringLiteral("Initialized: ") +
              (initialized ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("Is Connected: ") +
              (link->isConnected() ? QStringLiteral("true") : QStringLiteral("false")));
    if (!initialized || !link->isConnected()) co_return;
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("Fetching Google Calendar events..."));
        auto listing = link->listEvents();
        const GoogleEventWindow window = co_await listing;
        printLine(QStringLiteral("Found %1 events").arg(window.events.size()));
        sync->openingListing = window;
        // The import takes the first page; the passes page through the rest.
        // The stored event ids are read once, the events are read away from the GUI thread, and the new ones
        // go in one request.
        auto readingIds = repo->googleEventIds(*user);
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
    sync_->subscription = norv::throttle(sync_->trigger.stream(), kSyncThrottle).listen([this](const int&) {
        _syncWithGoogleCalendar();
    });
    // Each return to the front (a resume, or a show after being hidden) asks for one pass.
    auto previous = std::make_shared<std::optional<norv::AppLifecycleState>>(lifecycle_.state());
    sync_->observer = lifecycle_.addObserver([this, previous](norv::AppLifecycleState state) {
        const std::optional<norv::AppLifecycleState> before = *previous;
        *previous = state;
        const bool shown =
            state == norv::AppLifecycleState::Resumed || state == norv::AppLifecycleState::Inactive;
        const bool wasHidden = !before || *before == norv::AppLifecycleState::Hidden ||
                               *before == norv::AppLifecycleState::Paused;
        if (state == norv::AppLifecycleState::Resumed || (shown && wasHidden)) triggerSync();
    });
}

void CalendarScreenState::triggerSync() {
    sync_->trigger.add(0);
}

QCoro::Task<void> CalendarScreenState::_syncWithGoogleCalendar() {
    const std::shared_ptr<Sync> sync = sync_;
    if (sync->running) {
        // Passes never overlap: one more runs after this one, reading the rows afresh.
        sync->again = true;
        co_return;
    }
    const std::weak_ptr<bool> alive = alive_;
    sync->running = true;
    do {
        sync->again = false;
        auto pass = syncPass();
        co_await pass;
        // The pass ended; no further one runs for a screen that has closed.
        if (alive.expired()) co_return;
    } while (sync->again);
    sync->running = false;
    emit syncFinished();
}

namespace {

// Makes an event of the row for its change `pending` and links the row with it. An event the row cannot be
// linked with (the write fails, or the row holds another change or is gone meanwhile) is deleted again: the
// change stays on the row, and the next pass makes one event rather than a second.
QCoro::Task<void> insertAndLink(std::shared_ptr<GoogleCalendarLink> link,
                                std::shared_ptr<AppointmentRepository> repo, AppointmentModel row,
                                QString userId, GooglePendingChange pending) {
    auto inserting =
        link->insertEvent(row.title, row.startTime, row.endTime, row.detailContent.value_or(QString()),
                          row.location.value_or(QString()));
    const QString created = co_await inserting;
    int linked = 0;
    std::exception_ptr failure;
    try {
        auto linking = repo->linkGoogleEvent(*row.id, userId, created, pending);
        linked = co_await linking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (linked > 0) co_return;
    try {
        auto deleting = link->deleteEvent(created);
        co_await deleting;
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Failed to cleanup Google Calendar event: ") + norv::describeError(error));
    }
    if (failure) std::rethrow_exception(failure);
    throw norv::MessageError(
        QStringLiteral("\"%1\" changed while its event was made; it is sent at the next sync")
            .arg(row.title));
}

// What sending one row's waiting change did.
enum class Pushed {
    Written,   // the row was written (its change sent, or given way to Google's)
    Restored,  // its deletion gave way to Google's later change: the row is shown again
};

// Sends the change waiting on one of the user's rows: a change of a linked row made while the link was down
// or Google out of reach, or a row made while Google was out of reach.
QCoro::Task<Pushed> pushPendingChange(std::shared_ptr<GoogleCalendarLink> link,
                                      std::shared_ptr<AppointmentRepository> repo, QString userId,
                                      AppointmentModel row) {
    using Outcome = PendingDecision::Outcome;
    const GooglePendingChange pending = *row.googlePending;
    if (pending.kind == GooglePendingChange::Kind::Insert) {
        if (row.googleEventId) {
            // Linked meanwhile by an edit: nothing waits.
            auto clearing = repo->clearGooglePending(*row.id, userId, pending);
            co_await clearing;
        } else {
            auto inserting = insertAndLink(link, repo, row, userId, pending);
            co_await inserting;
        }
        co_return Pushed::Written;
    }
    const QString eventId = *row.googleEventId;
    std::optional<QJsonObject> event;
    try {
        auto fetching = link->getEvent(eventId);
        event = co_await fetching;
    } catch (const GoogleEventGoneError&) {
    }
    const PendingDecision decision = decidePending(row, event);
    if (decision.line) printLine(*decision.line);
    const bool deleting = pending.kind == GooglePendingChange::Kind::Delete;
    if (decision.outcome == Outcome::Recreate) {
        // Links the row with the new event and forgets the change at once.
        auto inserting = insertAndLink(link, repo, row, userId, pending);
        co_await inserting;
        co_return Pushed::Written;
    }
    if (decision.outcome == Outcome::Send && deleting) {
        try {
            auto deletingEvent = link->deleteEvent(eventId);
            co_await deletingEvent;
        } catch (const GoogleEventGoneError&) {
            // Gone already: as good as deleted.
        }
    } else if (decision.outcome == Outcome::Send) {
        auto updating =
            link->updateEvent(eventId, row.title, row.startTime, row.endTime,
                              row.detailContent.value_or(QString()), row.location.value_or(QString()));
        co_await updating;
    }
    if ((decision.outcome == Outcome::Send && deleting) || decision.outcome == Outcome::DropRow) {
        auto removing = repo->deleteAppointment(row);
        co_await removing;
        co_return Pushed::Written;
    }
    // Sent, or given way to Google's later change, which the pass now reads into the row.
    auto clearing = repo->clearGooglePending(*row.id, userId, pending);
    const int cleared = co_await clearing;
    if (cleared > 0)
        co_return decision.outcome == Outcome::KeepGoogle&& deleting ? Pushed::Restored : Pushed::Written;
    if (decision.outcome == Outcome::Send) {
        // A newer change came while this one was sent: it is to be compared with what the event holds now.
        auto reading = repo->getAppointment(*row.id);
        const std::optional<AppointmentModel> now = co_await reading;
        if (now && now->googlePending && now->googlePending->storedText != pending.storedText) {
            auto rebasing = repo->replaceGooglePending(*row.id, userId, *now->googlePending,
                                                       rebasedOn(*now->googlePending, row));
            co_await rebasing;
        }
    }
    co_return Pushed::Written;
}

// What sending the waiting changes did.
struct PushResult {
    bool wrote = false;
    // The rows whose deletion gave way to Google's later change, by id.
    QSet<QString> restored;
};

// Sends the waiting changes of the user's rows. A change whose sending fails waits for the next pass.
QCoro::Task<PushResult> pushPendingChanges(std::shared_ptr<GoogleCalendarLink> link,
                                           std::shared_ptr<AppointmentRepository> repo, QString userId,
                                           QList<AppointmentModel> appointments) {
    PushResult result;
    for (const AppointmentModel& row : std::as_const(appointments)) {
        if (!row.googlePending || !row.id || row.creatorId != userId) continue;
        if (!row.googleEventId && row.googlePending->kind != GooglePendingChange::Kind::Insert) continue;
        std::exception_ptr failure;
        try {
            auto pushing = pushPendingChange(link, repo, userId, row);
            if (co_await pushing == Pushed::Restored) result.restored.insert(*row.id);
            result.wrote = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) printFailure(QStringLiteral("Error sending a change to Google Calendar: "), failure);
    }
    co_return result;
}

// The events of the window, page after page from `token` (the first page when empty; `firstPage` when given,
// read already), until Google has no more, or the pages read hold as many events new to the rows as one pass
// adds, or a bound of pages: the next pass reads on from the page left (nextPageToken), or from the start
// again when all was read.
QCoro::Task<GoogleEventWindow> listEventPages(std::shared_ptr<GoogleCalendarLink> link,
                                              QList<AppointmentModel> appointments, QString userId,
                                              QString token, std::optional<GoogleEventWindow> firstPage) {
    QSet<QString> linked;
    for (const AppointmentModel& row : std::as_const(appointments))
        if (row.googleEventId && row.creatorId == userId) linked.insert(*row.googleEventId);
    GoogleEventWindow window;
    window.resumed = !token.isEmpty();
    qsizetype fresh = 0;
    for (int page = 0; page < kMaxEventPagesPerPass; ++page) {
        GoogleEventWindow read;
        if (page == 0 && firstPage) {
            read = std::move(*firstPage);
        } else {
            auto listing = link->listEvents(token);
            read = co_await listing;
        }
        if (page == 0) {
            window.windowStart = read.windowStart;
            window.windowEnd = read.windowEnd;
        }
        for (const QJsonObject& event : std::as_const(read.events))
            if (!linked.contains(event.value(QStringLiteral("id")).toString())) ++fresh;
        window.events.append(read.events);
        window.more = read.more;
        token = read.nextPageToken;
        if (!read.more || token.isEmpty() || fresh >= kMaxNewAppointmentsPerPass) break;
    }
    window.nextPageToken = window.more ? token : QString();
    co_return window;
}

// Reminds of the rows a pass restored, as the pass left them.
QCoro::Task<void> remindRestored(NotificationService& notifications, QSet<QString> restored,
                                 QList<AppointmentModel> appointments, QList<SyncPlan::Update> updates) {
    for (const QString& id : std::as_const(restored)) {
        std::optional<AppointmentModel> row;
        for (const AppointmentModel& appointment : std::as_const(appointments))
            if (appointment.id == id) row = appointment;
        for (const SyncPlan::Update& update : std::as_const(updates))
            if (update.old.id == id) row = update.updated;
        if (!row || !row->preNotificationTime || row->preNotificationTime->count() < 1) continue;
        auto scheduling = notifications.scheduleAppointmentNotification(
            CalendarScreenState::reminderKey(id), row->title, reminderBody(row->location, row->detailContent),
            row->startTime, *row->preNotificationTime);
        co_await scheduling;
    }
}

}  // namespace

QCoro::Task<void> CalendarScreenState::syncPass() {
    // What the pass uses of the screen's state is taken before its first wait: a pass goes on to its end
    // when the screen closes meanwhile, and never touches the state again.
    const std::shared_ptr<Sync> sync = sync_;
    const std::optional<QString> user = userId();
    if (!user) co_return;
    const std::shared_ptr<GoogleCalendarLink> link = norv::container().read(googleCalendarLinkProvider);
    if (!link->isConnected()) co_return;
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    NotificationService& notifications = _notificationService;
    std::optional<GoogleEventWindow> opening = std::exchange(sync->openingListing, std::nullopt);
    std::exception_ptr failure;
    try {
        // The rows as they are now, not as the last stream emission showed them.
        auto reading = repo->fetchAppointments();
        QList<AppointmentModel> appointments = co_await reading;
        // Changes made here while Google was not reached get there before Google is read.
        auto pushing = pushPendingChanges(link, repo, *user, appointments);
        const PushResult pushed = co_await pushing;
        if (pushed.wrote) {
            auto readingAgain = repo->fetchAppointments();
            appointments = co_await readingAgain;
            // Google holds what was sent now: the start's listing is behind it.
            opening.reset();
        }
        // A page token that no longer works starts the listing over at the next pass.
        const QString resumeAt = std::exchange(sync->resumeToken, QString());
        if (!resumeAt.isEmpty()) opening.reset();
        auto listing = listEventPages(link, appointments, *user, resumeAt, std::move(opening));
        const GoogleEventWindow window = co_await listing;
        sync->resumeToken = window.nextPageToken;
        // Events and rows are compared away from the GUI thread; the writes follow one request at a time.
        auto planning = norv::runInBackground([window, appointments, userId = *user, now = localNow()] {
            return planSync(window, appointments, userId, now);
        });
        const SyncPlan plan = co_await planning;
        for (const QString& line : plan.lines) printLine(line);
        for (const SyncPlan::Update& update : plan.updates) {
            auto updating = repo->updateAppointment(update.updated, *user, update.old);
            const int changed = co_await updating;
            // A pass that moves a reminded appointment moves its reminder.
            if (changed > 0 && update.moved && update.old.id && update.lead && update.lead->count() >= 1) {
                // The old reminder goes first: one whose new time has passed is not scheduled again.
                auto cancelling = notifications.cancelNotification(reminderKey(*update.old.id));
                co_await cancelling;
                auto scheduling = notifications.scheduleAppointmentNotification(
                    reminderKey(*update.old.id), update.updated.title,
                    reminderBody(update.updated.location, update.updated.detailContent),
                    update.updated.startTime, *update.lead);
                co_await scheduling;
            }
        }
        // A deletion made here that Google's later change undid brings the row back with its reminder.
        auto reminding = remindRestored(notifications, pushed.restored, appointments, plan.updates);
        co_await reminding;
        if (plan.failure) throw norv::MessageError(*plan.failure);
        // A new event meeting the unique key (inserted meanwhile) counts as present.
        auto inserting = repo->insertAppointments(plan.fresh);
        co_await inserting;
        for (const AppointmentModel& appointment : plan.deletions) {
            auto deleting = repo->deleteAppointment(appointment);
            co_await deleting;
            if (appointment.id) {
                auto cancelling = notifications.cancelNotification(reminderKey(*appointment.id));
                co_await cancelling;
            }
        }
        norv::container().invalidate(appointmentStreamProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printFailure(QStringLiteral("Error syncing with Google Calendar: "), failure);
}

QCoro::Task<void> CalendarScreenState::dropStaleReminders(QList<AppointmentModel> appointments) {
    QSet<QString> shown;
    // Read through a const view: the list shares its models with the provider's state, and a loop over it
    // as it is would copy all of them first.
    for (const AppointmentModel& appointment : std::as_const(appointments))
        if (appointment.id) shown.insert(reminderKey(*appointment.id));
    NotificationService& notifications = _notificationService;
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    auto reading = notifications.pendingKeys();
    QStringList stale;
    for (const QString& key : co_await reading)
        if (key.startsWith(QStringLiteral("appointment:")) && !shown.contains(key)) stale.append(key);
    if (stale.isEmpty()) co_return;
    // The emission may be older than a reminder scheduled meanwhile: only rows gone now lose theirs.
    auto fetching = repo->fetchAppointments();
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
    if (details.element == CalendarElement::Header || details.element == CalendarElement::ViewHeader ||
        details.element == CalendarElement::ResourceHeader)
        return;
    _selectedAppointment.reset();
    if (details.element == CalendarElement::Appointment && !details.appointments.isEmpty())
        _selectedAppointment = details.appointments.first();
    const QPointer<CalendarScreenState> self(this);
    auto handled = [self](QCoro::Task<void> task) { announceTap(std::move(task), self); };
    if (_selectedAppointment) {
        handled(_showAppointmentDetailsDialog(*_selectedAppointment));
        return;
    }
    if (!details.date) return;
    switch (view) {
        case CalendarView::Day:
            if (!_resources.isEmpty())
                handled(_showNewAppointmentDialog(followed, _resources.first(), *details.date));
            break;
        case CalendarView::Month:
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
    if (!saved || alive.expired()) co_return;
    auto saving = _onSaveNewAppointment(saved->item, saved->lead);
    co_await saving;
}

// What a write holds on to while it runs, so that it can finish after the screen has closed.
struct CalendarScreenState::Write {
    std::weak_ptr<bool> alive;
    QPointer<QWidget> screen;
    QString userId;
    std::shared_ptr<AppointmentRepository> repo;
    std::shared_ptr<GoogleCalendarLink> link;
    NotificationService* notifications = nullptr;

    void bar(const QString& text) const {
        if (!alive.expired() && screen)
            showSnackBar(screen, text, theme::color::snackBar, kBarDuration, std::nullopt);
    }
};

namespace {

// The record a command writes for an item (the record table of the commands).
AppointmentModel recordOf(const norv::calendar::CalendarItem& item, const QString& userId, bool emptyTexts) {
    AppointmentModel m;
    m.creatorId = userId;
    m.partnerIds = item.resourceIds;
    m.title = item.subject;
    m.location = emptyTexts ? std::optional<QString>(item.location.value_or(QString())) : item.location;
    m.detailContent = emptyTexts ? std::optional<QString>(item.notes.value_or(QString())) : item.notes;
    m.color = item.color;
    m.createdAt = localNow();
    m.startTime = item.startTime;
    m.endTime = item.endTime;
    return m;
}

// The Google step of a write to a linked row, undone again when the row write fails.
struct GoogleStep {
    std::optional<QString> eventId;       // the id the row carries afterwards
    std::optional<QString> createdId;     // an event this step created
    std::optional<AppointmentModel> was;  // the row whose event this step rewrote
};

QCoro::Task<void> undoGoogleStep(std::shared_ptr<GoogleCalendarLink> link, GoogleStep step) {
    try {
        if (step.createdId) {
            auto deleting = link->deleteEvent(*step.createdId);
            co_await deleting;
        } else if (step.was && step.eventId) {
            const AppointmentModel& was = *step.was;
            auto restoring =
                link->updateEvent(*step.eventId, was.title, was.startTime, was.endTime,
                                  was.detailContent.value_or(QString()), was.location.value_or(QString()));
            co_await restoring;
        }
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Failed to cleanup Google Calendar event: ") + norv::describeError(error));
    }
}

// Writes the item to the stored row's event (a gone event is made anew). Throws when Google refuses.
QCoro::Task<GoogleStep> mirrorToGoogle(std::shared_ptr<GoogleCalendarLink> link, AppointmentModel stored,
                                       norv::calendar::CalendarItem item) {
    GoogleStep step;
    const QString description = item.notes.value_or(QString());
    const QString location = item.location.value_or(QString());
    bool gone = false;
    if (stored.googleEventId) {
        try {
            auto updating = link->updateEvent(*stored.googleEventId, item.subject, item.startTime,
                                              item.endTime, description, location);
            co_await updating;
            step.eventId = stored.googleEventId;
            step.was = stored;
            co_return step;
        } catch (const GoogleEventGoneError&) {
            gone = true;
        }
    }
    Q_UNUSED(gone);
    auto inserting = link->insertEvent(item.subject, item.startTime, item.endTime, description, location);
    step.createdId = co_await inserting;
    step.eventId = step.createdId;
    co_return step;
}

// Whether a write to the stored row keeps its change for Google: the user's own linked row while the link is
// down.
bool waitsForGoogle(const QString& userId, const GoogleCalendarLink& link,
                    const std::optional<AppointmentModel>& stored) {
    return stored && stored->id && stored->googleEventId && stored->creatorId == userId &&
           !link.isConnected();
}

}  // namespace

QCoro::Task<bool> CalendarScreenState::_onSaveNewAppointment(CalendarItem item, std::chrono::seconds lead) {
    printLine(QStringLiteral("=== New Appointment Save Debug ==="));
    printLine(QStringLiteral("Appointment start time: ") + item.startTime.toString(Qt::ISODate));
    printLine(QStringLiteral("Pre-notification time: %1 seconds (%2 minutes)")
                  .arg(lead.count())
                  .arg(lead.count() / 60));
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const Write w{alive_,
                  screen_,
                  *user,
                  norv::container().read(appointmentRepo),
                  norv::container().read(googleCalendarLinkProvider),
                  &_notificationService};
    std::optional<QString> eventId;
    // Google could not be reached: the row waits for its event, made at the next connected pass.
    bool unreached = false;
    if (w.link->isConnected()) {
        try {
            auto inserting =
                w.link->insertEvent(item.subject, item.startTime, item.endTime,
                                    item.notes.value_or(QString()), item.location.value_or(QString()));
            eventId = co_await inserting;
        } catch (const GoogleUnreachableError& error) {
            unreached = true;
            printLine(QStringLiteral("Google Calendar Event Creation Error: ") + norv::describeError(error));
        } catch (const std::exception& error) {
            printLine(QStringLiteral("Google Calendar Event Creation Error: ") + norv::describeError(error));
        }
    }
    std::exception_ptr failure;
    try {
        AppointmentModel record = recordOf(item, *user, true);
        record.googleEventId = eventId;
        record.preNotificationTime = lead;
        if (unreached) record.googlePending = pendingInsertAt(norv::clock().now());
        auto inserting = w.repo->insertAppointment(record);
        const QString id = co_await inserting;
        if (lead.count() > 0) {
            auto scheduling = w.notifications->scheduleAppointmentNotification(
                reminderKey(id), item.subject, reminderBody(item.location, item.notes), item.startTime, lead);
            co_await scheduling;
        }
        if (unreached) w.bar(laterToGoogleText());
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (eventId && w.link->isConnected()) {
        GoogleStep created;
        created.createdId = eventId;
        auto undoing = undoGoogleStep(w.link, created);
        co_await undoing;
    }
    printFailure(QStringLiteral("Error saving appointment: "), failure);
    w.bar(QStringLiteral("일정 저장에 실패했습니다."));
    co_return false;
}

QCoro::Task<void> CalendarScreenState::_showAppointmentDetailsDialog(CalendarItem item) {
    const std::weak_ptr<bool> alive = alive_;
    auto gathering = appointmentDialogInputs(userId(), item.id);
    const AppointmentDialogInputs inputs = co_await gathering;
    if (alive.expired()) co_return;
    auto asking = dialogs_.appointmentDetails(item, inputs.followed, inputs.lead);
    const CalendarDialogs::DetailsChoice choice = co_await asking;
    if (alive.expired()) co_return;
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
    auto saving = _onEditAppointment(item, saved->item, saved->lead);
    co_await saving;
}

QCoro::Task<bool> CalendarScreenState::_onEditAppointment(CalendarItem shown, CalendarItem edited,
                                                          std::chrono::seconds lead) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const Write w{alive_,
                  screen_,
                  *user,
                  norv::container().read(appointmentRepo),
                  norv::container().read(googleCalendarLinkProvider),
                  &_notificationService};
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
    GoogleStep google;
    std::exception_ptr failure;
    // Google could not be reached: the change is stored and its Google side waits on the row.
    bool unreached = false;
    bool insertWaits = false;
    try {
        // Only the creator's commands touch the event.
        const bool own = !stored || stored->creatorId == *user;
        if (w.link->isConnected() && own) {
            if (stored && stored->googleEventId) {
                // A linked row: a Google step that Google refuses stores nothing.
                auto mirroring = mirrorToGoogle(w.link, *stored, edited);
                google = co_await mirroring;
            } else {
                try {
                    auto inserting = w.link->insertEvent(edited.subject, edited.startTime, edited.endTime,
                                                         edited.notes.value_or(QString()),
                                                         edited.location.value_or(QString()));
                    google.createdId = co_await inserting;
                    google.eventId = google.createdId;
                } catch (const GoogleUnreachableError& error) {
                    insertWaits = stored.has_value();
                    printLine(QStringLiteral("Google Calendar Event Update Error: ") +
                              norv::describeError(error));
                } catch (const std::exception& error) {
                    printLine(QStringLiteral("Google Calendar Event Update Error: ") +
                              norv::describeError(error));
                }
            }
        }
    } catch (const GoogleUnreachableError& error) {
        unreached = true;
        printLine(QStringLiteral("Google Calendar Event Update Error: ") + norv::describeError(error));
    } catch (...) {
        failure = std::current_exception();
    }
    // A linked row changed while the link is down or Google out of reach keeps the change for the next
    // connected sync.
    const bool pending = waitsForGoogle(w.userId, *w.link, stored) || unreached;
    if (failure) {
        printFailure(QStringLiteral("Google Calendar Event Update Error: "), failure);
        w.bar(QStringLiteral("일정 수정에 실패했습니다."));
        co_return false;
    }
    try {
        AppointmentModel record = recordOf(edited, *user, true);
        if (stored) record.createdAt = stored->createdAt;
        record.googleEventId =
            google.eventId ? google.eventId : (stored ? stored->googleEventId : std::nullopt);
        // "None" is stored as 0, so that a later move does not bring the reminder back.
        record.preNotificationTime = lead.count() >= 1 ? lead : std::chrono::seconds(0);
        if (pending)
            record.googlePending =
                pendingChangeOf(*stored, GooglePendingChange::Kind::Update, norv::clock().now());
        else if (insertWaits)
            record.googlePending = pendingInsertAt(norv::clock().now());
        auto updating = w.repo->updateAppointment(record, *user, shown);
        if (co_await updating == 0)
            throw norv::MessageError(QStringLiteral("no appointment of this user was changed"));
        const QString key = reminderKey(shown.id.value_or(QString()));
        auto cancelling = w.notifications->cancelNotification(key);
        co_await cancelling;
        if (lead.count() >= 1) {
            auto scheduling = w.notifications->scheduleAppointmentNotification(
                key, edited.subject, reminderBody(edited.location, edited.notes), edited.startTime, lead);
            co_await scheduling;
            printLine(QStringLiteral("Edit completed - rescheduled notification with %1 minutes")
                          .arg(lead.count() / 60));
        } else {
            printLine(QStringLiteral("Edit completed - cancelled notification (None selected)"));
        }
        w.bar(unreached || insertWaits ? laterToGoogleText() : QStringLiteral("일정이 수정되었습니다."));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    auto undoing = undoGoogleStep(w.link, google);
    co_await undoing;
    printFailure(QStringLiteral("Error updating appointment: "), failure);
    w.bar(QStringLiteral("일정 수정에 실패했습니다."));
    co_return false;
}

QCoro::Task<bool> CalendarScreenState::_onDeleteAppointment(CalendarItem item) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    const Write w{alive_,
                  screen_,
                  *user,
                  norv::container().read(appointmentRepo),
                  norv::container().read(googleCalendarLinkProvider),
                  &_notificationService};
    std::optional<AppointmentModel> stored;
    if (item.id) {
        auto reading = w.repo->getAppointment(*item.id);
        stored = co_await reading;
    }
    bool eventDeleted = false;
    std::exception_ptr failure;
    if (w.link->isConnected() && stored && stored->googleEventId && stored->creatorId == *user) {
        try {
            auto deleting = w.link->deleteEvent(*stored->googleEventId);
            co_await deleting;
            eventDeleted = true;
        } catch (const GoogleEventGoneError&) {
            // Gone already: as good as deleted.
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        printFailure(QStringLiteral("Google Calendar Event Deletion Error: "), failure);
        w.bar(QStringLiteral("일정 삭제에 실패했습니다."));
        co_return false;
    }
    try {
        if (waitsForGoogle(w.userId, *w.link, stored)) {
            // The row stays, hidden, until a connected sync has deleted its event.
            auto keeping = w.repo->setGooglePending(
                *stored->id, *user,
                pendingChangeOf(*stored, GooglePendingChange::Kind::Delete, norv::clock().now()));
            if (co_await keeping == 0)
                throw norv::MessageError(QStringLiteral("no appointment of this user was deleted"));
            printLine(
                QStringLiteral("Google Calendar is not connected: the event is deleted at the next sync"));
        } else {
            AppointmentModel target = stored ? *stored : recordOf(item, *user, true);
            if (!stored) target.id = item.id;
            auto deleting = w.repo->deleteAppointment(target);
            if (co_await deleting == 0)
                throw norv::MessageError(QStringLiteral("no appointment of this user was deleted"));
        }
        if (item.id) {
            auto cancelling = w.notifications->cancelNotification(reminderKey(*item.id));
            co_await cancelling;
        }
        w.bar(QStringLiteral("일정이 삭제되었습니다."));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (eventDeleted && stored) {
        // The row stays: its event comes back, and the row carries the new event's id.
        try {
            auto recreating = w.link->insertEvent(stored->title, stored->startTime, stored->endTime,
                                                  stored->detailContent.value_or(QString()),
                                                  stored->location.value_or(QString()));
            const QString eventId = co_await recreating;
            auto linking = w.repo->setGoogleEventId(*stored->id, *user, eventId);
            co_await linking;
        } catch (const std::exception& error) {
            printLine(QStringLiteral("Failed to cleanup Google Calendar event: ") +
                      norv::describeError(error));
        }
    }
    printFailure(QStringLiteral("Error deleting appointment: "), failure);
    w.bar(QStringLiteral("일정 삭제에 실패했습니다."));
    co_return false;
}

// ---- Drag and resize ----

void CalendarScreenState::_onDragStart(const norv::calendar::DragStartDetails& details) {
    const std::optional<QString> user = userId();
    if (!user) return;
    if (isTimeline(_calendarController.view()) && (!details.resource || details.resource->id != *user))
        return;
    _draggedAppointment = details.item;
}

void CalendarScreenState::_onResizeStart(const norv::calendar::ResizeStartDetails& details) {
    const std::optional<QString> user = userId();
    if (!user) return;
    if (isTimeline(_calendarController.view()) && (!details.resource || details.resource->id != *user))
        return;
    _resizingAppointment = details.item;
}

QCoro::Task<bool> CalendarScreenState::_onDragEnd(norv::calendar::DragEndDetails details) {
    const std::optional<QString> user = userId();
    if (!user) co_return false;
    auto id = [](const std::optional<CalendarResource>& row) {
        return row ? std::optional<QString>(row->id) : std::nullopt;
    };
    const CalendarView view = _calendarController.view();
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
    if (!mayMove(view, isTimeline(view) ? row : *user, isTimeline(view) ? row : *user, *user) ||
        !_resizingAppointment)
        co_return false;
    const CalendarItem begun = *_resizingAppointment;
    auto storing = storeMove(details.item, begun, true);
    co_return co_await storing;
}

QCoro::Task<bool> CalendarScreenState::storeMove(CalendarItem moved, CalendarItem begun, bool resize) {
    const QString what = resize ? QStringLiteral("Resize") : QStringLiteral("Drag");
    const QString failureLine = resize ? QStringLiteral("Error updating appointment during resize: ")
                                       : QStringLiteral("Error updating appointment: ");
    const Write w{alive_,
                  screen_,
                  *userId(),
                  norv::container().read(appointmentRepo),
                  norv::container().read(googleCalendarLinkProvider),
                  &_notificationService};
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
    GoogleStep google;
    std::exception_ptr failure;
    // Google could not be reached: the move is stored and waits on the row for the next connected sync.
    bool unreached = false;
    try {
        if (w.link->isConnected() && stored && stored->googleEventId && stored->creatorId == w.userId) {
            auto mirroring = mirrorToGoogle(w.link, *stored, moved);
            google = co_await mirroring;
        }
    } catch (const GoogleUnreachableError& error) {
        unreached = true;
        printLine(QStringLiteral("Google Calendar Event Update Error: ") + norv::describeError(error));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A linked row whose event could not follow keeps its old times.
        printFailure(resize ? failureLine : QStringLiteral("Google Calendar Event Update Error: "), failure);
        w.bar(QStringLiteral("일정 수정에 실패했습니다."));
        co_return false;
    }
    try {
        AppointmentModel record = recordOf(moved, w.userId, !resize);
        if (stored) {
            record.createdAt = stored->createdAt;
            record.preNotificationTime = stored->preNotificationTime;
        }
        record.googleEventId =
            google.eventId ? google.eventId : (stored ? stored->googleEventId : std::nullopt);
        if (waitsForGoogle(w.userId, *w.link, stored) || unreached)
            record.googlePending =
                pendingChangeOf(*stored, GooglePendingChange::Kind::Update, norv::clock().now());
        auto updating = w.repo->updateAppointment(record, w.userId, begun);
        if (co_await updating == 0)
            throw norv::MessageError(QStringLiteral("no appointment of this user was changed"));
        const std::optional<std::chrono::seconds> lead = stored ? stored->preNotificationTime : std::nullopt;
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
        if (unreached) w.bar(laterToGoogleText());
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    auto undoing = undoGoogleStep(w.link, google);
    co_await undoing;
    printFailure(failureLine, failure);
    w.bar(QStringLiteral("일정 수정에 실패했습니다."));
    co_return false;
}

}  // namespace app
