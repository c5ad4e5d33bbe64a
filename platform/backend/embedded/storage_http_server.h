#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

#include "platform/backend/embedded/object_store.h"

class QTcpServer;

namespace norv::backend::embedded {

// Read-only HTTP/1.1 on 127.0.0.1 for the public objects of the embedded storage:
// GET and HEAD /storage/v1/object/public/<bucket>/<percent-encoded key>. One response per connection.
// Lives on the storage worker thread; small files are sent at once, larger ones in chunks as the
// socket drains, so a slow reader holds no memory and no other connection waits for it.
// Any local program may connect: a connection that sends no whole head, or stops reading, within the
// time-out is closed, and connections beyond kMaxConnections are answered 503 at once.
class StorageHttpServer : public QObject {
public:
    // `lookup` gives a public object or throws StorageError.
    using Lookup = std::function<StoredObject(const QString& bucket, const QString& key)>;

    explicit StorageHttpServer(Lookup lookup, QObject* parent = nullptr);

    // Listens on 127.0.0.1:`port` as well (0: any free port) and gives the port, or 0 when that port
    // cannot be had. Every port listened on serves the same objects.
    quint16 listen(quint16 port = 0);

    // How long a connection may take for its head, and may make no progress while answered.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    static constexpr qint64 kChunkSize = 64 * 1024;
    static constexpr int kMaxConnections = 64;
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

private:
    void accept(QTcpServer* server);

    Lookup lookup_;
    QList<QTcpServer*> servers_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    int open_ = 0;
};

}  // namespace norv::backend::embedded
