/*
 * Stores, recognises and removes the pictures that notes embed. An address counts as the backend's
 * own when its scheme and host match a public URL the storage client makes; the object name is
 * then cut from its path, and the name's first segment tells whose object it is. Uploads build
 * names in that same form, which is what later lets the uploader delete them. Deleting notes goes
 * in a fixed order: NoteImageUsage::read before the rows go, releaseNote for each deleted note,
 * then deleteImageFromSupabase for the addresses it gives back. The coroutines catch backend
 * errors, print them and return a harmless result.
 */
#include "app/features/notes/services/note_images.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/models/note_content.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/backend/storage_bucket_api.h"

namespace app {

namespace {

// Larger files are no note images; reading them would only fill the memory.
constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;

// The object name a storage URL holds after its "note-images" segment (decoded); empty when there is none.
// Segments are split before decoding, so an encoded slash stays inside its segment.
QString objectNameOf(const QString& url) {
    // The first segment that equals the bucket name ends the search, and what follows it is the
    // name: "/public/note-images/u1/17.png" gives "u1/17.png". An address that stops at the bucket
    // gives an empty name, the same as one without the bucket.
    const QStringList segments = QUrl(url).path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (QUrl::fromPercentEncoding(segments[i].toUtf8()) != QLatin1String(kNoteImagesBucket)) continue;
        QStringList rest;
        for (qsizetype j = i + 1; j < segments.size(); ++j)
            rest.append(QUrl::fromPercentEncoding(segments[j].toUtf8()));
        return rest.join(QLatin1Char('/'));
    }
    return {};
}

// Whether the object is one `userId` uploaded: its name's first segment is that id.
bool isOwnObject(const QString& name, const QString& userId) {
    // The slash belongs to the prefix, so user "u1" does not match "u12/17.png". The length test
    // refuses a bare "u1/", which names no object, and an empty user id owns nothing.
    return !userId.isEmpty() && name.startsWith(userId + QLatin1Char('/')) && name.size() > userId.size() + 1;
}

// The image address of one operation, or an empty string. A text insert turns into an empty object
// on the way, so it needs no test of its own.
QString imageSourceOf(const QJsonValue& operation) {
    const QJsonValue image = operation.toObject()
                                 .value(QStringLiteral("insert"))
                                 .toObject()
                                 .value(QString::fromLatin1(note_content::kImage));
    return image.isString() ? image.toString() : QString();
}

// What a local image file holds, read off the event loop.
struct LocalImage {
    // Stays false for a directory and for a file that cannot be opened, too.
    bool exists = false;
    bool tooLarge = false;
    bool decodes = false;  // its size and first frame read as a picture
    // Left empty when the file is too large.
    QByteArray bytes;
};

// Touches nothing but its argument and its result, so it can run on a worker thread.
LocalImage readLocalImage(const QString& path) {
    LocalImage image;
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return image;
    image.exists = true;
    // The size is tested before anything is read, so an oversized file costs no memory.
    if (file.size() > kMaxImageBytes) {
        image.tooLarge = true;
        return image;
    }
    image.bytes = file.readAll();
    // The first 16 bytes must show a known image type before the costlier decoding is tried.
    image.decodes = sniffImageType(image.bytes.left(16)) && decodesAsPicture(image.bytes);
    return image;
}

}  // namespace

QString storedImageExtension(const QString& path) {
    // Taking the last path segment first keeps dots in folder names out: "/a.b/photo" gives
    // ".png", while "/a.b/photo.tar.GZ" gives ".gz".
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral(".png") : QLatin1Char('.') + name.mid(dot + 1).toLower();
}

bool isSupabaseUrl(const QString& url, const norv::backend::StorageClient& storage) {
    QUrl own;
    try {
        // The object "x" need not exist: the URL is built only to learn the scheme and host of
        // public addresses.
        own = QUrl(storage.from(QString::fromLatin1(kNoteImagesBucket)).getPublicUrl(QStringLiteral("x")));
    } catch (...) {
        return false;  // no public address can be made, so none can be ours
    }
    // Strict parsing makes a malformed address invalid instead of repairing it. An empty host of
    // our own is refused below because it would equal the empty host of an address that has none.
    const QUrl candidate(url, QUrl::StrictMode);
    // The host is compared whole: a foreign address that merely mentions ours in its path is not ours.
    return candidate.isValid() && !own.host().isEmpty() &&
           url.startsWith(own.scheme() + QStringLiteral("://")) &&
           candidate.host().compare(own.host(), Qt::CaseInsensitive) == 0;
}

QStringList extractSupabaseImageUrls(const QJsonArray& operations,
                                     const norv::backend::StorageClient& storage) {
    QStringList urls;
    for (const QJsonValue& operation : operations) {
        const QString image = imageSourceOf(operation);
        if (!image.isEmpty() && isSupabaseUrl(image, storage)) urls.append(image);
    }
    return urls;
}

// The parameters are taken by value because the coroutine outlives the call expression: references
// could dangle once it suspends.
QCoro::Task<QString> uploadImageToSupabase(QString path, QString ownerId,
                                           norv::backend::StorageClient storage) {
    if (isSupabaseUrl(path, storage)) co_return path;
    try {
        // The lambda copies the path, so the worker does not depend on this frame's variables.
        auto reading = norv::runInBackground([path] { return readLocalImage(path); });
        const LocalImage image = co_await reading;
        if (!image.exists) {
            printLine(QStringLiteral("Image file does not exist: ") + path);
            co_return path;
        }
        // A file that is too large has no bytes to sniff, so it is given no type and leaves by the
        // same exit as a file that is no image.
        const std::optional<QString> type =
            image.tooLarge ? std::nullopt : sniffImageType(image.bytes.left(16));
        if (!type) {
            printLine(QStringLiteral("Not an image file; not uploaded: ") + path);
            co_return path;
        }
        if (!image.decodes) {
            printLine(QStringLiteral("Image file cannot be read as a picture; not uploaded: ") + path);
            co_return path;
        }
        // User "u1" uploading "Cat.JPG" gets a name like "u1/1700000000000.jpg". The id must stay
        // the first segment, since isOwnObject recognises the uploader by it when the image is to
        // be deleted.
        const QString name = ownerId + QLatin1Char('/') +
                             QString::number(norv::clock().now().toMSecsSinceEpoch()) +
                             storedImageExtension(path);
        norv::backend::FileOptions options;
        // The type the bytes show, not the one the name claims: the object is served publicly.
        options.contentType = *type;
        const norv::backend::StorageBucketApi bucket = storage.from(QString::fromLatin1(kNoteImagesBucket));
        auto uploading = bucket.upload(name, image.bytes, options);
        co_await uploading;
        // Made from the same bucket as the probe in isSupabaseUrl, so the address is later
        // recognised as the storage's own.
        const QString url = bucket.getPublicUrl(name);
        printLine(QStringLiteral("Image uploaded to Supabase: ") + url);
        co_return url;
    } catch (...) {
        printFailure(QStringLiteral("Error uploading image to Supabase: "), std::current_exception());
    }
    co_return path;
}

QCoro::Task<bool> deleteImageFromSupabase(QString url, norv::backend::StorageClient storage, QString userId) {
    try {
        // This has to come before the name is cut out: objectNameOf looks at the path alone and
        // would also find a name in a foreign address that has a "note-images" segment.
        if (!isSupabaseUrl(url, storage)) {
            printLine(QStringLiteral("Not a Supabase URL: ") + url);
            co_return false;
        }
        const QString name = objectNameOf(url);
        if (name.isEmpty()) {
            printLine(QStringLiteral("Cannot extract filename from URL: ") + url);
            co_return false;
        }
        // The storage is asked only after this test, so another user's address ends here without a
        // request.
        if (!isOwnObject(name, userId)) {
            printLine(QStringLiteral("Image of another user is kept: ") + url);
            co_return false;
        }
        auto removing = storage.from(QString::fromLatin1(kNoteImagesBucket)).remove({name});
        const QList<norv::backend::FileObject> removed = co_await removing;
        // The storage skips names it has no object for (or may not remove): that is no deletion.
        if (removed.isEmpty()) {
            printLine(QStringLiteral("Error deleting image from Supabase: no object ") + name +
                      QStringLiteral(" was removed"));
            co_return false;
        }
        printLine(QStringLiteral("Image deleted from Supabase: ") + name);
        co_return true;
    } catch (...) {
        printFailure(QStringLiteral("Error deleting image from Supabase: "), std::current_exception());
    }
    co_return false;
}

// --- Usage ---

QCoro::Task<NoteImageUsage> NoteImageUsage::read(norv::backend::BackendClient client, QList<NoteModel> notes,
                                                 QString userId, norv::backend::StorageClient storage) {
    NoteImageUsage usage;
    // Only the user's own objects may be removed, so only they need asking about.
    QStringList images;
    // Repeated addresses are dropped here because each one costs a query per table: two distinct
    // images mean four queries, however often the notes show them.
    for (const NoteModel& note : notes)
        for (const QString& url : extractSupabaseImageUrls(note.content, storage))
            if (!images.contains(url) && isOwnObject(objectNameOf(url), userId)) images.append(url);
    try {
        for (const QString& url : images) {
            // The rows whose content holds an "image" embed of exactly this address (jsonb containment).
            const QString embed = QString::fromUtf8(
                QJsonDocument(
                    QJsonArray{QJsonObject{{QStringLiteral("insert"),
                                            QJsonObject{{QString::fromLatin1(note_content::kImage), url}}}}})
                    .toJson(QJsonDocument::Compact));
            // The prefix keeps the ids of the two tables apart in one set. Note "7" and fork
            // "fork:7" count separately, so releasing the note leaves the fork's use standing.
            for (const auto& [table, prefix] :
                 {std::pair{QStringLiteral("notes"), QString()},
                  std::pair{QStringLiteral("note_forks"), QStringLiteral("fork:")}}) {
                auto reading = client.from(table)
                                   .select(QStringLiteral("id"))
                                   .filter(QStringLiteral("content"), QStringLiteral("cs"), embed)
                                   .execute();
                // The notes about to be deleted are among these rows as well; releaseNote takes
                // them out again one by one.
                const QJsonValue rows = co_await reading;
                for (const QJsonValue& row : rows.toArray())
                    usage.users_[url].insert(prefix + row.toObject().value(QStringLiteral("id")).toString());
            }
        }
    } catch (...) {
        printFailure(QStringLiteral("Error reading which notes use images; none is deleted: "),
                     std::current_exception());
        // Users found before the failure stay in the table, but an incomplete table cannot show
        // that an image is unused. The flag makes releaseNote give nothing back.
        usage.readFailed_ = true;
    }
    co_return usage;
}

// `user` shares the set with note ids and "fork:" ids. It must differ from the id of a note being
// released, or releaseNote would remove this use together with the note's.
void NoteImageUsage::addContent(const QString& user, const QJsonArray& content) {
    for (const QJsonValue& operation : content) {
        const QString image = imageSourceOf(operation);
        if (!image.isEmpty()) users_[image].insert(user);
    }
}

QStringList NoteImageUsage::releaseNote(const NoteModel& note, const QString& userId,
                                        const norv::backend::StorageClient& storage) {
    const QString noteId = note.id.value_or(QString());
    // Done before the images are looked at, so the note's own use does not keep them. With A and B
    // both being deleted and sharing an image, releasing A keeps it because B still counts, and
    // releasing B then gives it back.
    for (auto it = users_.begin(); it != users_.end(); ++it) it->remove(noteId);
    QStringList removable;
    for (const QString& url : extractSupabaseImageUrls(note.content, storage)) {
        if (readFailed_ || !isOwnObject(objectNameOf(url), userId)) continue;
        // An address that was never asked about has an empty set here too and looks unused. The
        // note must therefore be one of those given to read().
        if (!users_.value(url).isEmpty()) {
            printLine(QStringLiteral("Image still used elsewhere is kept: ") + url);
            continue;
        }
        removable.append(url);
    }
    return removable;
}

}  // namespace app
