/*
 * Runs a short HTTP exchange over Qt signals and hands one accepted query to a coroutine. listen()
 * opens the port and starts the clock; onReadable() gathers a socket's bytes until the headers are
 * complete, then judges the request. An accepted request, the time-out and close() all meet in
 * finish(), which fixes the result and emits the signal that waitForRedirect() sleeps on. Call
 * listen() before redirectUri(), because the port is known only then.
 */
#include "platform/net/loopback_redirect_server.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace norv {
namespace {

// A browser's GET with its headers fits easily; anything larger is not a redirect.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

}  // namespace

LoopbackRedirectServer::LoopbackRedirectServer(QString expectedState, Pages pages, QString path,
                                               QObject* parent)
    : QObject(parent),
      expectedState_(std::move(expectedState)),
      pages_(std::move(pages)),
      path_(std::move(path)),
      server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &LoopbackRedirectServer::onNewConnection);
}

LoopbackRedirectServer::~LoopbackRedirectServer() = default;

bool LoopbackRedirectServer::listen(quint16 port, std::chrono::milliseconds timeout) {
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        errorString_ = server_->errorString();
        return false;
    }
    // Read back from the socket, since a requested port of 0 lets the system pick one.
    port_ = server_->serverPort();
    timeout_ = Timer::singleShot(timeout, [this] { finish(std::nullopt); });
    return true;
}

bool LoopbackRedirectServer::isListening() const {
    return server_->isListening();
}

QUrl LoopbackRedirectServer::redirectUri() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // The numeric address, because "localhost" may resolve to ::1, where nothing is bound.
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(path_);
    return url;
}

QCoro::Task<std::optional<QUrlQuery>> LoopbackRedirectServer::waitForRedirect() {
    // Once done, finished() is not emitted again, so a late caller must skip the wait and take the
    // stored result.
    if (!done_) {
        QPointer<LoopbackRedirectServer> self(this);
        auto finishedSignal = qCoro(this, &LoopbackRedirectServer::finished);
        co_await finishedSignal;
        // A slot on finished() may have destroyed this object, so no member is read before this
        // check.
        if (!self) co_return std::nullopt;
    }
    // A copy: the task's promise moves from what co_return names, and a second waiter wants it too.
    std::optional<QUrlQuery> result = result_;
    co_return result;
}

void LoopbackRedirectServer::close() {
    finish(std::nullopt);
}

void LoopbackRedirectServer::onNewConnection() {
    // One signal can stand for several queued connections, hence the loop.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackRedirectServer::onReadable(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A request may come in pieces: "GET / HT" is kept on the socket and joined with "TP/1.1" at
    // the next read.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxRequestBytes)
            answer(socket, 400, "Bad Request", "text/plain", "Bad request");
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    // "GET /?state=x HTTP/1.1" gives three parts; a doubled space gives an empty fourth and is
    // refused.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET") {
        answer(socket, 400, "Bad Request", "text/plain", "Bad request");
        return;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
    if (!target.isValid() || target.path() != path_) {
        answer(socket, 404, "Not Found", "text/plain", "Not found");
        return;
    }
    const QUrlQuery query(target);
    // Sockets taken in before the server closed can still deliver a request, so done_ is tested
    // too. Decoding lets "a%2Bb" match an expected "a+b".
    if (done_ || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != expectedState_) {
        answer(socket, 400, "Bad Request", "text/plain", "Bad request");
        return;
    }
    const bool failed = query.hasQueryItem(QStringLiteral("error"));
    answer(socket, failed ? 400 : 200, failed ? "Bad Request" : "OK", "text/html",
           failed ? pages_.failure : pages_.success);
    // An `error` redirect also ends the wait with its query, so the caller has to look for that
    // item. This comes after answer(), as a slot on finished() may destroy the server.
    finish(query);
}

void LoopbackRedirectServer::answer(QTcpSocket* socket, int status, const QByteArray& reason,
                                    const QByteArray& contentType, const QByteArray& body) {
    socket->setProperty("answered", true);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    socket->write(response);
    // The answer must reach the browser even when the server is destroyed right after it: the socket
    // lives on by itself until it has flushed and closed.
    socket->setParent(nullptr);
    // Closes only after the written bytes have gone out; `disconnected` then deletes the socket
    // through the connection made in onNewConnection().
    socket->disconnectFromHost();
}

// The first caller settles the result and later calls do nothing. The signal goes last, so whoever
// it wakes finds result_ set and the server closed.
void LoopbackRedirectServer::finish(std::optional<QUrlQuery> result) {
    if (done_) return;
    done_ = true;
    result_ = std::move(result);
    timeout_.cancel();
    server_->close();
    emit finished();
}

}  // namespace norv
