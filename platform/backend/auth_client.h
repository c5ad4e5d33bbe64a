#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "platform/async/timer.h"
#include "platform/backend/auth_transport.h"
#include "platform/backend/session_storage.h"
#include "platform/backend/transport.h"
#include "platform/state/stream.h"

namespace norv::backend {

// A signed-in session in the hosted token response's shape.
struct Session {
    QString accessToken;
    QString tokenType;
    QString refreshToken;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;  // Unix seconds
    QJsonObject user;

    // Empty unless the object carries access_token, refresh_token and expires_in.
    static std::optional<Session> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString userId() const { return user.value(QStringLiteral("id")).toString(); }
};

enum class AuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };

QString authEventName(AuthEvent event);  // "INITIAL_SESSION", "SIGNED_IN", ...

struct AuthState {
    AuthEvent event;
    std::optional<Session> session;
};

// What sign-up, sign-in and code exchange answer: a session, or (confirmation pending) just the user.
struct AuthResponse {
    std::optional<Session> session;
    std::optional<QJsonObject> user;
};

// The application's authentication client: PKCE flow, the session persisted in a SessionStorage,
// automatic refresh before expiry, and the signed-in user handed to the table transport so that its row
// rules see it. Use from one thread; keep it alive while its calls run.
class AuthClient {
public:
    struct Options {
        QString storageKey = QStringLiteral("sb-auth-token");
        bool autoRefreshToken = true;
    };

    // `tables` (may be null) is told the signed-in user on every session change.
    AuthClient(std::shared_ptr<AuthTransport> auth, std::shared_ptr<SessionStorage> storage,
               std::shared_ptr<Transport> tables = {});
    AuthClient(std::shared_ptr<AuthTransport> auth, std::shared_ptr<SessionStorage> storage,
               std::shared_ptr<Transport> tables, Options options);
    ~AuthClient();
    AuthClient(const AuthClient&) = delete;
    AuthClient& operator=(const AuthClient&) = delete;

    // Restores the stored session, refreshing it when it has expired or is about to, and emits
    // initialSession with it (or with none).
    QCoro::Task<void> initialize();

    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {},
                                     QString emailRedirectTo = {});
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    // Forgets the local session whatever the service answers.
    QCoro::Task<void> signOut();
    QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo = {});
    // With the verifier kept from the request that mailed the code; a recovery code emits passwordRecovery.
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString authCode);
    // Any of "password", "email", "data"; emits userUpdated.
    QCoro::Task<QJsonObject> updateUser(QJsonObject attributes);
    // Uses the refresh token now; emits tokenRefreshed.
    QCoro::Task<Session> refreshSession();

    // Whether `url` is an authentication link: it carries a `code`, or an `error_description`.
    static bool isAuthLink(const QUrl& url);
    // Handles an authentication link: exchanges its code, or throws the error it carries.
    QCoro::Task<AuthResponse> getSessionFromUrl(QUrl url);

    std::optional<Session> currentSession() const { return session_; }
    std::optional<QJsonObject> currentUser() const;

    // Each stream hands its first listener the latest event at once, then every later event.
    Stream<AuthState> onAuthStateChange() const;

    // A session is refreshed this long before it expires.
    static constexpr qint64 kRefreshMarginSeconds = 90;
    // A failed automatic refresh is tried again after this long.
    static constexpr qint64 kRetrySeconds = 30;

private:
    QCoro::Task<void> setSession(std::optional<Session> session);
    QCoro::Task<AuthResponse> adoptSession(QJsonObject body, AuthEvent event);
    void emitEvent(AuthEvent event);
    void scheduleRefresh(std::chrono::milliseconds delay);
    QCoro::Task<void> refreshInBackground();
    QCoro::Task<CodeChallenge> newChallenge(bool recovery);
    QString verifierKey() const { return options_.storageKey + QStringLiteral("-code-verifier"); }

    std::shared_ptr<AuthTransport> auth_;
    std::shared_ptr<SessionStorage> storage_;
    std::shared_ptr<Transport> tables_;
    Options options_;
    std::optional<Session> session_;
    StreamController<AuthState> events_;
    std::shared_ptr<std::optional<AuthState>> latest_ = std::make_shared<std::optional<AuthState>>();
    Timer refreshTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norv::backend
