#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/settings/service/google_calendar_api.h"
#include "platform/net/loopback_redirect_server.h"
#include "platform/state/state.h"
#include "platform/system/secure_storage.h"

namespace app {

// Where Google is reached; each can be changed in the environment file (tests point them at a fake).
struct GoogleEndpoints {
    QUrl authorizationUrl{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl tokenUrl{QStringLiteral("https://oauth2.googleapis.com/token")};
    // The Calendar service lies under "calendar/v3/" of it.
    QUrl apiBaseUrl{QStringLiteral("https://www.googleapis.com/")};
    QUrl revokeUrl{QStringLiteral("https://oauth2.googleapis.com/revoke")};

    // The defaults above, replaced by GOOGLE_OAUTH_AUTH_URL, GOOGLE_OAUTH_TOKEN_URL,
    // GOOGLE_CALENDAR_API_URL and GOOGLE_OAUTH_REVOKE_URL where the environment file names them.
    static GoogleEndpoints fromEnv();
};

// One listing of the events of "primary": the window asked for, and whether Google had more events in it than
// the first page holds.
struct GoogleEventListing {
    QList<QJsonObject> events;
    bool more = false;
    // Where the next page starts; empty when Google named none (also when `more` says a page was cut).
    QString nextPageToken;
    QDateTime windowStart;
    QDateTime windowEnd;
};

// The link with the user's primary Google calendar: OAuth 2.0 sign-in in the system browser (authorization
// code with PKCE, redirect to a one-shot listener on 127.0.0.1), tokens in the secure store, and the events
// of the calendar "primary". Connected exactly while it holds a Calendar client. A Calendar request refused
// for its expired access token (401) is repeated once after renewing the token with the refresh token the
// link was made with.
class GoogleCalendarService {
public:
    static constexpr char kAccessTokenKey[] = "access_token";
    static constexpr char kRefreshTokenKey[] = "refresh_token";
    static constexpr char kExpiresInKey[] = "expires_in";
    static constexpr char kClientSecretFunction[] = "get-google-client-secret";
    static constexpr char kCalendarScopes[] =
        "https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/calendar.events";
    static constexpr char kSuccessPage[] = "Authentication successful! You can close this window.";
    static constexpr char kFailurePage[] = "Authentication failed. You can close this window.";
    // How long a sign-in waits for the browser's redirect before giving up.
    static constexpr std::chrono::milliseconds kSignInTimeout{std::chrono::minutes(5)};

    // The secure store is reached through `messenger`; the system browser through UrlLauncherService.
    explicit GoogleCalendarService(norv::BinaryMessenger* messenger = &norv::defaultMessenger());
    GoogleCalendarService(const GoogleCalendarService&) = delete;
    GoogleCalendarService& operator=(const GoogleCalendarService&) = delete;

    // True once connected; false after any failure (logged), leaving an earlier connection in place. A
    // failure the user can act on is told by signInProblem().
    QCoro::Task<bool> signInWithGoogle();
    // Ends a sign-in that waits for the browser; it then answers false.
    void cancelSignIn();
    bool signingIn() const { return !signInServer_.isNull(); }
    // What ended the last sign-in, in words for the user (none after a success or an unexplained failure).
    std::optional<QString> signInProblem() const { return signInProblem_; }
    // Whether the last sign-in ended by cancelSignIn().
    bool signInCancelled() const { return signInCancelled_; }
    // The stored refresh token, or none. A keyring failure throws GoogleCalendarError in the user's words
    // (the keyring's own go to the console).
    QCoro::Task<std::optional<QString>> getRefreshToken();
    // Disconnects and deletes the three stored token entries (the tokens stay valid at Google). Every entry
    // is tried; when the keyring refuses some, throws GoogleCalendarError naming them in the user's words.
    QCoro::Task<void> signOut();
    // Revokes `token` (an access or a refresh token) at Google's revocation address, which ends the grant
    // behind it; a token Google no longer knows counts as revoked. Throws GoogleCalendarError when Google
    // refuses, norv::HttpError when no answer came.
    QCoro::Task<void> revokeToken(QString token);
    // Renews the access token from `refreshToken` and connects; false after any failure (logged). A keyring
    // that refuses the renewed token is said on the console: the token is used for this run all the same.
    QCoro::Task<bool> initializeFromStoredCredentials(QString refreshToken);
    // What the last renewal came to: a failure without an answer, or with one that says to try later (5xx,
    // 429, the client secret not to be had), is passing; a refusal of the token or the client is not.
    enum class Renewal { Connected, NotReached, Refused };
    Renewal lastRenewal() const { return lastRenewal_; }

    bool isConnected() const { return calendar_ != nullptr; }

    // Events of "primary" from 60 days ago to 180 days ahead, single occurrences ordered by start, at most
    // kPageSize. Throws GoogleCalendarError("Not connected to Google Calendar") when not connected; API and
    // network failures are logged and passed on.
    QCoro::Task<QList<QJsonObject>> listEvents();
    // One page of the same listing (the first without `pageToken`), with its window and whether a further
    // page was left unread. A page never holds more than kPageSize events: the rest of a longer one counts as
    // unread.
    QCoro::Task<GoogleEventListing> listEventWindow(QString pageToken = {});
    static constexpr int kPageSize = 1000;
    // The event as Google holds it.
    QCoro::Task<QJsonObject> getEvent(QString eventId);
    // The new event's id.
    QCoro::Task<QString> insertEvent(QString title, QDateTime start, QDateTime end, QString description,
                                     QString location);
    // Sends those of the five fields that differ from the event's (a patch): attendees, reminders, the
    // meeting link, the colour and the event's time zone stay.
    QCoro::Task<void> updateEvent(QString eventId, QString title, QDateTime start, QDateTime end,
                                  QString description, QString location);
    QCoro::Task<void> deleteEvent(QString eventId);
    // The event under an id the caller chose; Google answers 409 when the id is taken.
    QCoro::Task<void> insertEventAs(QString eventId, QString title, QDateTime start, QDateTime end,
                                    QString description, QString location);
    // updateEvent against the event as read already (no second read).
    QCoro::Task<void> patchEventFrom(QJsonObject existing, QString title, QDateTime start, QDateTime end,
                                     QString description, QString location);
    // deleteEvent without the read before it.
    QCoro::Task<void> removeEvent(QString eventId);

    // PKCE (RFC 7636): 128 base64url characters from a secure random source, and its S256 challenge.
    static QString generateCodeVerifier();
    static QString generateCodeChallenge(const QString& verifier);
    // The event body written by insertEvent: times in UTC with time zone "UTC".
    static QJsonObject eventBody(const QString& title, const QDateTime& start, const QDateTime& end,
                                 const QString& description, const QString& location);
    // The fields of `event` (as eventBody builds it) that differ from `existing`; a time keeps the existing
    // event's time zone.
    static QJsonObject changedFields(const QJsonObject& existing, const QJsonObject& event);

private:
    QCoro::Task<bool> signIn();
    QCoro::Task<std::optional<QString>> _getGoogleClientSecret();
    QString clientId();
    const GoogleEndpoints& endpoints();
    void connect(const QString& accessToken);
    // The Calendar client; a request holds it until it ends, also when the link is replaced meanwhile.
    std::shared_ptr<GoogleCalendarApi> calendar();
    // `call` against the Calendar client; after a 401, once more after renewing the access token.
    template <typename T>
    QCoro::Task<T> authorized(std::function<QCoro::Task<T>(GoogleCalendarApi&)> call);
    // Renews the access token from the refresh token of the connection; false when that fails.
    QCoro::Task<bool> renewAccessToken();

    norv::SecureStorage storage_;
    std::optional<QString> clientId_;
    std::optional<GoogleEndpoints> endpoints_;
    std::shared_ptr<GoogleCalendarApi> calendar_;
    QPointer<norv::LoopbackRedirectServer> signInServer_;
    std::optional<QString> signInProblem_;
    bool signInCancelled_ = false;
    // The refresh token the connection was made with (never printed).
    std::optional<QString> refreshToken_;
    Renewal lastRenewal_ = Renewal::Refused;
};

// The process's one link, shared by the settings screen, the calendar screen and its commands.
extern const norv::Provider<std::shared_ptr<GoogleCalendarService>> googleCalendarServiceProvider;

}  // namespace app
