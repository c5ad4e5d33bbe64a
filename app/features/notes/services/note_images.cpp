#include "app/features/notes/services/note_images.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <exception>

#include "app/features/notes/models/note_content.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/state/errors.h"

namespace app {

bool isSupabaseUrl(const QString& url, const norv::backend::StorageClient& storage) {
    QUrl own;
    try {
        own = QUrl(storage.from(QString::fromLatin1(kNoteImagesBucket)).getPublicUrl(QStringLiteral("x")));
    } catch (...) {
        return false;  // no public address can be made, so none can be ours
    }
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
        const QJsonValue image = operation.toObject()
                                     .value(QStringLiteral("insert"))
                                     .toObject()
                                     .value(QString::fromLatin1(note_content::kImage));
        if (image.isString() && isSupabaseUrl(image.toString(), storage)) urls.append(image.toString());
    }
    return urls;
}

QCoro::Task<bool> deleteImageFromSupabase(QString url, norv::backend::StorageClient storage) {
    try {
        if (!isSupabaseUrl(url, storage)) {
            qInfo().noquote() << QStringLiteral("Not a Supabase URL: ") + url;
            co_return false;
        }
        // Segments are split before decoding, so an encoded slash stays inside its segment.
        const QStringList segments = QUrl(url).path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        const qsizetype bucketAt = [&] {
            for (qsizetype i = 0; i < segments.size(); ++i)
                if (QUrl::fromPercentEncoding(segments[i].toUtf8()) == QLatin1String(kNoteImagesBucket))
                    return i;
            return qsizetype(-1);
        }();
        const QString name = bucketAt >= 0 && bucketAt + 1 < segments.size()
                                 ? QUrl::fromPercentEncoding(segments[bucketAt + 1].toUtf8())
                                 : QString();
        if (name.isEmpty()) {
            qInfo().noquote() << QStringLiteral("Cannot extract filename from URL: ") + url;
            co_return false;
        }
        auto removing = storage.from(QString::fromLatin1(kNoteImagesBucket)).remove({name});
        const QList<norv::backend::FileObject> removed = co_await removing;
        // The storage skips names it has no object for (or may not remove): that is no deletion.
        if (removed.isEmpty()) {
            qInfo().noquote() << QStringLiteral("Error deleting image from Supabase: no object ") + name +
                                     QStringLiteral(" was removed");
            co_return false;
        }
        qInfo().noquote() << QStringLiteral("Image deleted from Supabase: ") + name;
        co_return true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Error deleting image from Supabase: ") +
                                 norv::describeError(std::current_exception());
    }
    co_return false;
}

}  // namespace app
