#include "platform/backend/embedded/embedded_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSemaphore>
#include <utility>

#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/object_store.h"
#include "platform/backend/embedded/storage_http_server.h"
#include "platform/backend/embedded/storage_key.h"
#include "platform/backend/embedded/storage_request.h"
#include "platform/backend/storage_error.h"
#include "platform/state/errors.h"
#include "platform/system/owner_only.h"

namespace norv::backend {

using embedded::ObjectStore;
using embedded::StorageHttpServer;
using embedded::StorageRequest;
using embedded::StoredObject;

class EmbeddedStorage::Worker : public QObject {
public:
    // Serves public objects before anything else, then tells `listening` the port of new public URLs
    // (0: none could be had), then opens the store: a URL stored in a row answers from the start.
    void open(const QString& storageFolder, const QString& schemaFolder, const QString& tablesFile,
              const std::function<void(quint16)>& listening) {
        portFile_ = QDir(storageFolder).filePath(QStringLiteral("public_port"));
        quint16 port = 0;
        try {
            port = serve();
        } catch (const StorageError&) {
            // publicUrl() tries again and reports it
        }
        listening(port);
        try {
            store_ = std::make_unique<ObjectStore>(storageFolder, schemaFolder, tablesFile);
        } catch (...) {
            openError_ = std::current_exception();
        }
        savePorts();  // the store has made the folder on a first run
    }

    ObjectStore& store() {
        if (!store_) std::rethrow_exception(openError_);
        return *store_;
    }

    // Public URLs end up stored in rows (avatars, note images), so every port they were ever made with is
    // remembered and listened on again whenever it is free. New URLs take the first of them that could be
    // had; when another program holds them all, a new port, remembered as well. Throws StorageError.
    quint16 serve() {
        if (!server_)
            server_ = new StorageHttpServer(
                [this](const QString& bucket, const QString& key) -> StoredObject {
                    return store().publicObject(bucket, key);
                },
                this);
        QList<quint16> known = knownPorts();
        quint16 port = 0;
        for (const quint16 candidate : known) {
            const quint16 listened = server_->listen(candidate);
            if (port == 0) port = listened;
        }
        if (port != 0) return port;
        port = server_->listen(0);
        if (port == 0)
            throw StorageError::internal(QStringLiteral("cannot serve public objects on 127.0.0.1"));
        known.append(port);
        // The first port keeps the URLs of the first run; the others are fallbacks, the oldest forgotten
        // first.
        while (known.size() > kMaxKnownPorts) known.removeAt(1);
        unsavedPorts_ = known;
        savePorts();
        return port;
    }

    // The server asks the store: it goes first.
    ~Worker() override { delete server_; }

private:
    static constexpr int kMaxKnownPorts = 8;

    // Writes the ports to remember, once the storage folder is there.
    void savePorts() {
        if (unsavedPorts_.isEmpty() || !QFileInfo(portFile_).dir().exists()) return;
        QSaveFile save(portFile_);
        if (!owner_only::open(save, QIODevice::WriteOnly)) return;
        for (const quint16 remembered : std::as_const(unsavedPorts_))
            save.write(QByteArray::number(remembered) + '\n');
        if (save.commit()) unsavedPorts_.clear();
    }

    QList<quint16> knownPorts() const {
        QFile file(portFile_);
        QList<quint16> ports;
        if (!file.open(QIODevice::ReadOnly)) return ports;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const quint16 port = line.trimmed().toUShort();
            if (port != 0 && !ports.contains(port)) ports.append(port);
        }
        return ports;
    }

    std::unique_ptr<ObjectStore> store_;
    std::exception_ptr openError_;
    StorageHttpServer* server_ = nullptr;
    QString portFile_;
    QList<quint16> unsavedPorts_;
};

EmbeddedStorage::EmbeddedStorage(const QString& dataFolder, const QString& schemaFolder,
                                 std::function<QString()> currentUserId)
    : worker_(QStringLiteral("norv-embedded-storage"), std::make_unique<Worker>()),
      currentUserId_(std::move(currentUserId)) {
    const QString storageFolder = QDir(dataFolder).filePath(QStringLiteral("storage"));
    const QString tablesFile = EmbeddedTransport::databaseFile(dataFolder);
    // Waits for the listening only (a socket call), not for the store's disk work.
    auto listened = std::make_shared<QSemaphore>();
    auto port = std::make_shared<quint16>(0);
    worker_.post([storageFolder, schemaFolder, tablesFile, listened, port](Worker& worker) {
        worker.open(storageFolder, schemaFolder, tablesFile, [&](quint16 got) {
            *port = got;
            listened->release();
        });
    });
    listened->acquire();
    publicPort_ = *port;
}

// The worker thread lets the requests already queued finish, so no caller waits on a promise that never
// settles; the store closes with the worker.
EmbeddedStorage::~EmbeddedStorage() = default;

template <typename T, typename Body>
QCoro::Task<T> EmbeddedStorage::onWorker(Body body) {
    const QString user = currentUserId_ ? currentUserId_() : QString();
    return worker_.call([body = std::move(body), user](Worker& worker) -> T {
        try {
            return body(worker.store(), user);
        } catch (const StorageError&) {
            throw;
        } catch (const std::exception& e) {
            throw StorageError::internal(norv::describeError(e));
        }
    });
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

QCoro::Task<QByteArray> EmbeddedStorage::downloadPublic(QString bucket, QString path) {
    return onWorker<QByteArray>([=](ObjectStore& store, const QString&) {
        QFile file(store.publicObject(bucket, path).filePath);
        if (!file.open(QIODevice::ReadOnly)) throw StorageError::objectNotFound();
        return file.readAll();
    });
}

QString EmbeddedStorage::publicUrl(const QString& bucket, const QString& path) {
    if (publicPort_ == 0) {
        // No port could be had at the start: try again. Listening is a socket call, not disk work: the
        // wait is only for requests queued before it.
        std::exception_ptr error;
        worker_.callBlocking([&](Worker& worker) {
            try {
                publicPort_ = worker.serve();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error) std::rethrow_exception(error);
    }
    return QStringLiteral("http://127.0.0.1:%1%2%3")
        .arg(publicPort_)
        .arg(QString::fromLatin1(StorageRequest::kRoute), embedded::StorageKey::encodePath(bucket, path));
}

}  // namespace norv::backend
