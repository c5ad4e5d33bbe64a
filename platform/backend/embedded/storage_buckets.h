#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace norv::backend::embedded {

// One bucket as declared: whether its objects are served publicly, and its object rules. A rule is a
// boolean SQL expression over the object's `bucket_id`, `name` (the key) and `owner` (the uploader), also
// written `objects.name`, with auth.uid() for the signed-in user, as for tables; a declared table it reads
// is read as that user sees it, through the table's select rule. A missing operation is denied.
// Operations: select (download, list), insert (new object), update (upsert over an object), delete.
// A bucket may limit its objects' size in bytes and their content types (`type/subtype`, lower case); the
// storage refuses an upload beyond them, and the public address serves no other type as it is.
struct BucketDeclaration {
    QString name;
    bool isPublic = false;
    QHash<QString, QString> rules;
    std::optional<qint64> fileSizeLimit;
    QStringList allowedMimeTypes;  // empty: any type

    // Whether an object of content type `essence` ("type/subtype") may be stored and served as such.
    bool allowsType(const QString& essence) const;

    std::optional<QString> rule(const QString& operation) const;
};

class StorageBuckets {
public:
    // Reads {"buckets": [{"name", "public", "rules": {...}, "file_size_limit", "allowed_mime_types"}]};
    // throws StorageError when malformed.
    static StorageBuckets loadFile(const QString& file);

    // Bucket names become folder names, so they stay plain: [a-z0-9][a-z0-9_-]*.
    static bool isPlainName(const QString& name);

    const BucketDeclaration* find(const QString& name) const;
    // Throws StorageError::bucketNotFound.
    const BucketDeclaration& require(const QString& name) const;

private:
    QList<BucketDeclaration> buckets_;
};

}  // namespace norv::backend::embedded
