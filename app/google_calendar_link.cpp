// The calendar's Google link answered by the settings feature's GoogleCalendarService.

#include "app/features/calendar/services/google_calendar_link.h"

#include <exception>

#include "app/features/settings/service/google_calendar_service.h"
#include "platform/net/http_client.h"

namespace app {
namespace {

// Passes each call on to the shared service and translates its failures into the calendar's own
// exception types. In the event calls, an error answer goes to refused and a transport failure to
// unanswered; neither returns, so code after a try block runs only on success or for a status the
// method handles itself.
class ServiceLink final : public GoogleCalendarLink {
public:
    explicit ServiceLink(std::shared_ptr<GoogleCalendarService> service) : service_(std::move(service)) {}

    bool isConnected() const override { return service_->isConnected(); }

    QCoro::Task<bool> initializeFromStoredCredentials(QString refreshToken) override {
        auto renewing = service_->initializeFromStoredCredentials(refreshToken);
        co_return co_await renewing;
    }

    QCoro::Task<GoogleRenewal> renew(QString refreshToken) override {
        auto renewing = service_->initializeFromStoredCredentials(refreshToken);
        // Runs the same renewal as initializeFromStoredCredentials but also tells why it failed.
        // lastRenewal is read straight after the wait, while it still describes this attempt.
        // Every failure other than Refused counts as NotReached.
        if (co_await renewing) co_return GoogleRenewal::Connected;
        co_return service_->lastRenewal() == GoogleCalendarService::Renewal::Refused
            ? GoogleRenewal::Refused
            : GoogleRenewal::NotReached;
    }

    QCoro::Task<GoogleEventWindow> listEvents(QString pageToken) override {
        // Declared outside the try block so that the window can be built after it. Both handlers
        // throw, so an empty listing is never passed off as an answer.
        GoogleEventListing listed;
        try {
            auto listing = service_->listEventWindow(pageToken);
            listed = co_await listing;
        } catch (const GoogleCalendarError& error) {
            refused(error);
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        GoogleEventWindow window;
        window.events = listed.events;
        window.more = listed.more;
        window.nextPageToken = listed.nextPageToken;
        // Taken from the request, not from the answer: an empty token starts a new listing and
        // gives false, while any other token continues one and gives true.
        window.resumed = !pageToken.isEmpty();
        window.windowStart = listed.windowStart;
        window.windowEnd = listed.windowEnd;
        co_return window;
    }

    QCoro::Task<QJsonObject> getEvent(QString eventId) override {
        bool gone = false;
        try {
            auto fetching = service_->getEvent(eventId);
            co_return co_await fetching;
        } catch (const GoogleCalendarError& error) {
            // Because refused does not return, gone becomes true only for the statuses isGone
            // accepts.
            if (!isGone(error)) refused(error);
            gone = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
        // Normal flow does not get here: the try block returns the event, and the handlers either
        // throw or set gone. It gives the coroutine a value on its last path.
        co_return QJsonObject();
    }

    QCoro::Task<void> insertEventAs(QString eventId, QString title, QDateTime start, QDateTime end,
                                    QString description, QString location) override {
        bool taken = false;
        try {
            auto inserting = service_->insertEventAs(eventId, title, start, end, description, location);
            co_await inserting;
        } catch (const GoogleCalendarError& error) {
            // The event id is chosen by the caller, so 409 means that id is already in use. It
            // gets its own exception, which lets a caller tell a repeated insert from a real
            // failure.
            if (error.status() != 409) refused(error);
            taken = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (taken) throw GoogleEventExistsError("the Google event " + eventId.toStdString() + " exists");
    }

    QCoro::Task<void> patchEvent(QJsonObject existing, QString title, QDateTime start, QDateTime end,
                                 QString description, QString location) override {
        // Read from the event being patched and used only for the error text; an event without an
        // id gives an empty string there.
        const QString eventId = existing.value(QStringLiteral("id")).toString();
        bool gone = false;
        try {
            auto patching = service_->patchEventFrom(existing, title, start, end, description, location);
            co_await patching;
        } catch (const GoogleCalendarError& error) {
            if (!isGone(error)) refused(error);
            gone = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
    }

    QCoro::Task<void> removeEvent(QString eventId) override {
        bool gone = false;
        try {
            auto deleting = service_->removeEvent(eventId);
            co_await deleting;
        } catch (const GoogleCalendarError& error) {
            // Removing an event that is already gone is reported as GoogleEventGoneError, not as
            // success, so a caller that only wants it absent has to catch that.
            if (!isGone(error)) refused(error);
            gone = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
    }

private:
    // No answer came (a refused, reset or timed-out connection, an unknown host): Google is out of reach. A
    // request stopped on purpose or an answer too large stays what it was.
    [[noreturn]] static void unanswered(const norv::HttpError& error) {
        if (error.cancelled || error.tooLarge) throw error;
        throw GoogleUnreachableError(error.what());
    }

    // Google answered: a busy answer (5xx, 429, a rate limit) or a renewal that got none passes and is tried
    // again; the token or the right refused is said as such; anything else stays what it was.
    [[noreturn]] static void refused(const GoogleCalendarError& error) {
        const int status = error.status();
        const QString text = QString::fromStdString(error.what());
        // A 403 can mean either too many requests or a missing right, and only the text tells them
        // apart. The search is case-sensitive, so rateLimitExceeded does not match inside
        // userRateLimitExceeded and both need their own test.
        const bool rateLimited =
            status == 403 && (text.contains(QLatin1StringView("rateLimitExceeded")) ||
                              text.contains(QLatin1StringView("userRateLimitExceeded")) ||
                              text.contains(QLatin1StringView("quotaExceeded")));
        // This test must come before the plain 403 test, or a rate limit would be reported as a
        // missing right. For example, 503 and a 403 naming quotaExceeded end here, a 403 without
        // those words becomes NoRight, and a 400 is thrown on unchanged.
        if (error.passing() || status == 429 || status >= 500 || rateLimited)
            throw GoogleUnreachableError(error.what());
        if (status == 401) throw GoogleRefusedError(GoogleRefusedError::Reason::LinkRevoked, error.what());
        if (status == 403) throw GoogleRefusedError(GoogleRefusedError::Reason::NoRight, error.what());
        throw error;
    }

    // 404 says the event is not found and 410 that it was deleted; callers treat the two alike.
    static bool isGone(const GoogleCalendarError& error) {
        return error.status() == 404 || error.status() == 410;
    }

    // Shared ownership keeps the service alive for as long as the link exists, including while its
    // coroutines wait.
    std::shared_ptr<GoogleCalendarService> service_;
};

}  // namespace

const norv::Provider<std::shared_ptr<GoogleCalendarLink>> googleCalendarLinkProvider{
    [](norv::Ref& ref) -> std::shared_ptr<GoogleCalendarLink> {
        // The link keeps the service it was built with for its whole life, as nothing in
        // ServiceLink replaces it.
        return std::make_shared<ServiceLink>(ref.watch(googleCalendarServiceProvider));
    },
    {.name = "googleCalendarLinkProvider"}};

}  // namespace app
