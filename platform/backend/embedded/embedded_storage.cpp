#include "platform/backend/embedded/embedded_storage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>

#include "platform/backend/embedded/object_store.h"
#include "platform/backend/embedded/storage_http_server.h"
#include "platform/backend/embedded/storage_key.h"
#include "platform/backend/embedded/storage_request.h"
#include "platform/backend/storage_error.h"

namespace norv::backend {

using embedded::ObjectStore;
using embedded::StorageHttpServer;
using embedded::StoredObject;

class EmbeddedStorage::Worker : public QObject {
public:
    void open(const QString& storageFolder, const QString& bucketsFile) {
        portFile_ = QDir(storageFolder).filePath(QStringLiteral("public_port"));
        try {
            store_ = std::make_unique<ObjectStore>(storageFolder, bucketsFile);
        } catch (...) {
            openError_ = std::current_exception();
        }
    }

    ObjectStore& store() {
        if (!store_) std::rethrow_exception(openError_);
        return *store_;
    }

    quint16 serve() {
        if (!server_)
            server_ = new StorageHttpServer(
                [this](const QString& bucket, const QString& key) -> StoredObject {
                    return store().publicObject(bucket, key);
                },
                this);
        // Public URLs end up stored in rows (avatars, note images): serve them on the same port every run.
        QFile file(portFile_);
        const quint16 preferred = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toUShort() : 0;
        file.close();
        quint16 port = preferred != 0 ? server_->listen(preferred) : 0;
        if (port == 0) port = server_->listen(0);
        if (port == 0)
            throw StorageError::internal(QStringLiteral("cannot serve public objects on 127.0.0.1"));
        if (port != preferred) {
            QSaveFile save(portFile_);
            if (save.open(QIODevice::WriteOnly)) {
                save.write(QByteArray::number(port));
                save.commit();
            }
        }
        return port;
    }

    // The server asks the store: it goes first.
    ~Worker() override { delete server_; }

private:
    std::unique_ptr<ObjectStore> store_;
    std::exception_ptr openError_;
    StorageHttpServer* server_ = nullptr;
    QString portFile_;
};

namespace {

template <typename T>
struct StorageOutcome {
    T value;
    std::exception_ptr error;
};

}  // namespace

EmbeddedStorage::EmbeddedStorage(const QString& dataFolder, const QString& bucketsFile,
                                 std::function<QString()> currentUserId)
    : worker_(QStringLiteral("norv-embedded-storage"), std::make_unique<Worker>()),
      currentUserId_(std::move(currentUserId)) {
    const QString storageFolder = QDir(dataFolder).filePath(QStringLiteral("storage"));
    worker_.post([storageFolder, bucketsFile](Worker& worker) { worker.open(storageFolder, bucketsFile); });
}

// The worker thread lets the requests already queued finish, so no caller waits on a promise that never
// settles; the store closes with the worker.
EmbeddedStorage::~EmbeddedStorage() = default;

template <typename T, typename Body>
QCoro::Task<T> EmbeddedStorage::onWorker(Body body) {
    auto promise = std::make_shared<QPromise<StorageOutcome<T>>>();
    QFuture<StorageOutcome<T>> future = promise->future();
    promise->start();
    const QString user = currentUserId_ ? currentUserId_() : QString();
    worker_.post([promise, body = std::move(body), user](Worker& worker) {
        StorageOutcome<T> outcome;
        try {
            outcome.value = body(worker.store(), user);
        } catch (const StorageError&) {
            outcome.error = std::current_exception();
        } catch (const std::exception& e) {
            outcome.error = std::make_exception_ptr(StorageError::internal(QString::fromUtf8(e.what())));
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    StorageOutcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.value);
}

QCoro::Task<QJsonObject> EmbeddedStorage::upload(QString bucket, QString path, QByteArray bytes,
                                                 UploadHeaders headers) {
    return onWorker<QJsonObject>([=](ObjectStore& store, const QString& user) {
        return store.upload(bucket, path, bytes, headers, user);
    });
}

QCoro::Task<QByteArray> EmbeddedStorage::download(QString bucket, QString path) {
    return onWorker<QByteArray>(
        [=](ObjectStore& store, const QString& user) { return store.download(bucket, path, user); });
}

QCoro::Task<QJsonArray> EmbeddedStorage::list(QString bucket, QString prefix, SearchOptions options) {
    return onWorker<QJsonArray>(
        [=](ObjectStore& store, const QString& user) { return store.list(bucket, prefix, options, user); });
}

QCoro::Task<QJsonArray> EmbeddedStorage::remove(QString bucket, QStringList paths) {
    return onWorker<QJsonArray>(
        [=](ObjectStore& store, const QString& user) { return store.remove(bucket, paths, user); });
}

QString EmbeddedStorage::publicUrl(const QString& bucket, const QString& path) {
    quint16 port = 0;
    std::exception_ptr error;
    // Listening is a socket call, not disk work: the wait is only for requests queued before it.
    worker_.callBlocking([&](Worker& worker) {
        try {
            port = worker.serve();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return QStringLiteral("http://127.0.0.1:%1%2%3")
        .arg(port)
        .arg(QString::fromLatin1(embedded::StorageRequest::kRoute),
             embedded::StorageKey::encodePath(bucket, path));
}

}  // namespace norv::backend
