#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

namespace norv::backend {

// A PKCE code challenge as sent with requests that lead to a mailed link; empty when none is sent.
struct CodeChallenge {
    QString challenge;
    QString method;  // "s256" or "plain"
};

// The wire-level operations of the authentication service, answered in the hosted JSON shapes:
// a session is {access_token, token_type, expires_in, expires_at, refresh_token, user}, a user is
// {id, aud, role, email, email_confirmed_at, user_metadata, identities, created_at, ...}.
// Failures are thrown as AuthError. Results arrive on the caller's event loop.
class AuthTransport {
public:
    virtual ~AuthTransport() = default;

    // A session when the address needs no confirmation, else a user (a confirmation mail is sent).
    virtual QCoro::Task<QJsonObject> signUp(QString email, QString password, QJsonObject data,
                                            CodeChallenge pkce, QString redirectTo) = 0;
    virtual QCoro::Task<QJsonObject> passwordGrant(QString email, QString password) = 0;
    virtual QCoro::Task<QJsonObject> pkceGrant(QString authCode, QString codeVerifier) = 0;
    // The session with a new refresh token; the one given is used up.
    virtual QCoro::Task<QJsonObject> refreshTokenGrant(QString refreshToken) = 0;
    // Succeeds for unknown addresses too, so that accounts cannot be probed.
    virtual QCoro::Task<void> recover(QString email, QString redirectTo, CodeChallenge pkce) = 0;
    virtual QCoro::Task<QJsonObject> getUser(QString accessToken) = 0;
    // Any of "password", "email", "data" (merged into the user metadata); gives the user.
    virtual QCoro::Task<QJsonObject> updateUser(QString accessToken, QJsonObject attributes) = 0;
    // Ends the session the token belongs to; its refresh tokens stop working.
    virtual QCoro::Task<void> logout(QString accessToken) = 0;
};

}  // namespace norv::backend
