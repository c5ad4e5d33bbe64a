#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace norv::host {

// One running program per folder and identity. The first start takes a lock file in the folder and listens
// on a local socket whose name is derived from the folder, the identity and the user; a later start finds
// the lock taken and hands a one-line message (a link, or nothing) to the first one over that socket.
//
// The lock decides who is first; the socket only carries messages. A crashed first start leaves both
// behind: its lock is stale (its process is gone), and the socket is replaced by the next first start.
// The socket is reachable by its owner only, and a message that is too long or not UTF-8 text is dropped.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        First,        // this process holds the lock and receives the messages of later starts
        Running,      // another live process holds it: hand over and end
        Unavailable,  // no lock can be taken here (unwritable folder): go on alone
    };

    SingleInstance(QString folder, QString identity, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

    // Sends `message` (one line) to the first process and waits for its receipt. False when nobody
    // answers within `timeout`.
    bool handOver(const QString& message, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The socket's name, the same in every process of this user that names the same folder and identity.
    QString serverName() const;
    QString lockFilePath() const;

    static constexpr qsizetype kMaxMessageBytes = 16 * 1024;

signals:
    // A later start's message, as it sent it.
    void messageReceived(const QString& message);

private:
    void serve(QLocalSocket* socket);

    QString folder_;
    QString identity_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace norv::host
