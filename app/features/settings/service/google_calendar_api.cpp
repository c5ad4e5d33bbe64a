/*
 * Turns calls on calendar events into HTTP requests through the OAuth client and their replies
 * into JSON objects. Each call builds its address with eventsUrl() and passes through send(),
 * which throws for a refused request. Calls that return an event or a list then unwrap the body
 * with objectOf().
 */
#include "app/features/settings/service/google_calendar_api.h"

#include <QJsonDocument>

#include "platform/net/url_join.h"

namespace app {
namespace {

// Slashes are encoded too, so an id stays one path segment: "a/b@c" becomes "a%2Fb%40c".
QString encoded(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The error thrown here keeps status 0, which sets an unreadable answer apart from a refused
// request.
QJsonObject objectOf(const norv::HttpResponse& response) {
    const QJsonValue json = response.json();
    if (!json.isObject())
        throw GoogleCalendarError(
            QStringLiteral("Unreadable answer: %1").arg(norv::quotedBody(response.body)));
    return json.toObject();
}

}  // namespace

GoogleCalendarApi::GoogleCalendarApi(std::unique_ptr<norv::OAuth2Client> client, QUrl apiBaseUrl)
    : client_(std::move(client)) {
    // The closing slash matters: resolved() replaces whatever follows the last slash, so without
    // it "v3" would drop out of every address.
    serviceUrl_ = norv::joinedUrl(std::move(apiBaseUrl), QStringLiteral("/calendar/v3/"));
}

// An empty event id gives the address of the whole collection, used for listing and inserting.
QUrl GoogleCalendarApi::eventsUrl(const QString& calendarId, const QString& eventId) const {
    QString path = QStringLiteral("calendars/") + encoded(calendarId) + QStringLiteral("/events");
    if (!eventId.isEmpty()) path += u'/' + encoded(eventId);
    return serviceUrl_.resolved(QUrl(path, QUrl::StrictMode));
}

QCoro::Task<norv::HttpResponse> GoogleCalendarApi::send(QByteArray method, QUrl url, QJsonObject body) {
    QByteArray bytes;
    norv::HttpHeaders headers;
    // An empty object counts as no body, so GET and DELETE go out without a Content-Type.
    if (!body.isEmpty()) {
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    auto request = client_->send(std::move(method), std::move(url), bytes, headers);
    norv::HttpResponse response = co_await request;
    // The status travels with the error because callers act on it, such as renewing the token
    // after 401.
    if (!response.ok())
        throw GoogleCalendarError(QStringLiteral("HTTP %1: %2").arg(response.status).arg(response.quoted()),
                                  response.status);
    co_return response;
}

QCoro::Task<QJsonObject> GoogleCalendarApi::listEvents(QString calendarId, QUrlQuery query) {
    QUrl url = eventsUrl(calendarId);
    url.setQuery(query);
    auto request = send(QByteArrayLiteral("GET"), url);
    co_return objectOf(co_await request);
}

QCoro::Task<QJsonObject> GoogleCalendarApi::getEvent(QString calendarId, QString eventId) {
    auto request = send(QByteArrayLiteral("GET"), eventsUrl(calendarId, eventId));
    co_return objectOf(co_await request);
}

QCoro::Task<QJsonObject> GoogleCalendarApi::insertEvent(QString calendarId, QJsonObject event) {
    auto request = send(QByteArrayLiteral("POST"), eventsUrl(calendarId), event);
    co_return objectOf(co_await request);
}

QCoro::Task<QJsonObject> GoogleCalendarApi::updateEvent(QString calendarId, QString eventId,
                                                        QJsonObject event) {
    auto request = send(QByteArrayLiteral("PUT"), eventsUrl(calendarId, eventId), event);
    co_return objectOf(co_await request);
}

QCoro::Task<QJsonObject> GoogleCalendarApi::patchEvent(QString calendarId, QString eventId,
                                                       QJsonObject changes) {
    auto request = send(QByteArrayLiteral("PATCH"), eventsUrl(calendarId, eventId), changes);
    co_return objectOf(co_await request);
}

// The reply is not parsed, so a success with an empty body is fine.
QCoro::Task<void> GoogleCalendarApi::deleteEvent(QString calendarId, QString eventId) {
    auto request = send(QByteArrayLiteral("DELETE"), eventsUrl(calendarId, eventId));
    co_await request;
}

}  // namespace app
