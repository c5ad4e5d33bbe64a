// The calendar's Google link answered by the settings feature's GoogleCalendarService.

#include "app/features/calendar/services/google_calendar_link.h"

#include <exception>

#include "app/features/settings/service/google_calendar_service.h"
#include "platform/net/http_client.h"

namespace app {
namespace {

class ServiceLink final : public GoogleCalendarLink {
public:
    explicit ServiceLink(std::shared_ptr<GoogleCalendarService> service) : service_(std::move(service)) {}

    bool isConnected() const override { return service_->isConnected(); }

    QCoro::Task<bool> initializeFromStoredCredentials(QString refreshToken) override {
        auto renewing = service_->initializeFromStoredCredentials(refreshToken);
        co_return co_await renewing;
    }

    QCoro::Task<GoogleEventWindow> listEvents(QString pageToken) override {
        GoogleEventListing listed;
        try {
            auto listing = service_->listEventWindow(pageToken);
            listed = co_await listing;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        GoogleEventWindow window;
        window.events = listed.events;
        window.more = listed.more;
        window.nextPageToken = listed.nextPageToken;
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
            if (!isGone(error)) throw;
            gone = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
        co_return QJsonObject();
    }

    QCoro::Task<QString> insertEvent(QString title, QDateTime start, QDateTime end, QString description,
                                     QString location) override {
        try {
            auto inserting = service_->insertEvent(title, start, end, description, location);
            co_return co_await inserting;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
    }

    QCoro::Task<void> updateEvent(QString eventId, QString title, QDateTime start, QDateTime end,
                                  QString description, QString location) override {
        bool gone = false;
        try {
            auto updating = service_->updateEvent(eventId, title, start, end, description, location);
            co_await updating;
        } catch (const GoogleCalendarError& error) {
            if (!isGone(error)) throw;
            gone = true;
        } catch (const norv::HttpError& error) {
            unanswered(error);
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
    }

    QCoro::Task<void> deleteEvent(QString eventId) override {
        bool gone = false;
        try {
            auto deleting = service_->deleteEvent(eventId);
            co_await deleting;
        } catch (const GoogleCalendarError& error) {
            if (!isGone(error)) throw;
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

    static bool isGone(const GoogleCalendarError& error) {
        return error.status() == 404 || error.status() == 410;
    }

    std::shared_ptr<GoogleCalendarService> service_;
};

}  // namespace

const norv::Provider<std::shared_ptr<GoogleCalendarLink>> googleCalendarLinkProvider{
    [](norv::Ref& ref) -> std::shared_ptr<GoogleCalendarLink> {
        return std::make_shared<ServiceLink>(ref.watch(googleCalendarServiceProvider));
    },
    {.name = "googleCalendarLinkProvider"}};

}  // namespace app
