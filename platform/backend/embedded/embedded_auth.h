#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>

#include "platform/backend/auth_transport.h"

namespace norv::backend {

class EmbeddedTransport;
namespace embedded {
class AuthStore;
}

// Accounts in the embedded backend's SQLite database (tables _auth_*, created on first use). Passwords
// are kept only as argon2id hashes and tokens only as SHA-256 digests. Account mails are written as
// text files to <data folder>/outbox/, their links carrying the one-time PKCE code. Hashing and disk
// work run on the engine's worker thread.
class EmbeddedAuth : public AuthTransport {
public:
    struct Options {
        qint64 expiresInSeconds = 3600;
        bool requireEmailConfirmation = false;
        // argon2id cost; tests lower it to the library minimum to stay fast.
        unsigned long long opsLimit = 2;        // crypto_pwhash_OPSLIMIT_INTERACTIVE
        size_t memLimit = 67108864;             // crypto_pwhash_MEMLIMIT_INTERACTIVE
        qint64 mailIntervalSeconds = 60;        // at most one account mail per address in this time
        qint64 flowStateLifetimeSeconds = 300;  // how long a mailed code can be exchanged
    };

    // Uses defaultOptions().
    EmbeddedAuth(std::shared_ptr<EmbeddedTransport> engine, QString dataFolder);
    EmbeddedAuth(std::shared_ptr<EmbeddedTransport> engine, QString dataFolder, Options options);

    static QString outboxFolder(const QString& dataFolder);

    // The options of an EmbeddedAuth made without explicit ones (as the backend factory makes it). Test
    // programs that start the backend through the factory lower the argon2 cost here: at the interactive
    // cost, hashing took most of their time.
    static Options defaultOptions();
    static void setDefaultOptions(const Options& options);

    QCoro::Task<QJsonObject> signUp(QString email, QString password, QJsonObject data, CodeChallenge pkce,
                                    QString redirectTo) override;
    QCoro::Task<QJsonObject> passwordGrant(QString email, QString password) override;
    QCoro::Task<QJsonObject> pkceGrant(QString authCode, QString codeVerifier) override;
    QCoro::Task<QJsonObject> refreshTokenGrant(QString refreshToken) override;
    QCoro::Task<void> recover(QString email, QString redirectTo, CodeChallenge pkce) override;
    QCoro::Task<QJsonObject> getUser(QString accessToken) override;
    QCoro::Task<QJsonObject> updateUser(QString accessToken, QJsonObject attributes) override;
    QCoro::Task<void> logout(QString accessToken) override;

    // Deletes an account and every session of it (the account deletion function calls this).
    QCoro::Task<void> deleteAccount(QString userId);

private:
    // Runs `body` on the engine's worker in one transaction, with this request's time.
    QCoro::Task<QJsonValue> run(std::function<QJsonValue(embedded::AuthStore&)> body);

    std::shared_ptr<EmbeddedTransport> engine_;
    QString dataFolder_;
    Options options_;
};

}  // namespace norv::backend
