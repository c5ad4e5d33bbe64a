/*
 * Translates account operations into JSON requests to the hosted authentication service and its
 * failures into AuthError. Each operation builds its body and query and goes through call(), which
 * adds the headers, sends, and checks the status. Sign-up, the token grants and recovery use the
 * project key as bearer, while reading or changing the user and logging out need the user's own
 * token. The object keeps no session: tokens come in as arguments and go out in the returned JSON.
 */
#include "platform/backend/http/http_auth_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "platform/backend/auth_error.h"
#include "platform/state/errors.h"

namespace norv::backend {

namespace {

// Adds nothing when both fields are empty, so a request without PKCE carries neither key; if
// either one is set, both are written.
void addChallenge(QJsonObject& body, const CodeChallenge& pkce) {
    if (pkce.challenge.isEmpty() && pkce.method.isEmpty()) return;
    body.insert(QStringLiteral("code_challenge"), pkce.challenge);
    body.insert(QStringLiteral("code_challenge_method"), pkce.method);
}

// An empty target gives an empty query, for which url() writes no '?' at all.
QString redirectQuery(const QString& redirectTo) {
    return redirectTo.isEmpty() ? QString()
                                : HostedEndpoint::queryItem(QStringLiteral("redirect_to"), redirectTo);
}

// The embedded accounts refuse a missing token before looking anything up; so does this side, rather
// than sending the project key where a user token belongs.
void requireToken(const QString& accessToken) {
    if (accessToken.isEmpty())
        throw AuthError(QStringLiteral("This endpoint requires a valid Bearer token"), 401,
                        QStringLiteral("no_authorization"));
}

}  // namespace

HttpAuthTransport::HttpAuthTransport(QUrl base, QString anonKey)
    : endpoint_(base, QStringLiteral("auth/v1"), std::move(anonKey)) {}

// Reads the body leniently: one that is not a JSON object parses to an empty object, so every
// lookup below falls through to its fallback. A numeric code is passed over, so
// {"code":400,"error_code":"bad_jwt"} gives the code "bad_jwt".
AuthError HttpAuthTransport::errorOf(const HostedReply& reply) {
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // The message as the hosted client picks it: msg, message, error_description, then error.
    QString message;
    for (const char* key : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = body.value(QLatin1String(key));
        // Values that are empty or not strings are skipped, so {"msg":"","error":"denied"} gives
        // "denied".
        if (value.isString() && !value.toString().isEmpty()) {
            message = value.toString();
            break;
        }
    }
    // Without a usable field the raw body becomes the message, for instance a proxy's plain text;
    // an empty body with status 502 gives "HTTP 502".
    if (message.isEmpty())
        message = reply.body.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                       : QString::fromUtf8(reply.body).trimmed();
    // The code: a string `code` (newer format), else `error_code`, else the response header; an OAuth-style
    // body only has its `error` name.
    QString code = body.value(QStringLiteral("code")).isString()
                       ? body.value(QStringLiteral("code")).toString()
                       : body.value(QStringLiteral("error_code")).toString();
    // The lookup is in lower case because HostedReply keeps its header names that way.
    if (code.isEmpty()) code = QString::fromUtf8(reply.headers.value(QByteArrayLiteral("x-sb-error-code")));
    // {"error":"invalid_grant","error_description":"Expired"} gives the message "Expired" and the
    // code "invalid_grant". An error field alone serves as the message only, and the code stays
    // empty.
    if (code.isEmpty() && body.contains(QStringLiteral("error_description")))
        code = body.value(QStringLiteral("error")).toString();
    // A missing or differently shaped weak_password turns into an empty array on the way, leaving
    // the list empty.
    QStringList reasons;
    for (const QJsonValue& reason :
         body.value(QStringLiteral("weak_password")).toObject().value(QStringLiteral("reasons")).toArray())
        reasons.append(reason.toString());
    return AuthError(message, reply.status, code, reasons);
}

// The parameters are taken by value so that the coroutine owns them: signUp() and the grants
// return this task at once, and their local bodies are gone before the answer comes.
QCoro::Task<QJsonObject> HttpAuthTransport::call(QByteArray method, QString path, QString query,
                                                 QString bearer, QJsonObject body, bool withBody) {
    HostedHeaders headers = endpoint_.headers(bearer);
    headers.append({QByteArrayLiteral("X-Supabase-Api-Version"), QByteArrayLiteral("2024-01-01")});
    QByteArray bytes;
    if (withBody) {
        headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json;charset=UTF-8")});
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    HostedReply reply;
    try {
        auto sending = endpoint_.send(method, endpoint_.url(path, query), headers, bytes);
        reply = co_await sending;
    } catch (const HostedUnreachable& error) {
        // Zero is no HTTP status, which keeps this case apart from every failure the service
        // answered.
        throw AuthError(norv::describeError(error), 0);
    }
    if (reply.status < 200 || reply.status >= 300) throw errorOf(reply);
    // An empty body, or one that is no JSON object, gives an empty object and not an error, so an
    // operation such as logout() succeeds without any content.
    co_return QJsonDocument::fromJson(reply.body).object();
}

QCoro::Task<QJsonObject> HttpAuthTransport::signUp(QString email, QString password, QJsonObject data,
                                                   CodeChallenge pkce, QString redirectTo) {
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("data"), data);
    addChallenge(body, pkce);
    // Returns the task of call() directly instead of awaiting it; errors reach the caller when
    // that task is awaited.
    return call("POST", QStringLiteral("/signup"), redirectQuery(redirectTo), endpoint_.anonKey(), body,
                true);
}

QCoro::Task<QJsonObject> HttpAuthTransport::passwordGrant(QString email, QString password) {
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    return call("POST", QStringLiteral("/token"), QStringLiteral("grant_type=password"), endpoint_.anonKey(),
                body, true);
}

QCoro::Task<QJsonObject> HttpAuthTransport::pkceGrant(QString authCode, QString codeVerifier) {
    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), authCode);
    body.insert(QStringLiteral("code_verifier"), codeVerifier);
    return call("POST", QStringLiteral("/token"), QStringLiteral("grant_type=pkce"), endpoint_.anonKey(),
                body, true);
}

QCoro::Task<QJsonObject> HttpAuthTransport::refreshTokenGrant(QString refreshToken) {
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    return call("POST", QStringLiteral("/token"), QStringLiteral("grant_type=refresh_token"),
                endpoint_.anonKey(), body, true);
}

QCoro::Task<void> HttpAuthTransport::recover(QString email, QString redirectTo, CodeChallenge pkce) {
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    addChallenge(body, pkce);
    auto sending =
        call("POST", QStringLiteral("/recover"), redirectQuery(redirectTo), endpoint_.anonKey(), body, true);
    // Awaited here, unlike in the grants, because the answered object has to be dropped to give a
    // task without a value; errors still pass through.
    co_await sending;
}

QCoro::Task<QJsonObject> HttpAuthTransport::getUser(QString accessToken) {
    // This runs inside a coroutine, so the AuthError is thrown where the returned task is awaited,
    // not at the call itself. No request is sent in that case.
    requireToken(accessToken);
    auto sending = call("GET", QStringLiteral("/user"), {}, accessToken, {}, false);
    co_return co_await sending;
}

QCoro::Task<QJsonObject> HttpAuthTransport::updateUser(QString accessToken, QJsonObject attributes) {
    requireToken(accessToken);
    auto sending = call("PUT", QStringLiteral("/user"), {}, accessToken, attributes, true);
    co_return co_await sending;
}

QCoro::Task<void> HttpAuthTransport::logout(QString accessToken) {
    requireToken(accessToken);
    // With withBody false the empty object is ignored, and the POST goes out without a body or a
    // Content-Type.
    auto sending =
        call("POST", QStringLiteral("/logout"), QStringLiteral("scope=local"), accessToken, {}, false);
    co_await sending;
}

}  // namespace norv::backend
