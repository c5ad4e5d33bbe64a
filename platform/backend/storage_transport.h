#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace norv::backend {

// What is stored with an upload, as the service receives it in its headers.
struct UploadHeaders {
    QString contentType;   // "application/octet-stream" when empty
    QString cacheControl;  // the header value, e.g. "max-age=3600"; "no-cache" when empty
    bool upsert = false;   // replace an existing object instead of failing with 409
};

struct SortBy {
    QString column = QStringLiteral("name");  // name, updated_at, created_at or last_accessed_at
    QString order = QStringLiteral("asc");    // asc or desc
};

// One listing request; `limit` is capped at 1500 by the service.
struct SearchOptions {
    int limit = 100;
    int offset = 0;
    SortBy sortBy;
    QString search;  // prefix of the names within the folder
};

// The storage service's object operations, in its wire shapes. Keys are bucket-relative ("a/b.png").
// Every failure is thrown as StorageError.
class StorageTransport {
public:
    virtual ~StorageTransport() = default;

    // Gives {"Id": <uuid>, "Key": "<bucket>/<path>"}.
    virtual QCoro::Task<QJsonObject> upload(QString bucket, QString path, QByteArray bytes,
                                            UploadHeaders headers) = 0;
    virtual QCoro::Task<QByteArray> download(QString bucket, QString path) = 0;
    // One folder level of `prefix`: entries {name, id, updated_at, created_at, last_accessed_at, metadata};
    // folders have null id, times and metadata.
    virtual QCoro::Task<QJsonArray> list(QString bucket, QString prefix, SearchOptions options) = 0;
    // Gives the rows of the objects removed; keys that do not exist or may not be removed are skipped.
    virtual QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths) = 0;
    // The address that serves the object of a public bucket without credentials.
    virtual QString publicUrl(const QString& bucket, const QString& path) = 0;
};

}  // namespace norv::backend
