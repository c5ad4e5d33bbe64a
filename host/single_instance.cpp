#include "host/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace norv::host {

namespace {

constexpr char kReceipt[] = "ok\n";
// A connection that sends no full line in this time is dropped, so a stuck peer holds nothing for long.
constexpr int kReadTimeoutMs = 5000;

std::optional<QString> decodeMessage(const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError()) return std::nullopt;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) return std::nullopt;
    }
    return text;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QString identity, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), identity_(std::move(identity)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName() const {
    // The same folder reached through another path (a link, a trailing slash) is the same instance.
    const QFileInfo info(folder_);
    const QString canonical =
        info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(canonical.toUtf8() + '\n' + identity_.toUtf8() + '\n' + QByteArray::number(::getuid()));
    return QStringLiteral("norv-instance-") + QString::fromLatin1(hash.result().toHex().left(32));
}

QString SingleInstance::lockFilePath() const {
    return QDir(folder_).filePath(QStringLiteral("instance.lock"));
}

SingleInstance::Claim SingleInstance::claim() {
    if (!QDir().mkpath(folder_)) return Claim::Unavailable;
    lock_ = std::make_unique<QLockFile>(lockFilePath());
    // Held for the whole run: only an owner that is gone makes it stale, never its age.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const bool taken = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        return taken ? Claim::Running : Claim::Unavailable;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName();
    if (!server_->listen(name)) {
        // A first start that crashed left its socket behind; holding the lock, we know nobody listens on it.
        QLocalServer::removeServer(name);
        if (!server_->listen(name))
            qWarning().noquote() << QStringLiteral("Later starts cannot reach this one: ") +
                                        server_->errorString();
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    return Claim::First;
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Only the first line counts; the peer waits for the receipt before it sends anything else.
        if (socket->property("served").toBool()) return;
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        socket->setProperty("served", true);
        const std::optional<QString> message = decodeMessage(line.chopped(1));
        socket->write(kReceipt);
        socket->disconnectFromServer();
        if (message) emit messageReceived(*message);
    });
}

bool SingleInstance::handOver(const QString& message, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    const QString name = serverName();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(deadline.remainingTime()))) break;
        // The first start may hold the lock but not listen yet.
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    socket.write(message.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray receipt;
    while (!receipt.contains('\n')) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
        receipt += socket.readAll();
    }
    return receipt == kReceipt;
}

}  // namespace norv::host
