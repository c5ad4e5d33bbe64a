#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

#include "platform/state/state.h"

namespace app {

// The Google event a step named is no longer there (Google answered 404 or 410).
class GoogleEventGoneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Google could not be reached (no connection, a refused or timed-out one, an unknown host): no answer came.
// A change that meets it can wait for a later synchronisation.
class GoogleUnreachableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One page of the events of "primary" in the listed window, and whether Google left a further page unread.
struct GoogleEventWindow {
    QList<QJsonObject> events;
    bool more = false;
    // Where the next page starts (empty when none can be asked for).
    QString nextPageToken;
    // The events start at a page after the first: rows before the first of them were not listed.
    bool resumed = false;
    QDateTime windowStart;
    QDateTime windowEnd;
};

// What the calendar uses of the Google Calendar link; the settings feature's service answers it (bound at the
// library root, so that neither feature includes the other). Each request throws GoogleUnreachableError when
// no answer came.
class GoogleCalendarLink {
public:
    virtual ~GoogleCalendarLink() = default;

    virtual bool isConnected() const = 0;
    virtual QCoro::Task<bool> initializeFromStoredCredentials(QString refreshToken) = 0;
    // The first page, or the page `pageToken` names.
    virtual QCoro::Task<GoogleEventWindow> listEvents(QString pageToken = {}) = 0;
    // The event as Google holds it; throws GoogleEventGoneError when it is gone.
    virtual QCoro::Task<QJsonObject> getEvent(QString eventId) = 0;
    // The new event's id.
    virtual QCoro::Task<QString> insertEvent(QString title, QDateTime start, QDateTime end,
                                             QString description, QString location) = 0;
    // Sends the fields that differ from the event's. Throw GoogleEventGoneError when the event is gone.
    virtual QCoro::Task<void> updateEvent(QString eventId, QString title, QDateTime start, QDateTime end,
                                          QString description, QString location) = 0;
    virtual QCoro::Task<void> deleteEvent(QString eventId) = 0;
};

// The process's link; defined where both features meet.
extern const norv::Provider<std::shared_ptr<GoogleCalendarLink>> googleCalendarLinkProvider;

}  // namespace app
