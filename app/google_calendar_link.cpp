// The calendar's Google link answered by the settings feature's GoogleCalendarService.

#include "app/features/calendar/services/google_calendar_link.h"

#include <exception>

#include "app/features/settings/service/google_calendar_service.h"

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

    QCoro::Task<GoogleEventWindow> listEvents() override {
        auto listing = service_->listEventWindow();
        const GoogleEventListing listed = co_await listing;
        co_return GoogleEventWindow{listed.events, listed.more, listed.windowStart, listed.windowEnd};
    }

    QCoro::Task<QString> insertEvent(QString title, QDateTime start, QDateTime end, QString description,
                                     QString location) override {
        auto inserting = service_->insertEvent(title, start, end, description, location);
        co_return co_await inserting;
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
        }
        if (gone) throw GoogleEventGoneError("the Google event " + eventId.toStdString() + " is gone");
    }

private:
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
