#include "platform/backend/embedded/embedded_storage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QThread>

#include "platform/backend/embedded/object_store.h"
#include "platform/backend/embedded/storage_http_server.h"
#include "platform/backend/embedded/storage_key.h"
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
        const quint16 port = server_->listen(preferred);
        if (port != preferred) {
            QSaveFile save(portFile_);
            if (save.open(QIODevice::WriteOnly)) {
                save.write(QByteArray::number(port));
                save.commit();
            }
        }
        return port;
    }

    void close() {
        delete server_;
        server_ = nullptr;
        store_.reset();
    }

private:
    std::unique_ptr<ObjectStore> store_;
    std::exception_ptr openError_;
    StorageHttpServer* server_ = nullptr;
    QString portFile_;
};

namespace {

template <typename T>
struct Outcome {
    T value;
    std::exception_ptr error;
};

}  // namespace

EmbeddedStorage::EmbeddedStorage(const QString& dataFolder, const QString& bucketsFile,
                                 std::function<QString()> currentUserId)
    : currentUserId_(std::move(currentUserId)) {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("norv-embedded-storage"));
    worker_ = new Worker;
    worker_->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker_, &QObject::deleteLater);
    thread->start();
    const QString storageFolder = QDir(dataFolder).filePath(QStringLiteral("storage"));
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, storageFolder, bucketsFile] { worker->open(storageFolder, bucketsFile); },
        Qt::QueuedConnection);
}

EmbeddedStorage::~EmbeddedStorage() {
    QThread* thread = worker_->thread();
    // Requests already queued finish first, so no caller waits on a promise that never settles.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->close(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

template <typename T, typename Body>
QCoro::Task<T> EmbeddedStorage::onWorker(Body body) {
    auto promise = std::make_shared<QPromise<Outcome<T>>>();
    QFuture<Outcome<T>> future = promise->future();
    promise->start();
    const QString user = currentUserId_ ? currentUserId_() : QString();
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, promise, body = std::move(body), user] {
            Outcome<T> outcome;
            try {
                outcome.value = body(worker->store(), user);
            } catch (const StorageError&) {
                outcome.error = std::current_exception();
            } catch (const std::exception& e) {
                outcome.error = std::make_exception_ptr(StorageError::internal(QString::fromUtf8(e.what())));
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        },
        Qt::QueuedConnection);
    Outcome<T> outcome = co_await future;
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
    QMetaObject::invokeMethod(
        worker_,
        [&] {
            try {
                port = worker_->serve();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
    return QStringLiteral("http://127.0.0.1:%1%2%3")
        .arg(port)
        .arg(QString::fromLatin1(StorageHttpServer::kRoute), embedded::StorageKey::encodePath(bucket, path));
}

}  // namespace norv::backend
