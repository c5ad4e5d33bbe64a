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

// The events of "primary" in the listed window, and whether Google left a further page unread.
struct GoogleEventWindow {
    QList<QJsonObject> events;
    bool more = false;
    QDateTime windowStart;
    QDateTime windowEnd;
};

// What the calendar uses of the Google Calendar link; the settings feature's service answers it (bound at the
// library root, so that neither feature includes the other).
class GoogleCalendarLink {
public:
    virtual ~GoogleCalendarLink() = default;

    virtual bool isConnected() const = 0;
    virtual QCoro::Task<bool> initializeFromStoredCredentials(QString refreshToken) = 0;
    virtual QCoro::Task<GoogleEventWindow> listEvents() = 0;
    // The new event's id.
    virtual QCoro::Task<QString> insertEvent(QString title, QDateTime start, QDateTime end,
                                             QString description, QString location) = 0;
    // Throw GoogleEventGoneError when the event is gone.
    virtual QCoro::Task<void> updateEvent(QString eventId, QString title, QDateTime start, QDateTime end,
                                          QString description, QString location) = 0;
    virtual QCoro::Task<void> deleteEvent(QString eventId) = 0;
};

// The process's link; defined where both features meet.
extern const norv::Provider<std::shared_ptr<GoogleCalendarLink>> googleCalendarLinkProvider;

}  // namespace app
