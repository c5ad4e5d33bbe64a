#include "platform/backend/embedded/storage_http_server.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/backend/embedded/storage_key.h"
#include "platform/backend/storage_error.h"
#include "platform/net/http_status.h"

namespace norv::backend::embedded {

namespace {

QByteArray httpDate(const QString& isoTime) {
    const QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs).toUTC();
    return QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// One request and its response; owned by (a child of) its socket.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, const StorageHttpServer::Lookup& lookup)
        : QObject(socket), socket_(socket), lookup_(lookup) {
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { sendMore(); });
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        read();
    }

private:
    void read() {
        if (responding_) return;
        request_ += socket_->readAll();
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end > StorageHttpServer::kMaxHeaderSize ||
            (end < 0 && request_.size() > StorageHttpServer::kMaxHeaderSize))
            return fail(431, {});
        if (end < 0) return;
        responding_ = true;
        respond(request_.left(request_.indexOf("\r\n")));
    }

    void respond(const QByteArray& requestLine) {
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return fail(400, {});
        const QByteArray& method = parts[0];
        if (method != "GET" && method != "HEAD") return fail(405, {});
        head_ = method == "HEAD";
        QByteArray target = parts[1];
        target = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (!target.startsWith(StorageHttpServer::kRoute)) return fail(404, StorageError::objectNotFound());
        const QByteArray rest = target.mid(StorageHttpServer::kRoute.size());
        const qsizetype slash = rest.indexOf('/');
        const QString bucket = QString::fromUtf8(QByteArray::fromPercentEncoding(rest.left(slash)));
        const QString key = slash < 0 ? QString() : StorageKey::decodePath(rest.mid(slash + 1));
        if (!StorageKey::isValid(key)) return fail(400, StorageError::invalidKey(key));
        StoredObject object;
        try {
            object = lookup_(bucket, key);
        } catch (const StorageError& error) {
            return fail(error.statusCode == QStringLiteral("404") ? 404 : error.httpStatus(), error);
        }
        file_.setFileName(object.filePath);
        if (!file_.open(QIODevice::ReadOnly)) return fail(404, StorageError::objectNotFound());
        remaining_ = file_.size();
        QByteArray headers =
            "HTTP/1.1 200 OK\r\nContent-Type: " + object.contentType.toLatin1() +
            "\r\nContent-Length: " + QByteArray::number(remaining_) +
            "\r\nCache-Control: " + object.cacheControl.toLatin1() + "\r\nETag: " + object.eTag.toLatin1() +
            "\r\nLast-Modified: " + httpDate(object.updatedAt) + "\r\nConnection: close\r\n\r\n";
        socket_->write(headers);
        if (head_) remaining_ = 0;
        sendMore();
    }

    // Keeps at most one chunk queued in the socket.
    void sendMore() {
        if (!responding_) return;
        while (remaining_ > 0 && socket_->bytesToWrite() < StorageHttpServer::kChunkSize) {
            const QByteArray chunk = file_.read(std::min(remaining_, StorageHttpServer::kChunkSize));
            if (chunk.isEmpty()) {
                socket_->abort();  // the file shrank under us; the client sees a short body
                return;
            }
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
        if (!body.isEmpty()) response += "Content-Type: application/json\r\n";
        response += "Content-Length: " + QByteArray::number(head_ ? 0 : body.size()) +
                    "\r\nConnection: close\r\n\r\n";
        if (!head_) response += body;
        socket_->write(response);
        remaining_ = 0;
        sendMore();
    }

    QTcpSocket* socket_;
    const StorageHttpServer::Lookup& lookup_;
    QByteArray request_;
    QFile file_;
    qint64 remaining_ = 0;
    bool head_ = false;
    bool responding_ = false;
    bool closing_ = false;
};

}  // namespace

StorageHttpServer::StorageHttpServer(Lookup lookup, QObject* parent)
    : QObject(parent), lookup_(std::move(lookup)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

quint16 StorageHttpServer::listen(quint16 preferred) {
    if (!server_->isListening() && !(preferred != 0 && server_->listen(QHostAddress::LocalHost, preferred)) &&
        !server_->listen(QHostAddress::LocalHost, 0))
        throw StorageError::internal(
            QStringLiteral("cannot serve public objects: %1").arg(server_->errorString()));
    return server_->serverPort();
}

void StorageHttpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) new Connection(socket, lookup_);
}

}  // namespace norv::backend::embedded
