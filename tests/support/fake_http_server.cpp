/*
 * Serves HTTP/1.1 on a loopback port with answers that a test registers as routes. Incoming bytes
 * collect in a per-connection buffer; serveNext cuts one request off it, records it and hands it
 * to answer, which runs the route's handler and sends a fixed, chunked or streamed response. done
 * then frees the connection and schedules the next buffered request, so one request per connection
 * is under way at a time. Everything happens in the event loop of the server's thread, which has
 * to run for anything to be answered. connections_ owns the connections; timers and callbacks hold
 * weak references and do nothing once a connection is gone.
 */
#include "tests/support/fake_http_server.h"

#include <sys/socket.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/net/http_status.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

// What a connection of a server whose reading is limited holds of what was sent and not yet read: its
// receive buffer, and as much again in the socket's own.
constexpr int kThrottledBufferBytes = 16 * 1024;

bool hasHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray statusAndHeaders(int status, const QList<std::pair<QByteArray, QByteArray>>& headers) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto& [key, value] : headers) out += key + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

// The size line is hexadecimal: 26 bytes are announced as "1a". Empty data would give "0\r\n\r\n",
// which is the end mark of a body.
QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Decodes a chunked body starting at `from`; nullopt while it is incomplete. `end` gets the offset just
// past the body.
std::optional<QByteArray> decodeChunked(const QByteArray& buffer, qsizetype from, qsizetype& end) {
    // Starts over from the beginning of the body on each call and changes nothing in the buffer,
    // so it can be repeated as bytes arrive. For "3\r\nabc\r\n0\r\n\r\n" read from 0 the body is
    // "abc" and `end` is 13.
    QByteArray body;
    qsizetype at = from;
    while (true) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0) return std::nullopt;
        bool ok = false;
        // Anything after ';' is a chunk extension and is dropped.
        const QByteArray sizeText = buffer.mid(at, lineEnd - at).split(';').first().trimmed();
        const qsizetype size = sizeText.toLongLong(&ok, 16);
        if (!ok) return std::nullopt;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const qsizetype trailerEnd = buffer.indexOf("\r\n", at);
            if (trailerEnd < 0) return std::nullopt;
            at = trailerEnd + 2;
            end = at;
            return body;
        }
        // The 2 is the line break after the data; a chunk counts as complete when that has arrived
        // too.
        if (buffer.size() < at + size + 2) return std::nullopt;
        body += buffer.mid(at, size);
        at += size + 2;
    }
}

}  // namespace

// Returns nullopt and leaves the buffer as it was until a whole request is there, so the caller
// can try again after the next read. On success exactly that request's bytes are removed, and a
// request sent right behind it stays in the buffer.
std::optional<FakeHttpServer::Request> FakeHttpServer::takeRequest(QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    // Splitting at '\n' leaves a '\r' on each line, which the trimming below removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    FakeHttpServer::Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto existing = request.headers.find(name);
        // Repeated headers are joined into one value with ", ", in order of arrival.
        if (existing == request.headers.end())
            request.headers.insert(name, value);
        else
            *existing += ", " + value;
    }
    const qsizetype bodyStart = headerEnd + 4;
    qsizetype end = bodyStart;
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        auto body = decodeChunked(buffer, bodyStart, end);
        if (!body) return std::nullopt;
        request.body = *body;
    } else {
        // Empty text converts to 0, which makes the body empty and the request complete at the end
        // of its headers.
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < bodyStart + length) return std::nullopt;
        request.body = buffer.mid(bodyStart, length);
        end = bodyStart + length;
    }
    buffer.remove(0, end);
    // The scheme and host only make the target a full URL that QUrl can take apart; path and query
    // are what is kept.
    const QUrl url = QUrl::fromEncoded("http://localhost" + request.target);
    request.path = url.path();
    request.query = QUrlQuery(url);
    return request;
}

// The state of one client socket. The socket pointer turns null when Qt deletes the socket, so
// code that runs later has to test it; the buffer holds bytes not yet cut into requests.
struct FakeHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false;  // an answer is under way; later requests wait their turn
};

FakeHttpServer::Response FakeHttpServer::Response::text(int status, QByteArray body, QByteArray contentType) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.header("Content-Type", std::move(contentType));
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::json(int status, QByteArray body) {
    return text(status, std::move(body), "application/json");
}

// Only sets a flag; the socket is aborted in send, so a hold or a delay set on the response still
// applies first.
FakeHttpServer::Response FakeHttpServer::Response::dropConnection() {
    Response response;
    response.closeWithoutAnswer = true;
    return response;
}

void FakeHttpServer::ResponseStream::write(const QByteArray& data) {
    if (!isOpen() || data.isEmpty()) return;  // an empty chunk would end the body
    socket_->write(chunk(data));
}

// Writes the zero-size chunk that ends the body, then frees the connection through onDone_. A
// second call finds the stream closed, so the end mark is not written twice.
void FakeHttpServer::ResponseStream::finish() {
    if (!isOpen()) return;
    socket_->write("0\r\n\r\n");
    finished_ = true;
    if (onDone_) onDone_();
}

void FakeHttpServer::ResponseStream::abort() {
    if (!isOpen()) return;
    // Set before the abort because disconnected() is emitted from within it. onDone_ is not
    // called: the connection ends with its socket and serves nothing more.
    finished_ = true;
    socket_->abort();
}

bool FakeHttpServer::ResponseStream::isOpen() const {
    return !finished_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Bytes written to the stream that the socket has not yet passed to the system. The number grows
// while a client reads too slowly, and is 0 once the socket is gone.
qint64 FakeHttpServer::ResponseStream::waiting() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

// Unlike isOpen this ignores finished_, so it still tells whether the client is there after the
// body has ended.
bool FakeHttpServer::ResponseStream::clientConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    // Port 0 lets the system choose a free one, so several servers can run side by side. Failing
    // to listen ends the process.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qFatal("fake HTTP server cannot listen: %s", qPrintable(server_->errorString()));
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    fallback_ = [](const Request&) { return Response::text(404, {}); };
}

FakeHttpServer::~FakeHttpServer() {
    // Aborting emits disconnected(), which edits the list: walk a copy.
    const auto connections = connections_;
    for (const auto& connection : connections)
        if (connection->socket) connection->socket->abort();
}

// While the server is closed this gives the port remembered by setListening, so url() stays the
// same across an outage.
quint16 FakeHttpServer::port() const {
    return server_->isListening() ? server_->serverPort() : port_;
}

QUrl FakeHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler) {
    routes_.append({method, path, std::move(handler), {}, 200, {}});
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Response response) {
    route(method, path, [response](const Request&) { return response; });
}

void FakeHttpServer::routeStream(const QByteArray& method, const QString& path, StreamHandler handler,
                                 int status, QByteArray contentType) {
    // The plain handler stays empty; answer tells the two kinds of route apart by whether a stream
    // handler is set.
    routes_.append({method, path, {}, std::move(handler), status, std::move(contentType)});
}

void FakeHttpServer::setFallback(Handler handler) {
    fallback_ = std::move(handler);
}

int FakeHttpServer::requestCount(const QString& path) const {
    int count = 0;
    for (const auto& request : requests_)
        if (request.path == path) ++count;
    return count;
}

// `count` is compared with the whole recorded list, not with what arrives after the call.
bool FakeHttpServer::waitForRequests(int count, int timeoutMs) const {
    return waitUntil([&] { return requests_.size() >= count; }, timeoutMs);
}

void FakeHttpServer::releaseHeld() {
    // The list is emptied before the answers run, so one that is held meanwhile waits for the next
    // release and does not disturb this loop.
    const auto held = std::exchange(held_, {});
    for (const auto& release : held) release();
}

void FakeHttpServer::setListening(bool listening) {
    if (listening == server_->isListening()) return;
    if (!listening) {
        // Read before close(), after which the socket no longer knows its port. Listening again
        // needs the same number so that clients can reconnect to the URL they have.
        port_ = server_->serverPort();
        server_->close();
        // Aborting emits disconnected(), which edits the list: walk a copy.
        const auto connections = connections_;
        for (const auto& connection : connections)
            if (connection->socket) connection->socket->abort();
        return;
    }
    if (!server_->listen(QHostAddress::LocalHost, port_))
        qFatal("fake HTTP server cannot listen again: %s", qPrintable(server_->errorString()));
}

// Sets one budget of bytes shared by all connections, not one for each.
void FakeHttpServer::limitReading(qint64 bytes) {
    readBudget_ = bytes;
    // Connections take the listener's receive buffer when they are made, and size their window by it;
    // shrunk later, the window the client was promised no longer fits.
    const int size = kThrottledBufferBytes;
    ::setsockopt(static_cast<int>(server_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    for (const auto& connection : connections_)
        if (connection->socket) throttle(connection->socket);
}

void FakeHttpServer::allowReading(qint64 bytes) {
    readBudget_ += bytes;
    // What waits in a socket's own buffer brings no new readyRead.
    const auto connections = connections_;
    for (const auto& connection : connections)
        if (connection->socket && connection->socket->bytesAvailable() > 0) onReadable(connection);
}

void FakeHttpServer::throttle(QTcpSocket* socket) const {
    // Once this buffer is full Qt stops taking bytes from the system, whose own buffer then fills,
    // and in the end the client's writes stall.
    socket->setReadBufferSize(kThrottledBufferBytes);
}

void FakeHttpServer::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (readBudget_ >= 0) throttle(socket);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections_.append(connection);
        // The handlers below live as long as the socket; a strong reference in them would keep the
        // Connection alive after it left connections_.
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (auto connection = weak.lock()) onReadable(connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak, socket] {
            // The socket is emitting this signal, so it must not be deleted on the spot. It is
            // captured directly so that it is cleaned up even if its Connection has already gone.
            socket->deleteLater();
            if (auto connection = weak.lock()) connections_.removeOne(connection);
        });
    }
}

void FakeHttpServer::onReadable(const std::shared_ptr<Connection>& connection) {
    QTcpSocket* socket = connection->socket;
    // A negative budget means no limit. With a budget of 100 and 250 bytes waiting, 100 are read,
    // the budget drops to 0, and the other 150 stay in the socket until allowReading.
    const qint64 budget = readBudget_ < 0 ? socket->bytesAvailable() : readBudget_;
    const QByteArray bytes = socket->read(std::min(budget, socket->bytesAvailable()));
    if (readBudget_ >= 0) readBudget_ -= bytes.size();
    bytesRead_ += bytes.size();
    connection->buffer += bytes;
    serveNext(connection);
}

void FakeHttpServer::serveNext(const std::shared_ptr<Connection>& connection) {
    // Holding back while an answer is under way keeps responses in the order of their requests.
    // The bytes stay buffered until done calls again.
    if (connection->busy || !connection->socket) return;
    std::optional<Request> request = takeRequest(connection->buffer);
    if (!request) return;
    request->peerPort = connection->socket->peerPort();
    // Recorded before it is answered, so waitForRequests can see a request whose response is still
    // held or delayed.
    requests_.append(*request);
    Q_EMIT requestReceived(*request);
    connection->busy = true;
    answer(connection, *request);
}

// Searches from the newest route to the oldest, so a test can override a route by registering it
// again. An empty method matches any, and the query string plays no part. The pointer leads into
// routes_ and is valid until that list changes.
const FakeHttpServer::Route* FakeHttpServer::findRoute(const Request& request) const {
    for (auto route = routes_.crbegin(); route != routes_.crend(); ++route)
        if ((route->method.isEmpty() || route->method == request.method) && route->path == request.path)
            return &*route;
    return nullptr;
}

void FakeHttpServer::answer(const std::shared_ptr<Connection>& connection, const Request& request) {
    const Route* route = findRoute(request);
    if (route && route->streamHandler) {
        // Status and headers go out before the handler runs, so the handler can shape only the
        // body. It may keep the stream and write later; the connection stays busy until finish().
        connection->socket->write(
            statusAndHeaders(route->streamStatus,
                             {{"Content-Type", route->streamContentType}, {"Transfer-Encoding", "chunked"}}));
        auto stream = std::make_shared<ResponseStream>();
        stream->socket_ = connection->socket;
        std::weak_ptr<Connection> weak = connection;
        stream->onDone_ = [this, weak] {
            if (auto connection = weak.lock()) done(connection, false);
        };
        route->streamHandler(request, stream);
        return;
    }
    const Response response = route ? route->handler(request) : fallback_(request);
    std::weak_ptr<Connection> weak = connection;
    // The response is captured by value because it may be sent long after this call. `hold` wins
    // over `delayMs`: a held answer waits for releaseHeld and is then sent without delay.
    auto go = [this, weak, response] {
        if (auto connection = weak.lock()) send(connection, response);
    };
    if (response.hold)
        held_.append(go);
    else if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, go);
    else
        go();
}

void FakeHttpServer::send(const std::shared_ptr<Connection>& connection, const Response& response) {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    if (response.closeWithoutAnswer) {
        socket->abort();
        return;
    }
    auto headers = response.headers;
    // Having chunks decides the form: the body, if any, then goes out as the first chunk.
    // Otherwise a Content-Length is added unless the response brings its own, which lets a test
    // announce a length of its choice.
    const bool chunked = !response.chunks.isEmpty();
    if (chunked) {
        if (!hasHeader(headers, "Transfer-Encoding"))
            headers.append(std::pair<QByteArray, QByteArray>("Transfer-Encoding", "chunked"));
    } else if (!hasHeader(headers, "Content-Length")) {
        headers.append(
            std::pair<QByteArray, QByteArray>("Content-Length", QByteArray::number(response.body.size())));
    }
    if (response.closeAfter) headers.append(std::pair<QByteArray, QByteArray>("Connection", "close"));
    socket->write(statusAndHeaders(response.status, headers));
    if (!chunked) {
        socket->write(response.body);
        done(connection, response.closeAfter);
        return;
    }
    QList<QByteArray> chunks = response.chunks;
    if (!response.body.isEmpty()) chunks.prepend(response.body);
    sendChunks(connection, std::move(chunks), response.chunkDelayMs, response.closeAfter);
}

// Sends one chunk per call and schedules the rest. Three chunks with a delay of 50 ms leave at 0,
// 50 and 100 ms, and the end mark follows the last one at once.
void FakeHttpServer::sendChunks(const std::shared_ptr<Connection>& connection, QList<QByteArray> chunks,
                                int delayMs, bool closeAfter) {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    if (chunks.isEmpty()) {
        socket->write("0\r\n\r\n");
        done(connection, closeAfter);
        return;
    }
    socket->write(chunk(chunks.takeFirst()));
    if (chunks.isEmpty()) {
        sendChunks(connection, {}, delayMs, closeAfter);
        return;
    }
    std::weak_ptr<Connection> weak = connection;
    QTimer::singleShot(delayMs, this, [this, weak, chunks = std::move(chunks), delayMs, closeAfter] {
        if (auto connection = weak.lock()) sendChunks(connection, chunks, delayMs, closeAfter);
    });
}

void FakeHttpServer::done(const std::shared_ptr<Connection>& connection, bool close) {
    // Cleared first, or the scheduled serveNext would return at its busy check. That call is
    // needed because bytes already in the buffer bring no new readyRead.
    connection->busy = false;
    if (!connection->socket) return;
    if (close) {
        // Unlike abort, this lets the bytes still waiting be written before the socket closes, so
        // the client gets the whole answer.
        connection->socket->disconnectFromHost();
        return;
    }
    // A request that arrived while this one was answered is served now, outside the caller's frame.
    std::weak_ptr<Connection> weak = connection;
    QTimer::singleShot(0, this, [this, weak] {
        if (auto connection = weak.lock()) serveNext(connection);
    });
}

}  // namespace norv::test
