/*
 * Implements accounts, sessions and mailed links on the embedded database. An operation checks
 * what it can without the database, then passes a lambda to run(), which executes it on the
 * transport's worker with a fresh AuthStore and brings the JSON back to the awaiting caller.
 * Sign-up and recovery can mail a one-time code tied to a PKCE challenge; pkceGrant() trades that
 * code for a session, and refreshTokenGrant() renews the tokens of an existing one. Tokens and
 * codes are stored as digests. Stored times are in milliseconds, except access_expires_at, which
 * is in seconds.
 */
#include "platform/backend/embedded/embedded_auth.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <stdexcept>

#include "platform/async/clock.h"
#include "platform/backend/auth_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/system/owner_only.h"

namespace norv::backend {

using embedded::SqliteConnection;
using embedded::SqliteStatement;
using embedded::SqlParams;

namespace {

constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 72;
constexpr int kTokenBytes = 32;

QString randomToken() {
    // May start uninitialised because randombytes_buf() fills the whole array. The 32 bytes become
    // 43 characters of unpadded URL-safe base64.
    QByteArray bytes(kTokenBytes, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Tokens and codes are looked up by digest, so the database never holds one that could be replayed.
QString digest(const QString& token) {
    // No salt goes in: the same token has to give the same digest each time, or the lookup by
    // equality would not find its row. The result is 64 hexadecimal characters.
    const QByteArray text = token.toUtf8();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.constData()),
                       static_cast<unsigned long long>(text.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

// The PKCE S256 transform: SHA-256 of the verifier in unpadded URL-safe base64. It cannot be
// swapped for digest(), which writes hexadecimal, because the result is compared with a challenge
// that the client computed by this standard.
QString s256(const QString& verifier) {
    const QByteArray text = verifier.toLatin1();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.constData()),
                       static_cast<unsigned long long>(text.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// UTC with milliseconds: 0 gives "1970-01-01T00:00:00.000Z".
QString isoTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

AuthError invalidCredentials() {
    return AuthError(QStringLiteral("Invalid login credentials"), 400, QStringLiteral("invalid_credentials"));
}

// Length is counted in UTF-16 units, not in bytes or visible characters. Sizes 6 to 72 pass; 5 is
// refused as weak with the reason "length", and 73 fails validation with status 400.
void checkPassword(const QString& password) {
    if (password.size() > kMaxPasswordLength)
        throw AuthError(QStringLiteral("Password cannot be longer than 72 characters"), 400,
                        QStringLiteral("validation_failed"));
    if (password.size() < kMinPasswordLength)
        throw AuthError(QStringLiteral("Password should be at least 6 characters."), 422,
                        QStringLiteral("weak_password"), {QStringLiteral("length")});
}

void checkChallenge(const CodeChallenge& pkce) {
    // Refuses a challenge without a method, a method without a challenge, and both missing. For
    // two empty fields the comparison is false, and the second test catches them.
    if (pkce.challenge.isEmpty() != pkce.method.isEmpty() || pkce.challenge.isEmpty())
        throw AuthError(QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"), 400,
                        QStringLiteral("validation_failed"));
    // An s256 challenge has 43 characters, the lower bound. A plain one is the verifier itself and
    // may run to 128.
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z._~0-9-]{43,128}$"));
    if (!allowed.match(pkce.challenge).hasMatch())
        throw AuthError(QStringLiteral("code challenge has to be between 43 and 128 characters"), 400,
                        QStringLiteral("validation_failed"));
    // The method is accepted in either case, so "S256" passes; mail() stores it in lower case.
    const QString method = pkce.method.toLower();
    if (method != QStringLiteral("s256") && method != QStringLiteral("plain"))
        throw AuthError(QStringLiteral("code challenge method not supported"), 400,
                        QStringLiteral("validation_failed"));
}

// Run each time an AuthStore is made, hence IF NOT EXISTS; a column changed here does not alter a
// table that is already there. Sessions and flow states are declared to go with their user, which
// SQLite does only on a connection with foreign keys enabled. Refresh tokens have no such
// reference, so deleteAccount() removes them itself.
const char* kAuthSchema[] = {
    "CREATE TABLE IF NOT EXISTS _auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash "
    "TEXT NOT NULL,"
    " user_metadata TEXT NOT NULL DEFAULT '{}', email_confirmed_at INTEGER, confirmation_sent_at INTEGER,"
    " recovery_sent_at INTEGER, last_mail_at INTEGER, last_sign_in_at INTEGER, created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS _auth_sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
    "_auth_users(id)"
    " ON DELETE CASCADE, access_digest TEXT NOT NULL UNIQUE, access_expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS _auth_refresh_tokens (digest TEXT PRIMARY KEY, session_id TEXT NOT NULL,"
    " revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS _auth_flow_states (code_digest TEXT PRIMARY KEY, user_id TEXT NOT NULL "
    "REFERENCES"
    " _auth_users(id) ON DELETE CASCADE, challenge TEXT NOT NULL, method TEXT NOT NULL, kind TEXT NOT NULL,"
    " created_at INTEGER NOT NULL)",
};

// One _auth_users row in memory. The QVariant times are milliseconds, or null for something that
// has not happened; a null confirmedAt is what keeps passwordGrant() from signing the user in.
// Writing to the table does not update a UserRow already read.
struct UserRow {
    QString id;
    QString email;
    QString passwordHash;
    QJsonObject metadata;
    QVariant confirmedAt, confirmationSentAt, recoverySentAt, lastMailAt, lastSignInAt;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

}  // namespace

namespace embedded {

// The account operations on the worker thread, inside the caller's transaction. `now` is the program's
// clock, read on the caller's thread.
class AuthStore {
public:
    // The connection and the settings are kept by reference, so a store must not outlive the
    // worker call that made it.
    AuthStore(SqliteConnection& connection, const EmbeddedAuth::Options& settings,
              const QString& outboxFolder, qint64 nowMs)
        : db(connection), options(settings), outbox(outboxFolder), now(nowMs) {
        for (const char* statement : kAuthSchema) db.exec(QString::fromLatin1(statement));
    }

    // The column name is pasted into the SQL, so it has to be a fixed name from this code, never
    // input; callers pass "id" or "email". Both are unique in the table, so one step() is enough.
    // The value(n) indices below follow the order of the SELECT list, and the two must be changed
    // together.
    std::optional<UserRow> userWhere(const QString& column, const QString& value) {
        SqlParams params;
        const QString p = params.add(value);
        SqliteStatement row(
            db,
            QStringLiteral("SELECT id, email, password_hash, user_metadata, email_confirmed_at,"
                           " confirmation_sent_at, recovery_sent_at, last_mail_at, last_sign_in_at,"
                           " created_at, updated_at FROM _auth_users WHERE %1 = %2")
                .arg(column, p),
            params);
        if (!row.step()) return std::nullopt;
        UserRow user;
        user.id = row.value(0).toString();
        user.email = row.value(1).toString();
        user.passwordHash = row.value(2).toString();
        // Stored text that is not a JSON object gives empty metadata, not an error.
        user.metadata = QJsonDocument::fromJson(row.value(3).toString().toUtf8()).object();
        user.confirmedAt = row.value(4);
        user.confirmationSentAt = row.value(5);
        user.recoverySentAt = row.value(6);
        user.lastMailAt = row.value(7);
        user.lastSignInAt = row.value(8);
        user.createdAt = row.value(9).toLongLong();
        user.updatedAt = row.value(10).toLongLong();
        return user;
    }

    // Builds the user in the hosted JSON shape. The password hash and last_mail_at are left out,
    // the latter serving just the mail interval.
    QJsonObject userJson(const UserRow& user) {
        QJsonObject json;
        json.insert(QStringLiteral("id"), user.id);
        json.insert(QStringLiteral("aud"), QStringLiteral("authenticated"));
        json.insert(QStringLiteral("role"), QStringLiteral("authenticated"));
        json.insert(QStringLiteral("email"), user.email);
        // A null time leaves its key out altogether, so an unconfirmed account has no
        // email_confirmed_at instead of a null one.
        const auto stamp = [&](const char* key, const QVariant& value) {
            if (!value.isNull()) json.insert(QLatin1String(key), isoTime(value.toLongLong()));
        };
        stamp("email_confirmed_at", user.confirmedAt);
        stamp("confirmed_at", user.confirmedAt);
        stamp("confirmation_sent_at", user.confirmationSentAt);
        stamp("recovery_sent_at", user.recoverySentAt);
        stamp("last_sign_in_at", user.lastSignInAt);
        json.insert(QStringLiteral("phone"), QString());
        QJsonObject app;
        app.insert(QStringLiteral("provider"), QStringLiteral("email"));
        app.insert(QStringLiteral("providers"), QJsonArray{QStringLiteral("email")});
        json.insert(QStringLiteral("app_metadata"), app);
        json.insert(QStringLiteral("user_metadata"), user.metadata);
        QJsonObject identity;
        identity.insert(QStringLiteral("id"), user.id);
        identity.insert(QStringLiteral("user_id"), user.id);
        identity.insert(QStringLiteral("provider"), QStringLiteral("email"));
        json.insert(QStringLiteral("identities"), QJsonArray{identity});
        json.insert(QStringLiteral("created_at"), isoTime(user.createdAt));
        json.insert(QStringLiteral("updated_at"), isoTime(user.updatedAt));
        json.insert(QStringLiteral("is_anonymous"), false);
        return json;
    }

    // The resulting string carries its own salt and cost limits. passwordMatches() therefore needs
    // nothing else, and hashes made under earlier options still verify after opsLimit or memLimit
    // changes.
    QString hashPassword(const QString& password) {
        const QByteArray text = password.toUtf8();
        char hash[crypto_pwhash_STRBYTES];
        // A non-zero result usually means that memLimit bytes could not be allocated.
        if (crypto_pwhash_str(hash, text.constData(), static_cast<unsigned long long>(text.size()),
                              options.opsLimit, options.memLimit) != 0)
            throw std::runtime_error("password hashing ran out of memory");
        return QString::fromLatin1(hash);
    }

    static bool passwordMatches(const UserRow& user, const QString& password) {
        const QByteArray text = password.toUtf8();
        const QByteArray hash = user.passwordHash.toLatin1();
        // Repeats the hashing with the salt and limits read from the stored string; zero means a
        // match.
        return crypto_pwhash_str_verify(hash.constData(), text.constData(),
                                        static_cast<unsigned long long>(text.size())) == 0;
    }

    // As in userWhere(), the column name is pasted into the SQL and has to be a fixed one. Each
    // call also moves updated_at. Callers that answer with the user read the row again afterwards,
    // since their UserRow still has the old value.
    void setColumn(const QString& userId, const QString& column, const QVariant& value) {
        SqlParams params;
        const QString v = params.add(value);
        const QString at = params.add(now);
        const QString id = params.add(userId);
        db.exec(QStringLiteral("UPDATE _auth_users SET %1 = %2, updated_at = %3 WHERE id = %4")
                    .arg(column, v, at, id),
                params);
    }

    // Adds a session row and leaves the user's earlier ones alone, so one account can be signed in
    // from several places at once.
    QJsonObject issueSession(const QString& userId) {
        const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString access = randomToken();
        // Whole seconds, unlike the other stored times: with now at 1700000000500 and a lifetime
        // of 3600, the session expires at 1700003600.
        const qint64 expiresAt = now / 1000 + options.expiresInSeconds;
        SqlParams params;
        const QString id = params.add(sessionId), user = params.add(userId), dig = params.add(digest(access)),
                      exp = params.add(expiresAt);
        db.exec(QStringLiteral("INSERT INTO _auth_sessions (id, user_id, access_digest, access_expires_at) "
                               "VALUES (%1, %2, %3, %4)")
                    .arg(id, user, dig, exp),
                params);
        return sessionJson(sessionId, access, expiresAt, userId);
    }

    // Stores a new refresh token for the session and builds the full answer, for issueSession() as
    // well as refreshTokenGrant(). Both write the session row with the new access digest first.
    // Each call adds another usable refresh token, so it belongs once in an operation. The user
    // must exist, because the row looked up below is dereferenced.
    QJsonObject sessionJson(const QString& sessionId, const QString& access, qint64 expiresAt,
                            const QString& userId) {
        const QString refresh = randomToken();
        SqlParams params;
        const QString dig = params.add(digest(refresh)), id = params.add(sessionId), at = params.add(now);
        db.exec(QStringLiteral(
                    "INSERT INTO _auth_refresh_tokens (digest, session_id, created_at) VALUES (%1, %2, %3)")
                    .arg(dig, id, at),
                params);
        QJsonObject session;
        session.insert(QStringLiteral("access_token"), access);
        session.insert(QStringLiteral("token_type"), QStringLiteral("bearer"));
        session.insert(QStringLiteral("expires_in"), options.expiresInSeconds);
        session.insert(QStringLiteral("expires_at"), expiresAt);
        session.insert(QStringLiteral("refresh_token"), refresh);
        session.insert(QStringLiteral("user"), userJson(*userWhere(QStringLiteral("id"), userId)));
        return session;
    }

    // The time is written first, so that the user JSON inside the new session already shows this
    // sign-in.
    QJsonObject signIn(const QString& userId) {
        setColumn(userId, QStringLiteral("last_sign_in_at"), now);
        return issueSession(userId);
    }

    // Writes an account mail to the outbox; its link is `redirectTo` with the one-time code appended.
    void mail(const UserRow& user, const QString& kind, const CodeChallenge& pkce,
              const QString& redirectTo) {
        // One interval covers both kinds of mail, since last_mail_at does not record the kind: a
        // recovery request soon after a confirmation mail is refused as well. An account that has
        // had no mail yet passes at once.
        if (!user.lastMailAt.isNull()) {
            // With an interval of 60 seconds and a last mail 12.4 seconds ago, waitMs is 47600 and
            // the message says 48 seconds. Rounding down would name a moment at which the request
            // is still refused.
            const qint64 waitMs = user.lastMailAt.toLongLong() + options.mailIntervalSeconds * 1000 - now;
            if (waitMs > 0)
                throw AuthError(
                    QStringLiteral("For security purposes, you can only request this after %1 seconds.")
                        .arg((waitMs + 999) / 1000),
                    429, QStringLiteral("over_email_send_rate_limit"));
        }
        const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SqlParams params;
        // The table gets the digest; the code itself leaves in the link. The method is lower-cased
        // because pkceGrant() compares it with "plain" exactly.
        const QString dig = params.add(digest(code)), owner = params.add(user.id),
                      ch = params.add(pkce.challenge), m = params.add(pkce.method.toLower()),
                      k = params.add(kind), at = params.add(now);
        db.exec(
            QStringLiteral(
                "INSERT INTO _auth_flow_states (code_digest, user_id, challenge, method, kind, created_at)"
                " VALUES (%1, %2, %3, %4, %5, %6)")
                .arg(dig, owner, ch, m, k, at),
            params);
        // The database statements come before the file, so that one that throws leaves no mail
        // behind.
        setColumn(user.id, QStringLiteral("last_mail_at"), now);
        setColumn(user.id,
                  kind == QStringLiteral("recovery") ? QStringLiteral("recovery_sent_at")
                                                     : QStringLiteral("confirmation_sent_at"),
                  now);

        QUrl link(redirectTo);
        QUrlQuery query(link);
        query.addQueryItem(QStringLiteral("code"), code);
        link.setQuery(query);
        const QString subject = kind == QStringLiteral("recovery") ? QStringLiteral("Reset Your Password")
                                                                   : QStringLiteral("Confirm Your Signup");
        owner_only::makeFolder(outbox);
        // The time in front lets the mails sort by age, and the random part keeps two mails of the
        // same millisecond apart.
        QFile file(QDir(outbox).filePath(
            QStringLiteral("%1-%2.eml").arg(now).arg(QUuid::createUuid().toString(QUuid::Id128))));
        // The four texts go in with a single arg() call. Chained calls would scan the text already
        // inserted, and an encoded link can hold sequences such as %20 that look like place
        // markers.
        const QString text = QStringLiteral("To: %1\nSubject: %2\nDate: %3\n\n%4\n")
                                 .arg(user.email, subject, isoTime(now), link.toString(QUrl::FullyEncoded));
        if (!owner_only::open(file, QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write the account mail to the outbox");
    }

    // The session and user an access token belongs to.
    std::pair<QString, UserRow> bearer(const QString& accessToken) {
        // A missing token is answered with 401, one that matches nothing or has expired with 403.
        if (accessToken.isEmpty())
            throw AuthError(QStringLiteral("This endpoint requires a valid Bearer token"), 401,
                            QStringLiteral("no_authorization"));
        SqlParams params;
        const QString dig = params.add(digest(accessToken));
        SqliteStatement row(
            db,
            QStringLiteral(
                "SELECT id, user_id, access_expires_at FROM _auth_sessions WHERE access_digest = %1")
                .arg(dig),
            params);
        // The previous access token of a refreshed session ends here too, because
        // refreshTokenGrant() overwrites its digest, and so does the token of a session that
        // logout() deleted.
        if (!row.step())
            throw AuthError(QStringLiteral("Session from session_id claim in JWT does not exist"), 403,
                            QStringLiteral("session_not_found"));
        // Both sides are in seconds, and the expiry second itself already counts as expired.
        if (row.value(2).toLongLong() <= now / 1000)
            throw AuthError(QStringLiteral("invalid JWT: unable to parse or verify signature, token has "
                                           "invalid claims: token is expired"),
                            403, QStringLiteral("bad_jwt"));
        const QString sessionId = row.value(0).toString();
        auto user = userWhere(QStringLiteral("id"), row.value(1).toString());
        if (!user)
            throw AuthError(QStringLiteral("User from sub claim in JWT does not exist"), 403,
                            QStringLiteral("user_not_found"));
        return {sessionId, *user};
    }

    // Borrowed, like options below: run() keeps both alive while the body executes.
    SqliteConnection& db;
    const EmbeddedAuth::Options& options;
    QString outbox;
    // Milliseconds since the epoch, fixed for the whole operation, so that all times one call
    // writes agree. Divide by 1000 before comparing with access_expires_at.
    qint64 now;
};

}  // namespace embedded

namespace {

QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

void checkEmail(const QString& email) {
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!shape.match(email).hasMatch())
        throw AuthError(QStringLiteral("Unable to validate email address: invalid format"), 400,
                        QStringLiteral("email_address_invalid"));
}

EmbeddedAuth::Options& defaultAuthOptions() {
    static EmbeddedAuth::Options options;
    return options;
}

}  // namespace

EmbeddedAuth::Options EmbeddedAuth::defaultOptions() {
    return defaultAuthOptions();
}

// Affects instances built afterwards; existing ones keep the copy they took in their constructor.
void EmbeddedAuth::setDefaultOptions(const Options& options) {
    defaultAuthOptions() = options;
}

EmbeddedAuth::EmbeddedAuth(std::shared_ptr<EmbeddedTransport> engine, QString dataFolder)
    : EmbeddedAuth(std::move(engine), std::move(dataFolder), defaultOptions()) {}

EmbeddedAuth::EmbeddedAuth(std::shared_ptr<EmbeddedTransport> engine, QString dataFolder, Options options)
    : engine_(std::move(engine)), dataFolder_(std::move(dataFolder)), options_(options) {
    // Has to come before the random and hashing calls. A repeated call returns 1, which is no
    // failure, so each instance may make it.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

QString EmbeddedAuth::outboxFolder(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("outbox"));
}

// The common path of the operations. The lambda owns copies of the options, the outbox path and
// the time, so the worker does not reach into this object from another thread. The store is built
// inside the call, because it refers to that call's connection and to the lambda's options.
QCoro::Task<QJsonValue> EmbeddedAuth::run(std::function<QJsonValue(embedded::AuthStore&)> body) {
    auto task =
        engine_->runOnWorker([body = std::move(body), options = options_, outbox = outboxFolder(dataFolder_),
                              now = norv::clock().now().toMSecsSinceEpoch()](SqliteConnection& db) {
            embedded::AuthStore store(db, options, outbox, now);
            return body(store);
        });
    co_return co_await task;
}

// The outcome depends on the address and on requireEmailConfirmation. A known address is refused
// when no confirmation is required, gets another mail while unconfirmed, and gets a made-up user
// once confirmed. A new address gets a row, then either a session or a confirmation mail.
QCoro::Task<QJsonObject> EmbeddedAuth::signUp(QString email, QString password, QJsonObject data,
                                              CodeChallenge pkce, QString redirectTo) {
    email = normalizedEmail(email);
    checkEmail(email);
    checkPassword(password);
    // A local copy, so that the [=] lambda below captures the value and not this.
    const bool confirm = options_.requireEmailConfirmation;
    // Without confirmation no link is mailed and the session comes back directly, so there is no
    // challenge to check.
    if (confirm) checkChallenge(pkce);
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        if (auto existing = store.userWhere(QStringLiteral("email"), email)) {
            if (!confirm)
                throw AuthError(QStringLiteral("User already registered"), 422,
                                QStringLiteral("user_already_exists"));
            // The account keeps the password and metadata of its first sign-up; the new challenge
            // goes into the new mail. The user is read again for the answer because mail() has
            // changed confirmation_sent_at.
            if (existing->confirmedAt.isNull()) {
                store.mail(*existing, QStringLiteral("signup"), pkce, redirectTo);
                return store.userJson(*store.userWhere(QStringLiteral("id"), existing->id));
            }
            // Confirmed already: an obfuscated user, so that sign-up cannot probe for accounts.
            UserRow decoy = *existing;
            // Nothing is stored or mailed in this case: the random id matches no row, and the
            // metadata is what the caller just sent.
            decoy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            decoy.metadata = data;
            QJsonObject json = store.userJson(decoy);
            json.insert(QStringLiteral("identities"), QJsonArray());
            return json;
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        SqlParams params;
        const QString pId = params.add(id), pEmail = params.add(email),
                      pHash = params.add(store.hashPassword(password)),
                      pData =
                          params.add(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))),
                      pNow = params.add(store.now),
                      pConfirmed = params.add(confirm ? QVariant() : QVariant(store.now));
        // Place marker 6 is used twice, so created_at and updated_at start out equal.
        // email_confirmed_at stays null while a confirmation is awaited and is set to now
        // otherwise.
        store.db.exec(
            QStringLiteral(
                "INSERT INTO _auth_users (id, email, password_hash, user_metadata, email_confirmed_at,"
                " created_at, updated_at) VALUES (%1, %2, %3, %4, %5, %6, %6)")
                .arg(pId, pEmail, pHash, pData, pConfirmed, pNow),
            params);
        if (!confirm) return store.signIn(id);
        // The row has to exist before this call, because the flow state that mail() stores refers
        // to the user.
        store.mail(*store.userWhere(QStringLiteral("id"), id), QStringLiteral("signup"), pkce, redirectTo);
        return store.userJson(*store.userWhere(QStringLiteral("id"), id));
    });
    co_return (co_await task).toObject();
}

QCoro::Task<QJsonObject> EmbeddedAuth::passwordGrant(QString email, QString password) {
    email = normalizedEmail(email);
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        auto user = store.userWhere(QStringLiteral("email"), email);
        // An unknown address and a wrong password give the same error. The confirmation test comes
        // after it, so "Email not confirmed" is told just to a caller who gave the right password.
        if (!user || !embedded::AuthStore::passwordMatches(*user, password)) throw invalidCredentials();
        if (user->confirmedAt.isNull())
            throw AuthError(QStringLiteral("Email not confirmed"), 400,
                            QStringLiteral("email_not_confirmed"));
        return store.signIn(user->id);
    });
    co_return (co_await task).toObject();
}

// Trades a mailed code and the verifier behind its challenge for a session. The code says which
// account, and the verifier shows that the request comes from the client that asked for the mail.
QCoro::Task<QJsonObject> EmbeddedAuth::pkceGrant(QString authCode, QString codeVerifier) {
    if (authCode.isEmpty() || codeVerifier.isEmpty())
        throw AuthError(
            QStringLiteral("invalid request: both auth code and code verifier should be non-empty"), 400,
            QStringLiteral("validation_failed"));
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        SqlParams params;
        const QString dig = params.add(digest(authCode));
        SqliteStatement flow(
            store.db,
            QStringLiteral("SELECT user_id, challenge, method, created_at FROM _auth_flow_states"
                           " WHERE code_digest = %1")
                .arg(dig),
            params);
        // A code that was already used ends here as well, since its row is deleted on success.
        if (!flow.step())
            throw AuthError(QStringLiteral("invalid flow state, no valid flow state found"), 404,
                            QStringLiteral("flow_state_not_found"));
        // The columns are copied out now because the row is deleted further down.
        const QString userId = flow.value(0).toString();
        const QString challenge = flow.value(1).toString();
        const QString method = flow.value(2).toString();
        const qint64 createdAt = flow.value(3).toLongLong();
        // With a lifetime of 300 seconds, a code made at 1000000 is accepted up to and including
        // 1300000 and refused from 1300001 on.
        if (createdAt + store.options.flowStateLifetimeSeconds * 1000 < store.now)
            throw AuthError(QStringLiteral("invalid flow state, flow state has expired"), 422,
                            QStringLiteral("flow_state_expired"));
        // A plain challenge is the verifier itself; otherwise the verifier has to go through the
        // same transform as the client's before the two can be compared.
        const QString expected = method == QStringLiteral("plain") ? codeVerifier : s256(codeVerifier);
        if (expected != challenge)
            throw AuthError(QStringLiteral("code challenge does not match previously saved code verifier"),
                            400, QStringLiteral("bad_code_verifier"));
        store.db.exec(QStringLiteral("DELETE FROM _auth_flow_states WHERE code_digest = %1").arg(dig),
                      params);  // one use only
        // Following the mailed link proves the address, for recovery mails too.
        const auto user = store.userWhere(QStringLiteral("id"), userId);
        // Set just when still null, so that a later recovery does not move the time of the first
        // confirmation.
        if (user->confirmedAt.isNull())
            store.setColumn(userId, QStringLiteral("email_confirmed_at"), store.now);
        return store.signIn(userId);
    });
    co_return (co_await task).toObject();
}

// Renews both tokens while the session keeps its id: the given refresh token is marked as used,
// the access digest is replaced, and sessionJson() adds the next refresh token.
QCoro::Task<QJsonObject> EmbeddedAuth::refreshTokenGrant(QString refreshToken) {
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        SqlParams params;
        const QString dig = params.add(digest(refreshToken));
        SqliteStatement token(
            store.db,
            QStringLiteral("SELECT session_id, revoked FROM _auth_refresh_tokens WHERE digest = %1").arg(dig),
            params);
        if (!token.step())
            throw AuthError(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"), 400,
                            QStringLiteral("refresh_token_not_found"));
        const QString sessionId = token.value(0).toString();
        // Used tokens stay in the table with revoked set; if they were deleted, a second use could
        // not be told from an unknown token.
        if (token.value(1).toInt())
            throw AuthError(QStringLiteral("Invalid Refresh Token: Already Used"), 400,
                            QStringLiteral("refresh_token_already_used"));
        SqlParams sessionParams;
        const QString sid = sessionParams.add(sessionId);
        const QString userId =
            store.db
                .scalar(QStringLiteral("SELECT user_id FROM _auth_sessions WHERE id = %1").arg(sid),
                        sessionParams)
                .toString();
        // Reached after logout(), which deletes the session row but leaves its refresh tokens in
        // place.
        if (userId.isEmpty())
            throw AuthError(QStringLiteral("Invalid Refresh Token: No Valid Session Found"), 400,
                            QStringLiteral("session_not_found"));
        store.db.exec(
            QStringLiteral("UPDATE _auth_refresh_tokens SET revoked = 1 WHERE digest = %1").arg(dig), params);
        const QString access = randomToken();
        const qint64 expiresAt = store.now / 1000 + store.options.expiresInSeconds;
        SqlParams update;
        const QString pDig = update.add(digest(access)), pExp = update.add(expiresAt),
                      pId = update.add(sessionId);
        // Replacing the digest ends the old access token at once, even if it had time left.
        store.db.exec(
            QStringLiteral(
                "UPDATE _auth_sessions SET access_digest = %1, access_expires_at = %2 WHERE id = %3")
                .arg(pDig, pExp, pId),
            update);
        return store.sessionJson(sessionId, access, expiresAt, userId);
    });
    co_return (co_await task).toObject();
}

QCoro::Task<void> EmbeddedAuth::recover(QString email, QString redirectTo, CodeChallenge pkce) {
    email = normalizedEmail(email);
    checkEmail(email);
    // Not conditional as in signUp(): a recovery mail carries a code whatever
    // requireEmailConfirmation says.
    checkChallenge(pkce);
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        if (auto user = store.userWhere(QStringLiteral("email"), email))
            store.mail(*user, QStringLiteral("recovery"), pkce, redirectTo);
        return QJsonValue();
    });
    co_await task;
}

QCoro::Task<QJsonObject> EmbeddedAuth::getUser(QString accessToken) {
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        // The user is read from the table at each call, so the answer includes changes made after
        // the token was issued.
        return store.userJson(store.bearer(accessToken).second);
    });
    co_return (co_await task).toObject();
}

// Format checks run before the worker is involved; those that need stored data, such as an address
// in use, run inside the lambda. A password or email that is missing or not a string is ignored,
// as is data that is not an object.
QCoro::Task<QJsonObject> EmbeddedAuth::updateUser(QString accessToken, QJsonObject attributes) {
    const QJsonValue password = attributes.value(QStringLiteral("password"));
    if (password.isString()) checkPassword(password.toString());
    const QJsonValue email = attributes.value(QStringLiteral("email"));
    if (email.isString()) checkEmail(normalizedEmail(email.toString()));
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        UserRow user = store.bearer(accessToken).second;
        if (password.isString()) {
            // The new password is verified against the stored hash. Comparing two hashes would not
            // work, because each has its own random salt and differs even for equal passwords.
            if (embedded::AuthStore::passwordMatches(user, password.toString()))
                throw AuthError(QStringLiteral("New password should be different from the old password."),
                                422, QStringLiteral("same_password"));
            store.setColumn(user.id, QStringLiteral("password_hash"),
                            store.hashPassword(password.toString()));
        }
        if (email.isString()) {
            const QString address = normalizedEmail(email.toString());
            auto holder = store.userWhere(QStringLiteral("email"), address);
            // The id comparison lets users submit the address they already have. An address held
            // by someone else gets this answer before the UPDATE could run into the UNIQUE column.
            if (holder && holder->id != user.id)
                throw AuthError(QStringLiteral("A user with this email address has already been registered"),
                                422, QStringLiteral("email_exists"));
            store.setColumn(user.id, QStringLiteral("email"), address);
        }
        const QJsonObject data = attributes.value(QStringLiteral("data")).toObject();
        if (!data.isEmpty()) {
            // Merged at the top level: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}. A nested
            // object is replaced as a whole, and a null is stored as null, so it does not remove
            // the key.
            QJsonObject merged = user.metadata;
            for (auto it = data.begin(); it != data.end(); ++it) merged.insert(it.key(), it.value());
            store.setColumn(user.id, QStringLiteral("user_metadata"),
                            QString::fromUtf8(QJsonDocument(merged).toJson(QJsonDocument::Compact)));
        }
        // Read again, because the writes above changed the row and not the local user.
        return store.userJson(*store.userWhere(QStringLiteral("id"), user.id));
    });
    co_return (co_await task).toObject();
}

QCoro::Task<void> EmbeddedAuth::logout(QString accessToken) {
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        // bearer() refuses expired tokens too, so a session past its access time has to be
        // refreshed before it can be ended here.
        const QString sessionId = store.bearer(accessToken).first;
        SqlParams params;
        const QString id = params.add(sessionId);
        store.db.exec(QStringLiteral("DELETE FROM _auth_sessions WHERE id = %1").arg(id), params);
        return QJsonValue();
    });
    co_await task;
}

// Removes the account with everything that signs it in: sessions, refresh tokens and pending links.
QCoro::Task<void> EmbeddedAuth::deleteAccount(QString userId) {
    // Takes a user id and no token, so the caller must already have established whose account it
    // is.
    auto task = run([=](embedded::AuthStore& store) -> QJsonValue {
        SqlParams params;
        const QString id = params.add(userId);
        // This has to come first: the tokens are found through the user's sessions, and those go
        // with the user in the next statement.
        store.db.exec(QStringLiteral("DELETE FROM _auth_refresh_tokens WHERE session_id IN"
                                     " (SELECT id FROM _auth_sessions WHERE user_id = %1)")
                          .arg(id),
                      params);
        // Sessions and pending links follow through their ON DELETE CASCADE references. An id
        // without a row deletes nothing and raises no error here.
        store.db.exec(QStringLiteral("DELETE FROM _auth_users WHERE id = %1").arg(id), params);
        return QJsonValue();
    });
    co_await task;
}

}  // namespace norv::backend
