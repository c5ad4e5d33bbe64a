#include "app/features/calendar/views/calendar_outbox.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/calendar/views/calendar_sync_plan.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/net/network_reachability.h"
#include "platform/state/errors.h"
#include "platform/state/stream_combinators.h"

namespace app {

namespace {

QString reminderKeyOf(const QString& appointmentId) {
    return QStringLiteral("appointment:") + appointmentId;
}

QString reminderBody(const std::optional<QString>& location, const std::optional<QString>& details) {
    return location.value_or(QString()) + u'\n' + details.value_or(QString());
}

// Makes the row's event under the id the row carries (choosing one first for a row that has none, as earlier
// builds stored them), and forgets the change once made. An id Google holds already is an event an earlier
// try made whose answer was lost: it is brought to the row's values.
QCoro::Task<void> pushInsert(std::shared_ptr<GoogleCalendarLink> link,
                             std::shared_ptr<AppointmentRepository> repo, QString userId,
                             AppointmentModel row) {
    const GooglePendingChange pending = *row.googlePending;
    if (!row.googleEventId) {
        const QString chosen = newGoogleEventId();
        auto choosing = repo->chooseGoogleEventId(*row.id, userId, chosen, pending);
        // Changed meanwhile: the next pass sends what it holds then.
        if (co_await choosing == 0) co_return;
        row.googleEventId = chosen;
    }
    const QString eventId = *row.googleEventId;
    const QString details = row.detailContent.value_or(QString());
    const QString location = row.location.value_or(QString());
    bool made = false;
    try {
        auto inserting =
            link->insertEventAs(eventId, row.title, row.startTime, row.endTime, details, location);
        co_await inserting;
    } catch (const GoogleEventExistsError&) {
        made = true;
    }
    if (made) {
        std::optional<QJsonObject> event;
        try {
            auto fetching = link->getEvent(eventId);
            event = co_await fetching;
        } catch (const GoogleEventGoneError&) {
        }
        if (!event) {
            // Made, then deleted in Google before its making was confirmed here: the row keeps its event
            // under a new id, made at the next pass (Google does not take a deleted event's id again).
            GooglePendingChange insert = pendingInsertAt(pending.changedAt);
            auto replacing =
                repo->replaceGooglePendingAndEvent(*row.id, userId, pending, insert, newGoogleEventId());
            co_await replacing;
            co_return;
        }
        auto patching = link->patchEvent(*event, row.title, row.startTime, row.endTime, details, location);
        co_await patching;
    }
    // A newer change made meanwhile stays, and goes out at the next pass.
    auto clearing = repo->clearGooglePending(*row.id, userId, pending);
    co_await clearing;
}

// What sending one row's waiting change did.
enum class Pushed {
    Written,   // the row was written (its change sent, or given way to Google's)
    Restored,  // its deletion gave way to Google's later change: the row is shown again
};

// Sends the change waiting on one of the user's rows. The event is read once; the change follows it.
QCoro::Task<Pushed> pushPendingChange(std::shared_ptr<GoogleCalendarLink> link,
                                      std::shared_ptr<AppointmentRepository> repo, QString userId,
                                      AppointmentModel row) {
    using Outcome = PendingDecision::Outcome;
    const GooglePendingChange pending = *row.googlePending;
    if (pending.kind == GooglePendingChange::Kind::Insert) {
        auto inserting = pushInsert(link, repo, userId, row);
        co_await inserting;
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
        // The change waits as a new event under a new id, stored before it is sent: a try whose answer is
        // lost makes no second event.
        GooglePendingChange insert = pendingInsertAt(pending.changedAt);
        const QString chosen = newGoogleEventId();
        auto replacing = repo->replaceGooglePendingAndEvent(*row.id, userId, pending, insert, chosen);
        if (co_await replacing == 0) co_return Pushed::Written;
        insert.storedText = insert.toText();
        row.googleEventId = chosen;
        row.googlePending = insert;
        auto inserting = pushInsert(link, repo, userId, row);
        co_await inserting;
        co_return Pushed::Written;
    }
    if (decision.outcome == Outcome::Send && deleting) {
        try {
            auto removing = link->removeEvent(eventId);
            co_await removing;
        } catch (const GoogleEventGoneError&) {
            // Gone already: as good as deleted.
        }
    } else if (decision.outcome == Outcome::Send) {
        auto patching =
            link->patchEvent(*event, row.title, row.startTime, row.endTime,
                             row.detailContent.value_or(QString()), row.location.value_or(QString()));
        co_await patching;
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
        if (now && now->googlePending && now->googlePending->kind != GooglePendingChange::Kind::Insert &&
            now->googlePending->storedText != pending.storedText) {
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
    // Google did not take a change now: the pass stopped there.
    bool unreached = false;
    // Google no longer renews the link: the pass stopped there.
    bool revoked = false;
    // The rows whose deletion gave way to Google's later change, by id.
    QSet<QString> restored;
    // Changes Google refused for good: the row's id and the text for the user.
    QList<std::pair<QString, QString>> refused;
};

// Sends the waiting changes of the user's rows, oldest first, and stops at the first Google did not take.
QCoro::Task<PushResult> pushPendingChanges(std::shared_ptr<GoogleCalendarLink> link,
                                           std::shared_ptr<AppointmentRepository> repo, QString userId,
                                           QList<AppointmentModel> appointments) {
    PushResult result;
    QList<AppointmentModel> waiting;
    for (const AppointmentModel& row : std::as_const(appointments)) {
        if (!row.googlePending || !row.id || row.creatorId != userId) continue;
        if (!row.googleEventId && row.googlePending->kind != GooglePendingChange::Kind::Insert) continue;
        waiting.append(row);
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const AppointmentModel& a, const AppointmentModel& b) {
                         return a.googlePending->changedAt < b.googlePending->changedAt;
                     });
    for (const AppointmentModel& row : std::as_const(waiting)) {
        std::exception_ptr failure;
        std::optional<QString> refusal;
        try {
            auto pushing = pushPendingChange(link, repo, userId, row);
            if (co_await pushing == Pushed::Restored) result.restored.insert(*row.id);
            result.wrote = true;
        } catch (const GoogleUnreachableError& error) {
            printLine(QStringLiteral("Google Calendar could not be reached; the changes wait: ") +
                      norv::describeError(error));
            result.unreached = true;
        } catch (const GoogleRefusedError& error) {
            failure = std::current_exception();
            if (error.reason() == GoogleRefusedError::Reason::LinkRevoked)
                result.revoked = true;
            else
                refusal = QStringLiteral("이 일정을 바꿀 권한이 없습니다");
        } catch (const GoogleEventGoneError&) {
            // Deleted in Google while the change was sent: the next pass finds it gone.
            failure = std::current_exception();
        } catch (const std::exception& error) {
            failure = std::current_exception();
            refusal = norv::describeError(error);
        }
        if (failure) printFailure(QStringLiteral("Error sending a change to Google Calendar: "), failure);
        if (refusal) result.refused.append({*row.id, CalendarOutbox::refusalText(row.title, *refusal)});
        if (result.unreached || result.revoked) break;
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
            reminderKeyOf(id), row->title, reminderBody(row->location, row->detailContent), row->startTime,
            *row->preNotificationTime);
        co_await scheduling;
    }
}

// Reads Google's changes into the rows `appointments` (as read after sending).
QCoro::Task<void> applyGoogleChanges(std::shared_ptr<GoogleCalendarLink> link,
                                     std::shared_ptr<AppointmentRepository> repo, QString user,
                                     QList<AppointmentModel> appointments, QString resumeAt,
                                     std::optional<GoogleEventWindow> opening, QSet<QString> restored,
                                     QString* resumeToken) {
    NotificationService& notifications = NotificationService::instance();
    auto listing = listEventPages(link, appointments, user, resumeAt, std::move(opening));
    const GoogleEventWindow window = co_await listing;
    *resumeToken = window.nextPageToken;
    // Events and rows are compared away from the GUI thread; the writes follow one request at a time.
    auto planning = norv::runInBackground(
        [window, appointments, user, now = localNow()] { return planSync(window, appointments, user, now); });
    const SyncPlan plan = co_await planning;
    for (const QString& line : plan.lines) printLine(line);
    for (const SyncPlan::Update& update : plan.updates) {
        auto updating = repo->updateAppointment(update.updated, user, update.old);
        const int changed = co_await updating;
        // A pass that moves a reminded appointment moves its reminder.
        if (changed > 0 && update.moved && update.old.id && update.lead && update.lead->count() >= 1) {
            // The old reminder goes first: one whose new time has passed is not scheduled again.
            auto cancelling = notifications.cancelNotification(reminderKeyOf(*update.old.id));
            co_await cancelling;
            auto scheduling = notifications.scheduleAppointmentNotification(
                reminderKeyOf(*update.old.id), update.updated.title,
                reminderBody(update.updated.location, update.updated.detailContent), update.updated.startTime,
                *update.lead);
            co_await scheduling;
        }
    }
    // A deletion made here that Google's later change undid brings the row back with its reminder.
    auto reminding = remindRestored(notifications, restored, appointments, plan.updates);
    co_await reminding;
    if (plan.failure) throw norv::MessageError(*plan.failure);
    // A new event meeting the unique key (inserted meanwhile) counts as present.
    auto inserting = repo->insertAppointments(plan.fresh);
    co_await inserting;
    for (const AppointmentModel& appointment : plan.deletions) {
        auto deleting = repo->deleteAppointment(appointment);
        co_await deleting;
        if (appointment.id) {
            auto cancelling = notifications.cancelNotification(reminderKeyOf(*appointment.id));
            co_await cancelling;
        }
    }
}

// Renews the link from the profile's refresh token; none when the profile says the user has not linked
// Google (or switched it off).
QCoro::Task<std::optional<GoogleRenewal>> renewFromProfile(std::shared_ptr<GoogleCalendarLink> link,
                                                           QString user) {
    auto reading = norv::container().read(userRepo)->findProfile(user);
    const std::optional<QJsonObject> profile = co_await reading;
    // The profile could not be read: as good as no answer.
    if (!profile) co_return GoogleRenewal::NotReached;
    const bool enabled = profile->value(QStringLiteral("has_google_calendar_enabled")).toBool(false);
    const QString refreshToken = profile->value(QStringLiteral("google_calendar_refresh_token")).toString();
    if (!enabled || refreshToken.isEmpty()) co_return std::nullopt;
    auto renewing = link->renew(refreshToken);
    co_return co_await renewing;
}

}  // namespace

struct CalendarOutbox::Shared {
    norv::StreamController<int> trigger;
    norv::StreamSubscription subscription;
    bool running = false;
    bool again = false;
    bool againListing = false;
    // The profile says linked, as last read.
    bool linked = false;
    // The last try found Google out of reach, or refusing to renew the link.
    bool unreached = false;
    bool revoked = false;
    // A change was stored since the last pass began.
    bool freshChange = false;
    int pendingCount = 0;
    // Where the next pass reads on in Google's listing (empty: from the first page).
    QString resumeToken;
    // The first page the start's import listed.
    std::optional<GoogleEventWindow> openingListing;
    std::optional<norv::TimerId> retry;
    std::chrono::milliseconds nextRetry = kFirstRetry;
    // Refusals said already, so that a retry does not say them again.
    QSet<QString> said;
};

CalendarOutbox::CalendarOutbox() : shared_(std::make_shared<Shared>()) {
    shared_->subscription =
        norv::throttle(shared_->trigger.stream(), kThrottle).listen([this](const int&) { run(true); });
    // The network came back: what waits goes out now rather than at the next try of the timer.
    QObject::connect(&norv::NetworkReachability::instance(), &norv::NetworkReachability::cameOnline, this,
                     &CalendarOutbox::networkReturned);
}

CalendarOutbox::~CalendarOutbox() {
    shared_->subscription.cancel();
    shared_->trigger.close();
    if (shared_->retry) norv::clock().cancel(*shared_->retry);
}

const QString& CalendarOutbox::linkRevokedText() {
    static const QString text = QStringLiteral(
        "Google 캘린더 연동이 만료되었거나 해제되었습니다. 설정에서 다시 연동하면 기다리는 변경이 "
        "반영됩니다.");
    return text;
}

QString CalendarOutbox::refusalText(const QString& title, const QString& reason) {
    return QStringLiteral(
               "Google 캘린더가 \"%1\" 일정의 변경을 받지 않았습니다: %2. 변경은 이 앱에 저장되어 "
               "있습니다.")
        .arg(title, reason);
}

bool CalendarOutbox::linked() const {
    return shared_->linked || norv::container().read(googleCalendarLinkProvider)->isConnected();
}

void CalendarOutbox::setLinked(bool linked) {
    shared_->linked = linked;
}

bool CalendarOutbox::waiting() const {
    const bool connected = norv::container().read(googleCalendarLinkProvider)->isConnected();
    return shared_->unreached || shared_->revoked || (shared_->linked && !connected);
}

int CalendarOutbox::pendingCount() const {
    return shared_->pendingCount;
}

bool CalendarOutbox::running() const {
    return shared_->running;
}

void CalendarOutbox::triggerSync() {
    shared_->trigger.add(0);
}

void CalendarOutbox::changeStored() {
    shared_->freshChange = true;
    run(false);
}

void CalendarOutbox::setOpeningListing(GoogleEventWindow window) {
    shared_->openingListing = std::move(window);
}

void CalendarOutbox::networkReturned() {
    shared_->nextRetry = kFirstRetry;
    run(true);
}

void CalendarOutbox::scheduleRetry() {
    const std::shared_ptr<Shared> shared = shared_;
    if (shared->retry) return;
    const QPointer<CalendarOutbox> self(this);
    shared->retry = norv::clock().schedule(shared->nextRetry, [self, shared] {
        shared->retry.reset();
        if (self) self->run(true);
    });
    shared->nextRetry = std::min(shared->nextRetry * 2, kLongestRetry);
}

QCoro::Task<void> CalendarOutbox::run(bool withListing) {
    const std::shared_ptr<Shared> shared = shared_;
    shared->againListing = shared->againListing || withListing;
    shared->again = true;
    // Passes never overlap: one more runs after this one, reading the rows afresh.
    if (shared->running) co_return;
    const QPointer<CalendarOutbox> self(this);
    shared->running = true;
    while (shared->again) {
        shared->again = false;
        const bool listing = std::exchange(shared->againListing, false);
        auto passing = pass(listing);
        co_await passing;
        if (!self) co_return;
    }
    shared->running = false;
    emit passesFinished();
}

QCoro::Task<void> CalendarOutbox::pass(bool withListing) {
    // What the pass uses is taken before its first wait: it goes on to its end when the outbox is gone
    // meanwhile, and tells only an outbox still there.
    const std::shared_ptr<Shared> shared = shared_;
    const QPointer<CalendarOutbox> self(this);
    const std::optional<AuthUser> signedIn = norv::container().read(autRepo)->user();
    if (!signedIn) co_return;
    const QString user = signedIn->id;
    const std::shared_ptr<GoogleCalendarLink> link = norv::container().read(googleCalendarLinkProvider);
    const std::shared_ptr<AppointmentRepository> repo = norv::container().read(appointmentRepo);
    const bool fresh = std::exchange(shared->freshChange, false);
    // A change is said to wait when Google stops taking them; while it does not, each command says so itself.
    const bool wasWaiting = shared->unreached || shared->revoked || (shared->linked && !link->isConnected());
    std::optional<GoogleEventWindow> opening = std::exchange(shared->openingListing, std::nullopt);
    QList<std::pair<QString, QString>> refused;
    std::exception_ptr failure;
    try {
        if (!link->isConnected()) {
            // Linked and not connected: the renewal at the start got no answer, or the token was refused.
            auto renewing = renewFromProfile(link, user);
            const std::optional<GoogleRenewal> renewal = co_await renewing;
            shared->linked = renewal.has_value();
            shared->unreached = renewal == GoogleRenewal::NotReached;
            shared->revoked = renewal == GoogleRenewal::Refused;
            if (shared->revoked) refused.append({QStringLiteral("link"), linkRevokedText()});
            if (renewal == GoogleRenewal::Connected)
                shared->said.remove(QStringLiteral("link") + linkRevokedText());
        }
        if (link->isConnected()) {
            // The rows as they are now, not as the last stream emission showed them.
            auto reading = repo->fetchAppointments();
            QList<AppointmentModel> appointments = co_await reading;
            auto pushing = pushPendingChanges(link, repo, user, appointments);
            const PushResult pushed = co_await pushing;
            shared->unreached = pushed.unreached;
            shared->revoked = pushed.revoked;
            refused.append(pushed.refused);
            if (pushed.revoked) refused.append({QStringLiteral("link"), linkRevokedText()});
            if (pushed.wrote) {
                shared->nextRetry = kFirstRetry;
                // Google holds what was sent now: the start's listing is behind it.
                opening.reset();
            }
            // A deletion given way to Google's change is read back with its reminder in the same pass.
            if ((withListing || !pushed.restored.isEmpty()) && !pushed.unreached && !pushed.revoked) {
                if (pushed.wrote) {
                    auto readingAgain = repo->fetchAppointments();
                    appointments = co_await readingAgain;
                }
                // A page token that no longer works starts the listing over at the next pass.
                const QString resumeAt = std::exchange(shared->resumeToken, QString());
                if (!resumeAt.isEmpty()) opening.reset();
                auto applying = applyGoogleChanges(link, repo, user, appointments, resumeAt,
                                                   std::move(opening), pushed.restored, &shared->resumeToken);
                co_await applying;
            }
            if (withListing || pushed.wrote) norv::container().invalidate(appointmentStreamProvider);
        }
    } catch (const GoogleUnreachableError& error) {
        shared->unreached = true;
        printLine(QStringLiteral("Google Calendar could not be reached: ") + norv::describeError(error));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printFailure(QStringLiteral("Error syncing with Google Calendar: "), failure);
    int count = shared->pendingCount;
    try {
        auto counting = repo->countGooglePending(user);
        count = co_await counting;
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Error counting the changes waiting for Google Calendar: ") +
                  norv::describeError(error));
    }
    const bool countChanged = count != shared->pendingCount;
    shared->pendingCount = count;
    if (!self) co_return;
    if (count > 0) {
        self->scheduleRetry();
    } else {
        if (shared->retry) norv::clock().cancel(*shared->retry);
        shared->retry.reset();
        shared->nextRetry = kFirstRetry;
    }
    if (countChanged) emit self->pendingCountChanged(count);
    if (fresh && !wasWaiting && count > 0 && shared->unreached) emit self->changeWaits();
    for (const auto& [key, message] : std::as_const(refused)) {
        if (shared->said.contains(key + message)) continue;
        shared->said.insert(key + message);
        emit self->changeRefused(message);
    }
}

const norv::Provider<std::shared_ptr<CalendarOutbox>> calendarOutboxProvider{
    [](norv::Ref&) { return std::make_shared<CalendarOutbox>(); }, {.name = "calendarOutboxProvider"}};

}  // namespace app
