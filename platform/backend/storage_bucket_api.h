#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/backend/storage_transport.h"

namespace norv::backend {

struct FileOptions {
    QString cacheControl = QStringLiteral("3600");  // seconds, sent as "max-age=<seconds>"
    QString contentType;                            // guessed from the file name when empty
    bool upsert = false;
};

struct UploadResult {
    QString id;
    QString path;      // bucket-relative
    QString fullPath;  // "<bucket>/<path>"
};

// A listed (or removed) object. Folders of a listing have an empty id and no metadata.
struct FileObject {
    QString name;
    QString id;
    QString bucketId;
    QString owner;
    QString createdAt;
    QString updatedAt;
    QString lastAccessedAt;
    QJsonObject metadata;  // size, mimetype, cacheControl, eTag, lastModified, contentLength, httpStatusCode

    bool isFolder() const { return id.isEmpty(); }
    static FileObject fromJson(const QJsonObject& json);
};

// The objects of one bucket. Cheap to copy; copies share the transport.
class StorageBucketApi {
public:
    StorageBucketApi(std::shared_ptr<StorageTransport> transport, QString bucket);

    const QString& bucket() const { return bucket_; }

    QCoro::Task<UploadResult> upload(QString path, QByteArray bytes, FileOptions options = {}) const;
    // Reads the local file off the caller's thread; its name guides the content type.
    QCoro::Task<UploadResult> uploadFile(QString path, QString localFilePath, FileOptions options = {}) const;
    // Replaces the object (an upload that always upserts).
    QCoro::Task<UploadResult> update(QString path, QByteArray bytes, FileOptions options = {}) const;
    QCoro::Task<QByteArray> download(QString path) const;
    QCoro::Task<QList<FileObject>> list(QString folder = {}, SearchOptions options = {}) const;
    // The key of every object under `folder` ("" for the whole bucket), in its sub-folders too. A listing
    // gives at most one page, so this lists page after page, `pageSize` entries each.
    QCoro::Task<QStringList> keysUnder(QString folder, int pageSize = SearchOptions{}.limit) const;
    QCoro::Task<QList<FileObject>> remove(QStringList paths) const;
    QString getPublicUrl(const QString& path) const;

private:
    QCoro::Task<UploadResult> send(QString path, QByteArray bytes, FileOptions options,
                                   QString nameForType) const;

    std::shared_ptr<StorageTransport> transport_;
    QString bucket_;
};

}  // namespace norv::backend
