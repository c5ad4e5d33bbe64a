#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/backend/embedded/storage_buckets.h"
#include "platform/backend/embedded/table_schema.h"
#include "platform/backend/storage_transport.h"

namespace norv::backend::embedded {

class SqliteConnection;
struct SqlParams;

// One object's record. Its bytes lie in <storage folder>/<bucket>/<id>: keys never become file names,
// so no key can reach outside its bucket's folder even if a check were missed.
struct StoredObject {
    QString bucket;
    QString name;
    QString id;
    QString owner;
    QString contentType;
    QString cacheControl;
    qint64 size = 0;
    QString eTag;
    QString createdAt;
    QString updatedAt;
    QString lastAccessedAt;
    QString filePath;

    QJsonObject metadata() const;
};

// The storage side of the embedded backend: object records in SQLite (so that several processes may
// share a data folder), bytes in the bucket folders. Bucket rules may read the engine's tables (a space's
// folder is open to those who may read the space): they see them in `tablesFile`, read only, through a
// connection of their own, so that a storage write never holds the engine's write lock. Not thread-safe;
// EmbeddedStorage uses it from its worker thread only. Failures are thrown as StorageError.
class ObjectStore {
public:
    // Creates the storage folder when missing; reads the bucket declarations of
    // <schemaFolder>/storage/buckets.json and the table declarations of `schemaFolder`.
    ObjectStore(const QString& storageFolder, const QString& schemaFolder, const QString& tablesFile);
    ~ObjectStore();

    // The objects database of the storage folder that sits beside `tablesFile`, made when missing, attached
    // to `connection` as schema `storage`, so that table rules read `storage.objects` as the hosted database
    // does.
    static void attachObjects(SqliteConnection& connection, const QString& tablesFile);

    QJsonObject upload(const QString& bucket, const QString& key, const QByteArray& bytes,
                       const UploadHeaders& headers, const QString& userId);
    QByteArray download(const QString& bucket, const QString& key, const QString& userId);
    QJsonArray list(const QString& bucket, const QString& prefix, const SearchOptions& options,
                    const QString& userId);
    QJsonArray remove(const QString& bucket, const QStringList& keys, const QString& userId);
    // An object of a public bucket, for anyone; objects of private buckets are "not found". Its content type
    // is empty when it is no type to serve the object as (not plain, or not one its bucket allows): the
    // object then goes out as a download.
    StoredObject publicObject(const QString& bucket, const QString& key);

    static constexpr int kMaxListLimit = 1500;

private:
    std::optional<StoredObject> find(const QString& bucket, const QString& key);
    QList<StoredObject> visibleUnder(const BucketDeclaration& bucket, const QString& folder,
                                     const QString& userId);
    bool allowed(const BucketDeclaration& bucket, const QString& operation, const QString& key,
                 const QString& owner, const QString& userId);
    // The bucket's rule of `operation` as SQL over an object row read as `objects`, with auth.uid() bound.
    QString condition(const BucketDeclaration& bucket, const QString& operation, SqlParams& params,
                      const QString& userId);
    template <typename Body>
    auto writing(Body body);

    QString folder_;
    StorageBuckets buckets_;
    SchemaCatalog tables_;
    std::unique_ptr<SqliteConnection> connection_;
    std::unique_ptr<SqliteConnection> rules_;  // the object records with the engine's tables attached
};

}  // namespace norv::backend::embedded
