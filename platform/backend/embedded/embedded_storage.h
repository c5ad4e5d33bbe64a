#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/async/worker_thread.h"
#include "platform/backend/storage_transport.h"

namespace norv::backend {

// Object storage on the local data folder: buckets as declared in <schema folder>/storage/buckets.json,
// objects under <data folder>/storage/<bucket>/, records in <data folder>/storage/objects.sqlite3. Bucket
// rules read the tables of the embedded engine on the same data folder, as the signed-in user sees them. All
// disk work runs on a worker thread of its own; results come back on the caller's event loop. Public objects
// are served over HTTP on 127.0.0.1 from construction on, on the ports kept in
// <data folder>/storage/public_port.
class EmbeddedStorage : public StorageTransport {
public:
    // `currentUserId` names the signed-in user (empty: nobody) for the bucket rules; it is asked on the
    // caller's thread at every request. Opening problems are reported by every request as StorageError.
    EmbeddedStorage(const QString& dataFolder, const QString& schemaFolder,
                    std::function<QString()> currentUserId);
    ~EmbeddedStorage() override;

    QCoro::Task<QJsonObject> upload(QString bucket, QString path, QByteArray bytes,
                                    UploadHeaders headers) override;
    QCoro::Task<QByteArray> download(QString bucket, QString path) override;
    QCoro::Task<QJsonArray> list(QString bucket, QString prefix, SearchOptions options) override;
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths) override;
    // "http://127.0.0.1:<port>/storage/v1/object/public/<bucket>/<encoded path>"; throws StorageError when
    // the server cannot listen.
    QString publicUrl(const QString& bucket, const QString& path) override;
    // What the public URL of an object serves: the object of a public bucket, to anyone, whatever the
    // bucket's rules say; objects of private buckets are "not found".
    QCoro::Task<QByteArray> downloadPublic(QString bucket, QString path);

private:
    class Worker;
    template <typename T, typename Body>
    QCoro::Task<T> onWorker(Body body);

    WorkerThread<Worker> worker_;
    std::function<QString()> currentUserId_;
    quint16 publicPort_ = 0;
};

}  // namespace norv::backend
