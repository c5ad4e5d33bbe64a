#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "platform/backend/embedded/object_store.h"

class QTcpServer;

namespace norv::backend::embedded {

// Read-only HTTP/1.1 on 127.0.0.1 for the public objects of the embedded storage:
// GET and HEAD /storage/v1/object/public/<bucket>/<percent-encoded key>. One response per connection.
// Lives on the storage worker thread; small files are sent at once, larger ones in chunks as the
// socket drains, so a slow reader holds no memory and no other connection waits for it.
class StorageHttpServer : public QObject {
public:
    // `lookup` gives a public object or throws StorageError.
    using Lookup = std::function<StoredObject(const QString& bucket, const QString& key)>;

    explicit StorageHttpServer(Lookup lookup, QObject* parent = nullptr);

    // Starts listening (once) and gives the port; throws StorageError. The preferred port is tried first,
    // so that public URLs stored by an earlier run keep working; when it is taken, any free port serves.
    quint16 listen(quint16 preferred = 0);

    static constexpr qint64 kChunkSize = 64 * 1024;
    static constexpr qint64 kMaxHeaderSize = 16 * 1024;
    static inline const QByteArray kRoute = QByteArrayLiteral("/storage/v1/object/public/");

private:
    void accept();

    Lookup lookup_;
    QTcpServer* server_;
};

}  // namespace norv::backend::embedded
