#include "platform/backend/embedded/storage_http_server.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/backend/embedded/content_type.h"
#include "platform/backend/embedded/storage_request.h"
#include "platform/backend/storage_error.h"
#include "platform/net/http_status.h"
#include "platform/state/errors.h"

namespace norv::backend::embedded {

namespace {

QByteArray httpDate(const QString& isoTime) {
    const QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs).toUTC();
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// The head of an object's response, made only of values that passed a check: a stored value is the
// uploader's text. An object without a plain type to serve it as goes out as a download, and no reader may
// take its bytes for another type than the one said.
QByteArray objectHead(const StoredObject& object, qint64 length) {
    const std::optional<ContentType> type = ContentType::parse(object.contentType);
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: ";
    if (type)
        head += type->text.toLatin1();
    else
        head += "application/octet-stream\r\nContent-Disposition: attachment";
    head += "\r\nX-Content-Type-Options: nosniff\r\nContent-Length: " + QByteArray::number(length);
    head += "\r\nCache-Control: " + (isPlainHeaderValue(object.cacheControl) ? object.cacheControl.toLatin1()
                                                                             : QByteArray("no-cache"));
    if (isPlainHeaderValue(object.eTag)) head += "\r\nETag: " + object.eTag.toLatin1();
    return head + "\r\nLast-Modified: " + httpDate(object.updatedAt) + "\r\nConnection: close\r\n\r\n";
}

// One request and its response; owned by (a child of) its socket.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, const StorageHttpServer::Lookup& lookup, std::chrono::milliseconds timeout,
               bool refused)
        : QObject(socket), socket_(socket), lookup_(lookup), timer_(new QTimer(this)) {
        // Never holds more than a head's worth of unread bytes.
        socket_->setReadBufferSize(StorageRequest::kMaxHeadSize);
        // One time-out for the whole head, however slowly it trickles in; while answering, for each stall.
        timer_->setSingleShot(true);
        timer_->setInterval(timeout);
        connect(timer_, &QTimer::timeout, this, [this] { drop(); });
        timer_->start();
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            timer_->start();
            sendMore();
        });
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        if (refused)
            fail(503, {});
        else
            read();
    }

private:
    void read() {
        if (responding_) return;
        request_ += socket_->read(StorageRequest::kMaxHeadSize - request_.size());
        const StorageRequest request = StorageRequest::parse(request_);
        head_ = request.headOnly;
        if (request.state == StorageRequest::State::Incomplete) return;
        responding_ = true;
        timer_->start();
        if (request.state == StorageRequest::State::Refused) return fail(request.status, request.error);
        respond(request.bucket, request.key);
    }

    void respond(const QString& bucket, const QString& key) {
        StoredObject object;
        try {
            object = lookup_(bucket, key);
        } catch (const StorageError& error) {
            return fail(error.statusCode == QStringLiteral("404") ? 404 : error.httpStatus(), error);
        } catch (const std::exception& error) {
            // Nothing thrown may leave the event loop of the storage thread.
            return fail(500, StorageError::internal(norv::describeError(error)));
        }
        file_.setFileName(object.filePath);
        if (!file_.open(QIODevice::ReadOnly)) return fail(404, StorageError::objectNotFound());
        remaining_ = file_.size();
        socket_->write(objectHead(object, remaining_));
        if (head_) remaining_ = 0;
        sendMore();
    }

    // Keeps at most one chunk queued in the socket.
    void sendMore() {
        if (!responding_) return;
        while (remaining_ > 0 && socket_->bytesToWrite() < StorageHttpServer::kChunkSize) {
            const QByteArray chunk = file_.read(std::min(remaining_, StorageHttpServer::kChunkSize));
            if (chunk.isEmpty()) return drop();  // the file shrank under us; the client sees a short body
            remaining_ -= chunk.size();
            socket_->write(chunk);
        }
        if (remaining_ == 0 && !closing_) {
            closing_ = true;
            file_.close();
            socket_->disconnectFromHost();  // after the queued bytes are written
        }
    }

    void fail(int status, const std::optional<StorageError>& error) {
        responding_ = true;
        const QByteArray body =
            error ? QJsonDocument(error->toJson()).toJson(QJsonDocument::Compact) : QByteArray();
        QByteArray response =
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
        if (status == 405) response += "Allow: GET, HEAD\r\n";
        if (!body.isEmpty())
            response += "Content-Type: application/json\r\nX-Content-Type-Options: nosniff\r\n";
        response += "Content-Length: " + QByteArray::number(head_ ? 0 : body.size()) +
                    "\r\nConnection: close\r\n\r\n";
        if (!head_) response += body;
        socket_->write(response);
        remaining_ = 0;
        sendMore();
    }

    void drop() {
        socket_->abort();
        socket_->deleteLater();
    }

    QTcpSocket* socket_;
    const StorageHttpServer::Lookup& lookup_;
    QTimer* timer_;
    QByteArray request_;
    QFile file_;
    qint64 remaining_ = 0;
    bool head_ = false;
    bool responding_ = false;
    bool closing_ = false;
};

}  // namespace

StorageHttpServer::StorageHttpServer(Lookup lookup, QObject* parent)
    : QObject(parent), lookup_(std::move(lookup)) {}

quint16 StorageHttpServer::listen(quint16 port) {
    for (const QTcpServer* server : servers_)
        if (port != 0 && server->serverPort() == port) return port;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        delete server;
        return 0;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    servers_.append(server);
    return server->serverPort();
}

void StorageHttpServer::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        new Connection(socket, lookup_, timeout_, open_ > kMaxConnections);
    }
}

}  // namespace norv::backend::embedded
