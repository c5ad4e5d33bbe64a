#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <stdexcept>

#include "platform/net/oauth2_client.h"

namespace app {

// A failure of the Google link: not connected, a refused request, an answer without what was needed.
class GoogleCalendarError : public std::runtime_error {
public:
    explicit GoogleCalendarError(const QString& message, int status = 0, bool passing = false)
        : std::runtime_error(message.toStdString()), status_(status), passing_(passing) {}

    // The HTTP status of a refused request; 0 for any other failure.
    int status() const { return status_; }
    // Whether the failure passes by itself (Google did not answer a step the request needed).
    bool passing() const { return passing_; }

private:
    int status_;
    bool passing_;
};

// The Calendar v3 events of one calendar, sent through an OAuth2Client against `<api base>/calendar/v3/`.
// Any answer outside 200-299 throws GoogleCalendarError("HTTP <status>: <body>"); no answer throws
// norv::HttpError.
class GoogleCalendarApi {
public:
    GoogleCalendarApi(std::unique_ptr<norv::OAuth2Client> client, QUrl apiBaseUrl);

    const norv::OAuth2Client& client() const { return *client_; }

    // The reply of events.list (the first page) for `query`.
    QCoro::Task<QJsonObject> listEvents(QString calendarId, QUrlQuery query);
    QCoro::Task<QJsonObject> getEvent(QString calendarId, QString eventId);
    QCoro::Task<QJsonObject> insertEvent(QString calendarId, QJsonObject event);
    QCoro::Task<QJsonObject> updateEvent(QString calendarId, QString eventId, QJsonObject event);
    // Changes only the fields `changes` holds; the rest of the event stays.
    QCoro::Task<QJsonObject> patchEvent(QString calendarId, QString eventId, QJsonObject changes);
    QCoro::Task<void> deleteEvent(QString calendarId, QString eventId);

    // `<api base>/calendar/v3/calendars/<calendar>/events[/<event>]`, ids percent-encoded.
    QUrl eventsUrl(const QString& calendarId, const QString& eventId = {}) const;

private:
    QCoro::Task<norv::HttpResponse> send(QByteArray method, QUrl url, QJsonObject body = {});

    std::unique_ptr<norv::OAuth2Client> client_;
    QUrl serviceUrl_;
};

}  // namespace app
