/*
 * Turns operations on one bucket into transport requests and the JSON replies into typed results.
 * Paths are normalised first: uploads are cleaned throughout, while the other calls lose only
 * leading slashes. Every upload variant ends in send(), which works out the headers. Coroutines
 * that need the transport or bucket after a wait hold their own copies, since the api object is
 * often a temporary.
 */
#include "platform/backend/storage_bucket_api.h"

#include <QFile>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QRegularExpression>

#include "platform/async/background.h"
#include "platform/backend/storage_error.h"

namespace norv::backend {

namespace {

// Only the front is trimmed: "//a//b/" becomes "a//b/".
QString withoutLeadingSlashes(QString path) {
    static const QRegularExpression leading(QStringLiteral("^/+"));
    return path.remove(leading);
}

// Uploads drop leading and trailing slashes and collapse repeated ones, as the hosted clients do.
QString cleanUploadPath(const QString& path) {
    // Skipping empty parts does all three at once: "/a//b/" splits into "a" and "b" and is joined
    // as "a/b". A path of slashes alone becomes empty.
    return path.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

// A value that parses as a whole number counts as seconds, so "3600" gives "max-age=3600";
// "no-store" or an empty string passes unchanged.
QString cacheControlHeader(const QString& cacheControl) {
    bool seconds = false;
    cacheControl.toLongLong(&seconds);
    return seconds ? QStringLiteral("max-age=") + cacheControl : cacheControl;
}

// An explicit type wins. Otherwise the extension alone decides, so the name need not exist on
// disk.
QString contentTypeFor(const FileOptions& options, const QString& name) {
    if (!options.contentType.isEmpty()) return options.contentType;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

// Read off the calling thread: the file may be large or on a slow disk.
QCoro::Task<QByteArray> readFileInBackground(QString localFilePath) {
    // The path is captured by value, as the lambda may run after this function has returned.
    return runInBackground([localFilePath] {
        QFile file(localFilePath);
        if (!file.open(QIODevice::ReadOnly))
            throw StorageError(QStringLiteral("Cannot read %1: %2").arg(localFilePath, file.errorString()),
                               QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                               QStringLiteral("invalid_request"));
        return file.readAll();
    });
}

}  // namespace

// Missing and null fields read as empty strings, so a folder's null id becomes the empty id that
// isFolder() tests.
FileObject FileObject::fromJson(const QJsonObject& json) {
    FileObject object;
    object.name = json.value(QStringLiteral("name")).toString();
    object.id = json.value(QStringLiteral("id")).toString();
    object.bucketId = json.value(QStringLiteral("bucket_id")).toString();
    object.owner = json.value(QStringLiteral("owner")).toString();
    object.createdAt = json.value(QStringLiteral("created_at")).toString();
    object.updatedAt = json.value(QStringLiteral("updated_at")).toString();
    object.lastAccessedAt = json.value(QStringLiteral("last_accessed_at")).toString();
    object.metadata = json.value(QStringLiteral("metadata")).toObject();
    return object;
}

StorageBucketApi::StorageBucketApi(std::shared_ptr<StorageTransport> transport, QString bucket)
    : transport_(std::move(transport)), bucket_(std::move(bucket)) {}

QCoro::Task<UploadResult> StorageBucketApi::send(QString path, QByteArray bytes, FileOptions options,
                                                 QString nameForType) const {
    const QString key = cleanUploadPath(path);
    UploadHeaders headers;
    headers.contentType = contentTypeFor(options, nameForType);
    headers.cacheControl = cacheControlHeader(options.cacheControl);
    headers.upsert = options.upsert;
    auto transport = transport_;  // the task may outlive this copy of the api
    auto uploading = transport->upload(bucket_, key, std::move(bytes), headers);
    const QJsonObject reply = co_await uploading;
    // The path returned is the cleaned key, which may differ from the one the caller passed.
    co_return UploadResult{reply.value(QStringLiteral("Id")).toString(), key,
                           reply.value(QStringLiteral("Key")).toString()};
}

QCoro::Task<UploadResult> StorageBucketApi::upload(QString path, QByteArray bytes,
                                                   FileOptions options) const {
    // Copied before the move: the order in which arguments are evaluated is not fixed, so using
    // path twice in the call could pass an emptied name.
    const QString name = path;
    return send(std::move(path), std::move(bytes), std::move(options), name);
}

QCoro::Task<UploadResult> StorageBucketApi::uploadFile(QString path, QString localFilePath,
                                                       FileOptions options) const {
    // send() is called after the wait, when the original object may be gone.
    auto self = *this;
    auto reading = readFileInBackground(localFilePath);
    QByteArray bytes = co_await reading;
    // The type follows the local name: "me.png" stored as "avatars/7" is still sent as image/png.
    auto sending = self.send(std::move(path), std::move(bytes), std::move(options), localFilePath);
    co_return co_await sending;
}

QCoro::Task<UploadResult> StorageBucketApi::update(QString path, QByteArray bytes,
                                                   FileOptions options) const {
    // Overrides the caller's choice, on this call's own copy of the options.
    options.upsert = true;
    return upload(std::move(path), std::move(bytes), std::move(options));
}

QCoro::Task<QByteArray> StorageBucketApi::download(QString path) const {
    return transport_->download(bucket_, withoutLeadingSlashes(path));
}

QCoro::Task<QList<FileObject>> StorageBucketApi::list(QString folder, SearchOptions options) const {
    auto transport = transport_;
    auto listing = transport->list(bucket_, withoutLeadingSlashes(folder), options);
    const QJsonArray entries = co_await listing;
    QList<FileObject> objects;
    for (const QJsonValue& entry : entries) objects.append(FileObject::fromJson(entry.toObject()));
    co_return objects;
}

// Walks the folders breadth-first through a queue. If "a" holds "x.png" and a sub-folder "b",
// listing "a" collects "a/x.png" and queues "a/b". pageSize must be above zero and within the
// service's cap of 1500: at 2000, a page capped to 1500 would look like the last one.
QCoro::Task<QStringList> StorageBucketApi::keysUnder(QString folder, int pageSize) const {
    auto transport = transport_;
    const QString bucket = bucket_;
    QStringList keys;
    QStringList folders{withoutLeadingSlashes(folder)};
    while (!folders.isEmpty()) {
        const QString current = folders.takeFirst();
        // Made anew for each folder, so its offset starts at zero.
        SearchOptions options;
        options.limit = pageSize;
        for (;;) {
            auto listing = transport->list(bucket, current, options);
            const QJsonArray entries = co_await listing;
            for (const QJsonValue& entry : entries) {
                const QString name = entry[QLatin1String("name")].toString();
                // Listed names are relative to the current folder. Only an explicit null id marks
                // a folder; an entry without the field counts as an object.
                const QString path = current.isEmpty() ? name : current + u'/' + name;
                (entry[QLatin1String("id")].isNull() ? folders : keys).append(path);
            }
            // A short page is the last: at 100 a page, 250 entries take three requests, and
            // exactly 200 also take three, the third being empty.
            if (entries.size() < options.limit) break;
            options.offset += int(entries.size());
        }
    }
    co_return keys;
}

QCoro::Task<QList<FileObject>> StorageBucketApi::remove(QStringList paths) const {
    for (QString& path : paths) path = withoutLeadingSlashes(path);
    auto transport = transport_;
    auto removing = transport->remove(bucket_, paths);
    const QJsonArray rows = co_await removing;
    // The transport skips keys it did not remove, so this may be shorter than the list of paths.
    QList<FileObject> objects;
    for (const QJsonValue& row : rows) objects.append(FileObject::fromJson(row.toObject()));
    co_return objects;
}

QString StorageBucketApi::getPublicUrl(const QString& path) const {
    return transport_->publicUrl(bucket_, withoutLeadingSlashes(path));
}

}  // namespace norv::backend
