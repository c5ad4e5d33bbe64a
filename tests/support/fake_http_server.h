#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tests/support/wait.h"

class QTcpServer;
class QTcpSocket;

namespace norv::test {

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests that talk to outside services. Routes answer
// with a status, headers and body, after an optional delay, or drop the connection without answering;
// streamed answers are written in chunks, either all at once from a list or one by one as the test
// decides. Every request is recorded. Runs on the thread that created it; keep-alive connections are
// served request after request.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;       // decoded path without the query
        QByteArray target;  // the request target as sent
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased; repeated headers joined with ", "
        QByteArray body;                        // a chunked body arrives here decoded
        quint16 peerPort = 0;                   // tells connections apart

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    // Takes one complete HTTP/1.1 request (Content-Length or chunked body) off the front of `buffer`,
    // or nullopt while it is incomplete.
    static std::optional<Request> takeRequest(QByteArray& buffer);

    struct Response {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Latency before the answer starts (real time: this stands in for the network).
        int delayMs = 0;
        // No answer until releaseHeld() (or the server is destroyed).
        bool hold = false;
        // The connection is closed once the request has been read; no byte is answered.
        bool closeWithoutAnswer = false;
        // When not empty the body is sent with chunked transfer encoding, one chunk per entry (after
        // `body`, if any), `chunkDelayMs` apart.
        QList<QByteArray> chunks;
        int chunkDelayMs = 0;
        // The connection is closed after the answer (no keep-alive).
        bool closeAfter = false;

        Response& header(QByteArray name, QByteArray value) {
            headers.append({std::move(name), std::move(value)});
            return *this;
        }
        static Response text(int status, QByteArray body,
                             QByteArray contentType = "text/plain; charset=utf-8");
        static Response json(int status, QByteArray body);
        static Response dropConnection();
    };

    // A streamed answer under the test's control: the status line and headers are sent at once (with
    // chunked transfer encoding), then every write() is one chunk. Safe to use after the client went away.
    class ResponseStream {
    public:
        void write(const QByteArray& chunk);
        // Sends the closing chunk; the connection stays open for the next request.
        void finish();
        // Drops the connection in the middle of the answer.
        void abort();
        bool isOpen() const;
        // Whether the client still holds the connection (also after finish()).
        bool clientConnected() const;
        // Bytes written and not yet taken by the connection.
        qint64 waiting() const;

    private:
        friend class FakeHttpServer;
        QPointer<QTcpSocket> socket_;
        bool finished_ = false;
        std::function<void()> onDone_;
    };

    using Handler = std::function<Response(const Request&)>;
    using StreamHandler = std::function<void(const Request&, std::shared_ptr<ResponseStream> stream)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Routes match on the method (empty: any) and the exact path; the last added route wins.
    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, Response response);
    // A streamed answer starts with `status` and `contentType`.
    void routeStream(const QByteArray& method, const QString& path, StreamHandler handler, int status = 200,
                     QByteArray contentType = "text/event-stream");
    // Answers requests no route takes; by default 404 with an empty body.
    void setFallback(Handler handler);

    // Requests in the order they were read.
    const QList<Request>& requests() const { return requests_; }
    int requestCount(const QString& path) const;
    void clearRequests() { requests_.clear(); }
    // Runs the event loop until `count` requests have been read in all.
    bool waitForRequests(int count, int timeoutMs = kWaitTimeoutMs) const;

    // Lets every held answer go out now.
    void releaseHeld();

    // While false the port refuses connections, as a server that is gone does: the listener is closed and
    // the open connections are dropped. True listens on the same port again.
    void setListening(bool listening);

    // A slow uplink: from now on the server reads no more than `bytes` of what clients send (in all), and
    // more only as allowReading() adds to it; a client's sending stalls once the connection's buffers are
    // full. The connections' receive buffers are kept small, so that the stall comes soon.
    void limitReading(qint64 bytes);
    void allowReading(qint64 bytes);
    // What the server may still read before it stops (-1: no limit).
    qint64 readingAllowance() const { return readBudget_; }
    // What the server has read of what clients sent, in all.
    qint64 bytesRead() const { return bytesRead_; }

Q_SIGNALS:
    void requestReceived(const Request& request);

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
        StreamHandler streamHandler;
        int streamStatus = 200;
        QByteArray streamContentType;
    };
    struct Connection;

    void onNewConnection();
    void onReadable(const std::shared_ptr<Connection>& connection);
    void throttle(QTcpSocket* socket) const;
    void serveNext(const std::shared_ptr<Connection>& connection);
    void answer(const std::shared_ptr<Connection>& connection, const Request& request);
    void send(const std::shared_ptr<Connection>& connection, const Response& response);
    void sendChunks(const std::shared_ptr<Connection>& connection, QList<QByteArray> chunks, int delayMs,
                    bool closeAfter);
    void done(const std::shared_ptr<Connection>& connection, bool close);
    const Route* findRoute(const Request& request) const;

    QTcpServer* server_;
    quint16 port_ = 0;  // kept while the server does not listen
    QList<Route> routes_;
    Handler fallback_;
    QList<Request> requests_;
    QList<std::function<void()>> held_;
    qint64 readBudget_ = -1;  // -1: no limit
    qint64 bytesRead_ = 0;
    QList<std::shared_ptr<Connection>> connections_;
};

}  // namespace norv::test
