/*
 * Turns a JSON file of bucket declarations into a list held in memory and answers lookups against
 * it. Loading is all or nothing: the first fault found throws, so a caller never gets a partly
 * filled set. Each entry is checked field by field and joins the list only once it has passed,
 * which lets the duplicate check use the same lookup as later callers. Lookups scan the list in
 * declaration order.
 */
#include "platform/backend/embedded/storage_buckets.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "platform/backend/embedded/content_type.h"
#include "platform/backend/storage_error.h"

namespace norv::backend::embedded {

namespace {

// Never returns, so the checks in loadFile need no else branch: the code after a failed check,
// such as the use of `parsed`, is not reached.
[[noreturn]] void malformedBuckets(const QString& file, const QString& why) {
    throw StorageError::internal(QStringLiteral("malformed bucket declarations %1: %2").arg(file, why));
}

}  // namespace

// The comparison is exact and case-sensitive, so the caller passes the bare essence, without
// parameters.
bool BucketDeclaration::allowsType(const QString& essence) const {
    return allowedMimeTypes.isEmpty() || allowedMimeTypes.contains(essence);
}

// An absent operation gives nullopt, which stays distinct from a rule declared with empty text.
std::optional<QString> BucketDeclaration::rule(const QString& operation) const {
    auto it = rules.constFind(operation);
    if (it == rules.constEnd()) return std::nullopt;
    return *it;
}

StorageBuckets StorageBuckets::loadFile(const QString& file) {
    QFile input(file);
    // A missing file is a packaging or path fault, not a bad declaration: say which.
    if (!input.exists())
        throw StorageError::internal(QStringLiteral("missing bucket declarations %1").arg(file));
    if (!input.open(QIODevice::ReadOnly)) malformedBuckets(file, input.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &error);
    if (error.error != QJsonParseError::NoError) malformedBuckets(file, error.errorString());
    static const QStringList operations{QStringLiteral("select"), QStringLiteral("insert"),
                                        QStringLiteral("update"), QStringLiteral("delete")};
    StorageBuckets buckets;
    for (const QJsonValue& value : document.object().value(QStringLiteral("buckets")).toArray()) {
        // An entry that is not an object becomes an empty one here; its name is then empty and
        // fails the plain name check.
        const QJsonObject object = value.toObject();
        BucketDeclaration bucket;
        bucket.name = object.value(QStringLiteral("name")).toString();
        if (!isPlainName(bucket.name))
            malformedBuckets(file, QStringLiteral("bad bucket name \"%1\"").arg(bucket.name));
        if (buckets.find(bucket.name))
            malformedBuckets(file, QStringLiteral("bucket %1 declared twice").arg(bucket.name));
        bucket.isPublic = object.value(QStringLiteral("public")).toBool(false);
        const QJsonObject rules = object.value(QStringLiteral("rules")).toObject();
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            // An unknown operation is refused instead of skipped, so a misspelt key such as
            // "selects" stops the load and does not silently leave that operation without its
            // rule.
            if (!operations.contains(it.key()) || !it.value().isString())
                malformedBuckets(file,
                                 QStringLiteral("bad rule \"%1\" of bucket %2").arg(it.key(), bucket.name));
            bucket.rules.insert(it.key(), it.value().toString());
        }
        if (object.contains(QStringLiteral("file_size_limit"))) {
            const QJsonValue limit = object.value(QStringLiteral("file_size_limit"));
            // toInteger gives its default for a number that is not whole: 1.5 becomes -1 and is
            // refused, as are 0 and negative limits. Without the key the limit stays unset.
            if (!limit.isDouble() || limit.toInteger(-1) <= 0)
                malformedBuckets(file, QStringLiteral("bad file_size_limit of bucket %1").arg(bucket.name));
            bucket.fileSizeLimit = limit.toInteger();
        }
        for (const QJsonValue& type : object.value(QStringLiteral("allowed_mime_types")).toArray()) {
            const std::optional<ContentType> parsed = ContentType::parse(type.toString());
            // An entry whose full text differs from its essence is refused, because allowsType
            // compares essences only.
            if (!parsed || parsed->text != parsed->essence)
                malformedBuckets(file,
                                 QStringLiteral("bad allowed_mime_types of bucket %1").arg(bucket.name));
            bucket.allowedMimeTypes.append(parsed->essence);
        }
        buckets.buckets_.append(std::move(bucket));
    }
    return buckets;
}

bool StorageBuckets::isPlainName(const QString& name) {
    // Anchored as a whole: "$" alone would let a trailing newline through.
    static const QRegularExpression plainName(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9_-]*")));
    return plainName.match(name).hasMatch();
}

// The pointer leads into this object's own list, so it must not outlive the object; null means no
// such bucket.
const BucketDeclaration* StorageBuckets::find(const QString& name) const {
    for (const BucketDeclaration& bucket : buckets_)
        if (bucket.name == name) return &bucket;
    return nullptr;
}

const BucketDeclaration& StorageBuckets::require(const QString& name) const {
    if (const BucketDeclaration* bucket = find(name)) return *bucket;
    throw StorageError::bucketNotFound();
}

}  // namespace norv::backend::embedded
