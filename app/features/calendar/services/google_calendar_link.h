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

// Google did not take the request now: no answer came (no connection, a refused or timed-out one, an unknown
// host), or Google answered that it is busy (5xx, 429, a rate limit) or a renewal of the access token met
// either. A change that meets it waits and is tried again.
class GoogleUnreachableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The id chosen for a new event is taken: an earlier try made the event, though its answer was lost.
class GoogleEventExistsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Google refused for good: trying again changes nothing until the user acts.
class GoogleRefusedError : public std::runtime_error {
public:
    enum class Reason {
        NoRight,      // the user may not change the event (403)
        LinkRevoked,  // the refresh token no longer renews the access token
    };
    GoogleRefusedError(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// What renewing the access token from the stored refresh token came to.
enum class GoogleRenewal {
    Connected,
    NotReached,  // no answer, or a passing one: tried again later
    Refused,     // Google refused the refresh token (revoked, expired) or the client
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
    // The same renewal, telling a Google that did not answer from one that refused.
    virtual QCoro::Task<GoogleRenewal> renew(QString refreshToken) = 0;
    // The first page, or the page `pageToken` names.
    virtual QCoro::Task<GoogleEventWindow> listEvents(QString pageToken = {}) = 0;
    // The event as Google holds it; throws GoogleEventGoneError when it is gone.
    virtual QCoro::Task<QJsonObject> getEvent(QString eventId) = 0;
    // Makes the event under the id the app chose (newGoogleEventId), so that a try repeated after a lost
    // answer makes no second event: Google then refuses the id, which throws GoogleEventExistsError.
    virtual QCoro::Task<void> insertEventAs(QString eventId, QString title, QDateTime start, QDateTime end,
                                            QString description, QString location) = 0;
    // Sends the fields that differ from `existing` (the event as getEvent read it), without reading it again.
    virtual QCoro::Task<void> patchEvent(QJsonObject existing, QString title, QDateTime start, QDateTime end,
                                         QString description, QString location) = 0;
    // Deletes the event without reading it first. Throws GoogleEventGoneError when it is gone.
    virtual QCoro::Task<void> removeEvent(QString eventId) = 0;
};

// A new event id: 26 characters of base32hex (0-9, a-v) from a secure random source, as Google takes ids
// chosen by the caller (5 to 1024 such characters).
QString newGoogleEventId();

// The process's link; defined where both features meet.
extern const norv::Provider<std::shared_ptr<GoogleCalendarLink>> googleCalendarLinkProvider;

}  // namespace app
