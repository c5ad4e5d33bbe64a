/*
 * Answers HTTP requests on a loopback port by translating them into calls on an embedded engine
 * and its auth, storage and function services, then putting the results or errors into the wire
 * format of the service addressed. Bytes go from onReadable() through takeRequest() to serve(),
 * which awaits handle() and writes the reply; handle() checks the API key and picks a handler by
 * path prefix. A realtime websocket upgrade leaves this path and goes to the hub. The caller's
 * identity is shared state (serviceUser_ and the engine's user id), so it must be set right before
 * a service call starts. Handlers are coroutines, so the project may be destroyed while they wait.
 */
#include "tests/support/fake_hosted_backend.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

#include "platform/backend/auth_error.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/script_procedures.h"
#include "platform/backend/embedded/user_procedures.h"
#include "platform/backend/embedded/vector_procedures.h"
#include "platform/backend/storage_error.h"
#include "platform/net/http_status.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_realtime_hub.h"
#include "tests/support/source_tree.h"

namespace norv::test {

using backend::AuthError;
using backend::BackendError;
using backend::StorageError;

namespace {

QByteArray compact(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap and cut, as QJsonDocument holds only containers.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts the brackets off: the string a is wrapped as ["a"], 5 bytes, and mid(1, 3) leaves "a"
    // with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

// Uses the URL-safe alphabet and drops the padding, as the segments of a JWT require: the single
// byte a gives YQ, not YQ==.
QByteArray base64Url(const QByteArray& data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Takes one complete request off the front of `buffer`, or nullopt while incomplete.
std::optional<FakeHostedBackend::Request> takeRequest(QByteArray& buffer) {
    std::optional<FakeHttpServer::Request> parsed = FakeHttpServer::takeRequest(buffer);
    if (!parsed) return std::nullopt;
    FakeHostedBackend::Request request;
    request.method = parsed->method;
    const QByteArray& target = parsed->target;
    const qsizetype question = target.indexOf('?');
    // The target is split at the first question mark before it is decoded, so an encoded %3F stays
    // part of the path. The query is kept encoded, because decoding it here would turn a %26
    // inside a value into a separator. For /a%20b?x=1%262 the path is "/a b" and the query stays
    // x=1%262.
    request.path =
        QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question)));
    request.encodedQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.headers = parsed->headers;
    request.body = parsed->body;
    return request;
}

// Sends the engine's error with its own HTTP status. All four body fields are present in the
// reply, with the code repeated in a header so that it can be read without the body.
FakeHostedBackend::Reply restError(const BackendError& error) {
    QJsonObject body;
    body.insert(QStringLiteral("code"), error.code);
    body.insert(QStringLiteral("message"), error.message);
    // Empty details and hint are sent as JSON null, not as empty strings.
    body.insert(QStringLiteral("details"),
                error.details.isEmpty() ? QJsonValue() : QJsonValue(error.details));
    body.insert(QStringLiteral("hint"), error.hint.isEmpty() ? QJsonValue() : QJsonValue(error.hint));
    auto reply = FakeHostedBackend::Reply::json(error.status, compact(body));
    reply.headers.append(
        std::pair<QByteArray, QByteArray>{"Proxy-Status", "PostgREST; error=" + error.code.toUtf8()});
    return reply;
}

// Builds one of two body shapes. In the new one `code` is the textual error code; in the other
// `code` is the numeric HTTP status and the text moves to `error_code`, with the message under
// `msg`.
FakeHostedBackend::Reply authError(const AuthError& error, bool newFormat) {
    QJsonObject body;
    if (newFormat) {
        body.insert(QStringLiteral("code"), error.code);
        body.insert(QStringLiteral("message"), error.message);
    } else {
        body.insert(QStringLiteral("code"), error.status);
        body.insert(QStringLiteral("error_code"), error.code);
        body.insert(QStringLiteral("msg"), error.message);
    }
    // The weak_password object appears only when there are reasons, so its presence alone tells a
    // client that the password was refused for its strength.
    if (!error.reasons.isEmpty()) {
        QJsonObject weak;
        weak.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(error.reasons));
        body.insert(QStringLiteral("weak_password"), weak);
    }
    auto reply = FakeHostedBackend::Reply::json(error.status, compact(body));
    reply.headers.append(std::pair<QByteArray, QByteArray>{"x-sb-error-code", error.code.toUtf8()});
    return reply;
}

FakeHostedBackend::Reply storageError(const StorageError& error) {
    return FakeHostedBackend::Reply::json(error.httpStatus(), compact(error.toJson()));
}

// A request whose project was shut down while it waited on the engine: nothing of the project may be
// touched any more, so the request ends here.
struct ProjectGone : std::exception {
    // Being a std::exception, this ends up in the catch of serve(), which then finds its own guard
    // null and returns without writing.
    const char* what() const noexcept override { return "the fake hosted project was shut down"; }
};

// Call this after a co_await and before touching a member. The QPointer turns null once the
// QObject is destroyed, whereas `this` would dangle unnoticed.
void stillRunning(const QPointer<FakeHostedBackend>& project) {
    if (!project) throw ProjectGone();
}

// A bearer token that is not a session's: refused the way each service words it.
struct RefusedToken {
    // This type does not derive from std::exception, so the catch in serve() would not take it;
    // handle() has to catch it around caller().
    QString message;
};

// Missing fields come out as empty strings, so a request without PKCE yields an empty challenge.
backend::CodeChallenge challengeOf(const QJsonObject& body) {
    return {body.value(QStringLiteral("code_challenge")).toString(),
            body.value(QStringLiteral("code_challenge_method")).toString()};
}

}  // namespace

// Held by shared pointer from connections_, from the socket's signal handlers and from a running
// serve(), so it can outlive its socket. That is why the socket is a QPointer and is checked
// before use.
struct FakeHostedBackend::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // True from the moment a request is taken until its reply is written. It keeps requests on one
    // connection strictly in turn, so replies leave in the order the requests came.
    bool busy = false;
    bool first = true;  // nothing read yet: it may still become a websocket
};

// Expects `body` to be encoded JSON already; nothing is checked or converted here. Callers append
// further headers after Content-Type or replace the list.
FakeHostedBackend::Reply FakeHostedBackend::Reply::json(int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(
        std::pair<QByteArray, QByteArray>{"Content-Type", "application/json; charset=utf-8"});
    return reply;
}

QString FakeHostedBackend::defaultSchemaFolder() {
    return sourcePath(QStringLiteral("backend/schema"));
}

FakeHostedBackend::FakeHostedBackend(QString dataFolder, QString schemaFolder, QObject* parent)
    : QObject(parent),
      dataFolder_(std::move(dataFolder)),
      schemaFolder_(schemaFolder.isEmpty() ? defaultSchemaFolder() : std::move(schemaFolder)),
      server_(new QTcpServer(this)) {
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray claims =
        base64Url(R"({"iss":"fake-hosted","ref":"fake","role":"anon","iat":1700000000,"exp":4102444800})");
    // The key has the three dot-separated parts of a JWT, but the last part is no computed
    // signature. handle() and caller() compare the key as a whole string and do not decode it.
    anonKey_ = QString::fromLatin1(header + '.' + claims + '.' + base64Url("not-a-real-signature"));

    // The engine has to exist first: the procedures are registered on it, and auth, functions and
    // the realtime hub are handed it when they are built.
    engine_ = std::make_shared<backend::EmbeddedTransport>(dataFolder_, schemaFolder_);
    // The procedures the hosted migrations define.
    backend::registerVectorProcedures(*engine_);
    backend::registerScriptProcedures(*engine_);
    backend::registerUserProcedures(*engine_);
    backend::EmbeddedAuth::Options options;
    // The hashing library's minimum cost keeps sign-ups fast in tests.
    options.opsLimit = 1;
    options.memLimit = 8192;
    auth_ = std::make_shared<backend::EmbeddedAuth>(engine_, dataFolder_, options);
    // The callback reads serviceUser_ at the time storage calls it, not now, so handleStorage()
    // must set the member before it starts an operation.
    storage_ = std::make_shared<backend::EmbeddedStorage>(dataFolder_, schemaFolder_,
                                                          [this] { return serviceUser_; });
    // Takes the caller through the same serviceUser_. The account deletion callback holds its own
    // shared pointer to the auth service, so it does not need this object to reach it.
    functions_ = std::make_shared<backend::EmbeddedFunctions>(
        engine_, dataFolder_, [this] { return serviceUser_; },
        [accounts = auth_](QString userId) { return accounts->deleteAccount(userId); });
    // The hub turns a token into a user id with this coroutine. It captures the auth service and
    // not `this`, so a lookup that is still waiting does not depend on the project being alive.
    realtime_ = new FakeRealtimeHub(
        engine_, schemaFolder_, anonKey_,
        [accounts = auth_](QString token) -> QCoro::Task<QString> {
            auto user = accounts->getUser(token);
            const QJsonObject found = co_await user;
            co_return found.value(QStringLiteral("id")).toString();
        },
        this);

    // Port 0 lets the system choose a free port, so several instances can run side by side; url()
    // reads the chosen one back. A failure to listen ends the process, as no request could
    // succeed.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qFatal("fake hosted backend cannot listen: %s", qPrintable(server_->errorString()));
    connect(server_, &QTcpServer::newConnection, this, &FakeHostedBackend::onNewConnection);
}

FakeHostedBackend::~FakeHostedBackend() {
    // Iterates over a copy because abort() can emit disconnected at once, and that handler removes
    // the entry from connections_ during the loop.
    const auto connections = connections_;
    for (const auto& connection : connections)
        if (connection->socket) connection->socket->abort();
    // The hub is a child of this object, so left alone it would be deleted by the QObject
    // destructor, after the members of this class are already gone. Deleting it here ends it while
    // they still exist.
    delete realtime_;
    realtime_ = nullptr;
}

QUrl FakeHostedBackend::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort()));
}

void FakeHostedBackend::dropRealtimeConnections() {
    realtime_->dropConnections();
}

int FakeHostedBackend::realtimeConnectionCount() const {
    return realtime_->connectionCount();
}

void FakeHostedBackend::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections_.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadable(connection); });
        // Runs inside a signal of the socket, so the socket is deleted later and not here. A
        // serve() still waiting keeps the Connection alive, and write() drops its reply once the
        // socket is gone.
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            connections_.removeAll(connection);
            if (connection->socket) connection->socket->deleteLater();
        });
    }
}

// Runs on new bytes and again from serve() after a reply, because a following request may already
// lie complete in the buffer, for which no further readyRead would come.
void FakeHostedBackend::onReadable(const std::shared_ptr<Connection>& connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    if (connection->first) {
        // The upgrade request is only peeked, so that the websocket server reads it itself.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        // Until the blank line after the headers has arrived, nothing is consumed and `first`
        // stays true, so a head split over several packets is looked at again as a whole.
        if (!head.contains("\r\n\r\n")) return;
        connection->first = false;
        // Header names are case-insensitive, hence the lowered copy for the upgrade check; the
        // method and path are compared exactly.
        if (head.startsWith("GET /realtime/v1/websocket") && head.toLower().contains("upgrade: websocket")) {
            // All handlers of this object come off the socket before the hand-over. Otherwise
            // onReadable() would compete for the websocket's bytes and the disconnected handler
            // would delete a socket the hub now uses.
            disconnect(socket, nullptr, this, nullptr);
            connections_.removeAll(connection);
            realtime_->accept(socket);
            return;
        }
    }
    connection->buffer += socket->readAll();
    // Bytes are buffered even while a request is being served. If two requests arrive together,
    // the first is served and the second waits in the buffer until serve() calls back in.
    if (connection->busy) return;
    if (auto request = takeRequest(connection->buffer)) {
        connection->busy = true;
        // Recorded before handling, so requests that are then refused or fail are in the list too.
        requests_.append(*request);
        serve(connection, *request);
    }
}

// Both parameters are taken by value so that they live in the coroutine frame; the caller's own
// copies may be gone at the first suspension. The returned task is not kept, so nobody would see
// an exception: a std::exception is turned into a 500 here.
QCoro::Task<> FakeHostedBackend::serve(std::shared_ptr<Connection> connection, Request request) {
    const QPointer<FakeHostedBackend> self(this);
    Reply reply;
    try {
        auto handling = handle(std::move(request));
        reply = co_await handling;
    } catch (const std::exception& error) {
        QJsonObject body;
        body.insert(QStringLiteral("message"), QString::fromUtf8(error.what()));
        reply = Reply::json(500, compact(body));
    }
    // The project may have been destroyed during the await, and the lines below use its members.
    if (!self) co_return;
    write(connection, reply);
    // The reply is written before the connection is released, and only then is the buffer looked
    // at. Reversing this could let a later request answer first.
    connection->busy = false;
    if (!connection->buffer.isEmpty()) onReadable(connection);
}

// A reply for a client that has gone is dropped. Content-Length is counted from the body, which
// lets the client find the end of the reply on a connection that stays open.
void FakeHostedBackend::write(const std::shared_ptr<Connection>& connection, const Reply& reply) {
    if (!connection->socket) return;
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + httpReasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    out += reply.body;
    connection->socket->write(out);
}

// Returns the user id for a session token and an empty string for an anonymous caller: one with no
// Bearer header or with the anon key as its token. A token the auth service rejects throws
// RefusedToken, so it is not mistaken for anonymous.
QCoro::Task<QString> FakeHostedBackend::caller(const Request& request) {
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ")) co_return QString();
    const QString token = QString::fromUtf8(authorization.mid(7).trimmed());
    if (token == anonKey_) co_return QString();
    try {
        auto lookup = auth_->getUser(token);
        const QJsonObject user = co_await lookup;
        co_return user.value(QStringLiteral("id")).toString();
    } catch (const AuthError& error) {
        throw RefusedToken{error.message};
    }
}

QCoro::Task<FakeHostedBackend::Reply> FakeHostedBackend::handle(Request request) {
    const bool publicObject = request.path.startsWith(QStringLiteral("/storage/v1/object/public/"));
    const bool hasKey =
        !request.header("apikey").isEmpty() ||
        decodeQueryString(request.encodedQuery).contains({QStringLiteral("apikey"), anonKey_});
    // Routes other than public objects are turned away here without an API key, before a bearer
    // token is looked at.
    if (!publicObject && !hasKey)
        co_return Reply::json(
            401,
            R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})");
    if (hasKey && !publicObject && request.header("apikey") != anonKey_.toUtf8())
        co_return Reply::json(
            401,
            R"({"message":"Invalid API key","hint":"Double check your Supabase `anon` or `service_role` API key."})");

    // Auth routes branch off before caller() runs, since they read the bearer token themselves and
    // report a bad one in the auth error format.
    if (request.path.startsWith(QStringLiteral("/auth/v1/"))) {
        auto auth = handleAuth(std::move(request));
        co_return co_await auth;
    }
    QString userId;
    std::optional<RefusedToken> refused;
    const QPointer<FakeHostedBackend> self(this);
    try {
        auto who = caller(request);
        userId = co_await who;
    } catch (const RefusedToken& error) {
        // The refusal is kept and not answered yet, because the reply depends on the route:
        // PGRST301 with status 401 for tables, AccessDenied for storage, a plain 401 for
        // functions.
        refused = error;
    }
    stillRunning(self);
    if (request.path.startsWith(QStringLiteral("/rest/v1/"))) {
        if (refused) {
            auto reply = restError(BackendError(refused->message, QStringLiteral("PGRST301"), {}, {}, 401));
            reply.headers.append(
                std::pair<QByteArray, QByteArray>{"WWW-Authenticate", "Bearer error=\"invalid_token\""});
            co_return reply;
        }
        auto rest = handleRest(std::move(request), userId);
        co_return co_await rest;
    }
    if (request.path.startsWith(QStringLiteral("/storage/v1/"))) {
        if (refused)
            co_return storageError(StorageError(refused->message, QStringLiteral("403"),
                                                QStringLiteral("AccessDenied"),
                                                QStringLiteral("Unauthorized")));
        // A public object is fetched as no user, even when the request carries a valid session
        // token.
        auto storage = handleStorage(std::move(request), publicObject ? QString() : userId);
        co_return co_await storage;
    }
    if (request.path.startsWith(QStringLiteral("/functions/v1/"))) {
        // Functions require the header itself, but not a session: the anon key as bearer passes
        // and gives an empty user id.
        if (request.header("authorization").isEmpty())
            co_return Reply::json(401, R"({"code":401,"message":"Missing authorization header"})");
        if (refused) co_return Reply::json(401, R"({"code":401,"message":"Invalid JWT"})");
        auto functions = handleFunctions(std::move(request), userId);
        co_return co_await functions;
    }
    co_return Reply::json(404, R"({"message":"no Route matched with those values"})");
}

QCoro::Task<FakeHostedBackend::Reply> FakeHostedBackend::handleRest(Request request, QString userId) {
    const QString route = request.path.mid(QStringLiteral("/rest/v1/").size());
    const QueryParams params = decodeQueryString(request.encodedQuery);
    try {
        if (route.startsWith(QStringLiteral("rpc/"))) {
            // The route is "rpc/" plus the procedure name, so mid(4) turns rpc/search into search.
            const backend::RpcCall call =
                restRequestToRpc(request.method, route.mid(4), params, request.headers, request.body);
            // A QCoro task runs at once up to its first suspension, so the engine sees this user
            // id while the call starts. It is cleared before the await, or requests from other
            // connections served meanwhile would run as this user. Keep the three steps together
            // and in this order.
            engine_->setUserId(userId);
            auto running = engine_->rpc(call);
            engine_->setUserId({});
            const backend::Response response = co_await running;
            // A procedure without a result answers 204 with no body, not a JSON null.
            if (response.data.isNull() || response.data.isUndefined()) {
                Reply reply;
                reply.status = 204;
                co_return reply;
            }
            Reply reply = Reply::json(response.status, compact(response.data));
            if (response.data.isArray())
                reply.headers.append(std::pair<QByteArray, QByteArray>{
                    "Content-Range", contentRange(call.shape.offset.value_or(0),
                                                  response.data.toArray().size(), response.count)});
            co_return reply;
        }
        const backend::Query query =
            restRequestToQuery(request.method, route, params, request.headers, request.body);
        engine_->setUserId(userId);
        auto running = engine_->execute(query);
        engine_->setUserId({});
        // Nothing after this await touches a member, so no stillRunning() check is needed; code
        // added below that does would need one.
        const backend::Response response = co_await running;

        const bool read = query.operation == backend::Operation::Select;
        Reply reply;
        reply.status = response.status;
        // A select returns a body unless only the head was asked for; a write returns one only
        // when the client asked for the rows back.
        if ((read && !query.head) || (!read && query.returning)) {
            reply = Reply::json(response.status, compact(response.data));
            // Assigning the list replaces the JSON content type set by Reply::json(); appending
            // would send two.
            if (query.cardinality == backend::Cardinality::Single)
                reply.headers = {{"Content-Type", "application/vnd.pgrst.object+json; charset=utf-8"}};
        }
        if (read) {
            const qint64 offset = query.offset.value_or(0);
            qint64 rows = response.data.isArray()    ? response.data.toArray().size()
                          : response.data.isObject() ? 1
                                                     : 0;
            // A head request carries no rows, so their number is worked out from the total. With a
            // count of 25, offset 20 and limit 10 it is min(5, 10) = 5; with offset 30 the
            // difference is -5 and is raised to 0. Without a limit the count itself stands in for
            // it.
            if (query.head && response.count)
                rows = std::max<qint64>(
                    0, std::min(*response.count - offset, query.limit.value_or(*response.count)));
            reply.headers.append(std::pair<QByteArray, QByteArray>{
                "Content-Range", contentRange(offset, rows, response.count)});
        } else {
            reply.headers.append(
                std::pair<QByteArray, QByteArray>{"Content-Range", contentRange(0, 0, response.count)});
        }
        co_return reply;
    } catch (const BackendError& error) {
        co_return restError(error);
    }
}

QCoro::Task<FakeHostedBackend::Reply> FakeHostedBackend::handleAuth(Request request) {
    const QString route = request.path.mid(QStringLiteral("/auth/v1/").size());
    const QueryParams params = decodeQueryString(request.encodedQuery);
    // Returns the first value of a repeated parameter and an empty string for an absent one.
    auto param = [&](const QString& name) {
        for (const auto& [key, value] : params)
            if (key == name) return value;
        return QString();
    };
    // A body that is not a JSON object becomes an empty object, so text() yields empty strings and
    // the auth service decides what to make of them.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    auto text = [&](const char* name) { return body.value(QLatin1String(name)).toString(); };
    const QByteArray authorization = request.header("authorization");
    const QString bearer =
        authorization.startsWith("Bearer ") ? QString::fromUtf8(authorization.mid(7).trimmed()) : QString();
    // Only the presence of the version header counts, not its value; it selects the error shape in
    // authError().
    const bool newFormat = !request.header("x-supabase-api-version").isEmpty();
    try {
        if (route == QStringLiteral("signup") && request.method == "POST") {
            auto signUp =
                auth_->signUp(text("email"), text("password"), body.value(QStringLiteral("data")).toObject(),
                              challengeOf(body), param(QStringLiteral("redirect_to")));
            co_return Reply::json(200, compact(co_await signUp));
        }
        if (route == QStringLiteral("token") && request.method == "POST") {
            const QString grant = param(QStringLiteral("grant_type"));
            if (grant == QStringLiteral("password")) {
                auto grantTask = auth_->passwordGrant(text("email"), text("password"));
                co_return Reply::json(200, compact(co_await grantTask));
            }
            if (grant == QStringLiteral("refresh_token")) {
                auto grantTask = auth_->refreshTokenGrant(text("refresh_token"));
                co_return Reply::json(200, compact(co_await grantTask));
            }
            if (grant == QStringLiteral("pkce")) {
                auto grantTask = auth_->pkceGrant(text("auth_code"), text("code_verifier"));
                co_return Reply::json(200, compact(co_await grantTask));
            }
            // Thrown and not returned, so that the catch below gives it the same format as errors
            // from the service.
            throw AuthError(QStringLiteral("unsupported_grant_type"), 400,
                            QStringLiteral("validation_failed"));
        }
        if (route == QStringLiteral("recover") && request.method == "POST") {
            auto recover =
                auth_->recover(text("email"), param(QStringLiteral("redirect_to")), challengeOf(body));
            co_await recover;
            co_return Reply::json(200, "{}");
        }
        // A fixed reply that needs no bearer token and does not consult the auth service.
        if (route == QStringLiteral("settings") && request.method == "GET")
            co_return Reply::json(
                200,
                R"({"external":{"email":true},"disable_signup":false,"mailer_autoconfirm":true,"phone_autoconfirm":false})");
        if (route == QStringLiteral("user") || route == QStringLiteral("logout")) {
            // A missing token is reported before the method is checked: DELETE on user gives 401
            // without a token, and with one falls through to the 404 at the end.
            if (bearer.isEmpty())
                throw AuthError(QStringLiteral("This endpoint requires a valid Bearer token"), 401,
                                QStringLiteral("no_authorization"));
            if (route == QStringLiteral("logout") && request.method == "POST") {
                auto logout = auth_->logout(bearer);
                co_await logout;
                Reply reply;
                reply.status = 204;
                co_return reply;
            }
            if (route == QStringLiteral("user") && request.method == "GET") {
                auto user = auth_->getUser(bearer);
                co_return Reply::json(200, compact(co_await user));
            }
            if (route == QStringLiteral("user") && request.method == "PUT") {
                auto update = auth_->updateUser(bearer, body);
                co_return Reply::json(200, compact(co_await update));
            }
        }
        co_return Reply::json(404, R"({"code":"not_found","message":"Not Found"})");
    } catch (const AuthError& error) {
        co_return authError(error, newFormat);
    }
}

QCoro::Task<FakeHostedBackend::Reply> FakeHostedBackend::handleStorage(Request request, QString userId) {
    QString route = request.path.mid(QStringLiteral("/storage/v1/object/").size());
    if (!request.path.startsWith(QStringLiteral("/storage/v1/object/")))
        co_return storageError(StorageError(QStringLiteral("Route not found"), QStringLiteral("404"),
                                            QStringLiteral("NotFound")));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // Splits at the first slash only, as keys may contain more: avatars/u1/a.png gives bucket
    // avatars and key u1/a.png. Without a slash the key is empty, which marks a request on the
    // bucket itself.
    auto bucketAndKey = [](const QString& rest) {
        const qsizetype slash = rest.indexOf(u'/');
        return slash < 0 ? std::pair<QString, QString>{rest, QString()}
                         : std::pair<QString, QString>{rest.left(slash), rest.mid(slash + 1)};
    };
    const QPointer<FakeHostedBackend> self(this);
    try {
        // The storage services ask for the caller when a request starts.
        serviceUser_ = userId;
        if (route.startsWith(QStringLiteral("list/")) && request.method == "POST") {
            backend::SearchOptions options;
            // Fields that are absent or of the wrong type fall back to 100 entries from offset 0,
            // sorted by name ascending.
            options.limit = body.value(QStringLiteral("limit")).toInt(100);
            options.offset = body.value(QStringLiteral("offset")).toInt(0);
            const QJsonObject sortBy = body.value(QStringLiteral("sortBy")).toObject();
            options.sortBy.column = sortBy.value(QStringLiteral("column")).toString(QStringLiteral("name"));
            options.sortBy.order = sortBy.value(QStringLiteral("order")).toString(QStringLiteral("asc"));
            options.search = body.value(QStringLiteral("search")).toString();
            auto listing =
                storage_->list(route.mid(5), body.value(QStringLiteral("prefix")).toString(), options);
            // The listing has already started with the caller's id, so the member is cleared
            // before the await; otherwise another request could start as this user. The branches
            // below follow the same order.
            serviceUser_.clear();
            co_return Reply::json(200, compact(co_await listing));
        }
        const bool download = request.method == "GET" || request.method == "HEAD";
        // The public route serves the objects of public buckets to anyone, whatever their select rule says.
        const bool publicRoute = route.startsWith(QStringLiteral("public/"));
        if (publicRoute || route.startsWith(QStringLiteral("authenticated/"))) {
            if (!download)
                throw StorageError(QStringLiteral("Route not found"), QStringLiteral("404"),
                                   QStringLiteral("NotFound"));
            // Drops the leading public or authenticated segment, so that bucket and key are split
            // alike for all routes.
            route = route.mid(route.indexOf(u'/') + 1);
        }
        const auto [bucket, key] = bucketAndKey(route);
        // Removal names its objects in the body, not in the path. A DELETE with a key in the path
        // matches no branch and ends in the 404 below.
        if (key.isEmpty() && request.method == "DELETE") {
            QStringList prefixes;
            for (const QJsonValue& prefix : body.value(QStringLiteral("prefixes")).toArray())
                prefixes.append(prefix.toString());
            auto removal = storage_->remove(bucket, prefixes);
            serviceUser_.clear();
            co_return Reply::json(200, compact(co_await removal));
        }
        if (download) {
            auto fetch =
                publicRoute ? storage_->downloadPublic(bucket, key) : storage_->download(bucket, key);
            serviceUser_.clear();
            const QByteArray bytes = co_await fetch;
            Reply reply;
            reply.headers.append(
                std::pair<QByteArray, QByteArray>{"Content-Type", "application/octet-stream"});
            // HEAD performs the full download too, so a missing or forbidden object fails just as
            // it does for GET; only the bytes are left out.
            if (request.method == "GET") reply.body = bytes;
            co_return reply;
        }
        if (request.method == "POST" || request.method == "PUT") {
            backend::UploadHeaders headers;
            headers.contentType = QString::fromUtf8(request.header("content-type"));
            headers.cacheControl = QString::fromUtf8(request.header("cache-control"));
            // PUT replaces an existing object; POST does so only when the x-upsert header is
            // exactly "true".
            headers.upsert = request.method == "PUT" || request.header("x-upsert") == "true";
            auto upload = storage_->upload(bucket, key, request.body, headers);
            serviceUser_.clear();
            co_return Reply::json(200, compact(co_await upload));
        }
        serviceUser_.clear();
        throw StorageError(QStringLiteral("Route not found"), QStringLiteral("404"),
                           QStringLiteral("NotFound"));
    } catch (const StorageError& error) {
        // The error may surface after an await, so the project is checked before its member is
        // touched. The clearing is needed for the throw above that leaves serviceUser_ set, when a
        // download route gets another method.
        stillRunning(self);
        serviceUser_.clear();
        co_return storageError(error);
    }
}

QCoro::Task<FakeHostedBackend::Reply> FakeHostedBackend::handleFunctions(Request request, QString userId) {
    // Only the first path segment is the name: hello/extra invokes hello.
    const QString name = request.path.mid(QStringLiteral("/functions/v1/").size()).section(u'/', 0, 0);
    backend::FunctionInvokeOptions options;
    options.method = QString::fromLatin1(request.method);
    const QByteArray type = request.header("content-type");
    if (!request.body.isEmpty()) {
        if (type.startsWith("application/json")) {
            const QJsonDocument document = QJsonDocument::fromJson(request.body);
            // A JSON body that cannot be parsed arrives as an empty object, and a body of another
            // content type as plain text. Without a body, options.body keeps its default.
            options.body = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        } else {
            options.body = QString::fromUtf8(request.body);
        }
    }
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
        options.headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    // A function may write tables as its caller (deleteUser does) for as long as it runs.
    serviceUser_ = userId;
    engine_->setUserId(userId);
    backend::FunctionResponse response;
    const QPointer<FakeHostedBackend> self(this);
    try {
        auto invocation = functions_->invoke(name, options);
        response = co_await invocation;
    } catch (...) {
        // Catches everything so that the caller's id is cleared whatever the function threw; the
        // exception then goes on to serve(), which answers 500 for a std::exception. If the
        // project is gone, stillRunning() throws instead and no member is touched.
        stillRunning(self);
        serviceUser_.clear();
        engine_->setUserId({});
        throw;
    }
    stillRunning(self);
    serviceUser_.clear();
    engine_->setUserId({});
    Reply reply;
    reply.status = response.status;
    reply.body = response.body;
    // A function that names no content type is answered as text/plain.
    reply.headers.append(std::pair<QByteArray, QByteArray>{
        "Content-Type",
        response.contentType.isEmpty() ? QByteArray("text/plain") : response.contentType.toUtf8()});
    co_return reply;
}

}  // namespace norv::test
