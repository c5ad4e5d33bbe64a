#include "app/features/board/services/board_images.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/common/console.h"
#include "app/common/models/image_embed.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/backend/storage_error.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Larger files are no post pictures; reading them would only fill the memory.
constexpr qint64 kMaxBoardImageBytes = 64 * 1024 * 1024;
// How many taken names in a row an upload steps over before it gives up.
constexpr int kBoardImageNameTries = 1000;

// A picked file as read off the event loop: its bytes and the picture type they show.
struct BoardImageFile {
    QByteArray bytes;
    std::optional<QString> type;
    QString problem;  // why it cannot be uploaded; empty when it can
};

BoardImageFile readBoardImageFile(const QString& path) {
    BoardImageFile file;
    QFile source(path);
    if (!QFileInfo(path).isFile() || !source.open(QIODevice::ReadOnly)) {
        file.problem = QStringLiteral("Image file cannot be read: ") + path;
        return file;
    }
    if (source.size() > kMaxBoardImageBytes) {
        file.problem = QStringLiteral("Image file is too large: ") + path;
        return file;
    }
    file.bytes = source.readAll();
    file.type = sniffImageType(file.bytes.left(16));
    if (!file.type)
        file.problem = QStringLiteral("Not an image file: ") + path;
    else if (!decodesAsPicture(file.bytes))
        // Published, bytes that only begin like a picture would show every reader a broken one.
        file.problem = QStringLiteral("Image file cannot be read as a picture: ") + path;
    return file;
}

QString boardPictureSource(const QJsonObject& operation) {
    const QJsonValue image =
        operation.value(QStringLiteral("insert")).toObject().value(QString::fromLatin1(image_embed::kImage));
    return image.isString() ? image.toString() : QString();
}

bool isTakenNameFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const norv::backend::StorageError& error) {
        return error.statusCode == QLatin1String("409");
    } catch (...) {
        return false;
    }
}

// Uploads the bytes under the first free name from now on and gives the name.
QCoro::Task<QString> uploadUnderFreeName(norv::backend::StorageBucketApi bucket, QByteArray bytes,
                                         QString type) {
    norv::backend::FileOptions options;
    // The type the bytes show, not the one a name claims: the object is served publicly.
    options.contentType = type;
    for (int attempt = 0;; ++attempt) {
        const QString name = nextBoardImageName(norv::clock().now().toMSecsSinceEpoch());
        std::exception_ptr failure;
        try {
            auto uploading = bucket.upload(name, bytes, options);
            co_await uploading;
            co_return name;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isTakenNameFailure(failure) || attempt + 1 >= kBoardImageNameTries)
            std::rethrow_exception(failure);
    }
}

}  // namespace

QString nextBoardImageName(qint64 millisecondsSinceEpoch) {
    static qint64 last = 0;
    last = std::max(millisecondsSinceEpoch, last + 1);
    return QString::number(last);
}

QCoro::Task<QJsonArray> uploadBoardImages(QJsonArray content, InsertedImages inserted,
                                          norv::backend::StorageClient storage, QString printed) {
    const QString imageKey = QString::fromLatin1(image_embed::kImage);
    const norv::backend::StorageBucketApi bucket = storage.from(QString::fromLatin1(kBoardImagesBucket));
    for (qsizetype i = 0; i < content.size(); ++i) {
        QJsonObject operation = content[i].toObject();
        const QString path = boardPictureSource(operation);
        if (path.isEmpty() || image_embed::isRemoteImage(path)) continue;
        // A path that came with stored content may name any file here: only what the user put into this
        // editor is read.
        if (!inserted.isInsertedImage(path)) {
            printLine(QStringLiteral("Local image not inserted here; not uploaded: ") + path);
            continue;
        }
        auto reading = norv::runInBackground([path] { return readBoardImageFile(path); });
        const BoardImageFile file = co_await reading;
        if (!file.problem.isEmpty()) throw norv::MessageError(file.problem);
        auto uploading = uploadUnderFreeName(bucket, file.bytes, *file.type);
        const QString name = co_await uploading;
        const QString url = bucket.getPublicUrl(name);
        printLine(printed + url);
        QJsonObject insert = operation.value(QStringLiteral("insert")).toObject();
        insert.insert(imageKey, url);
        operation.insert(QStringLiteral("insert"), insert);
        content[i] = operation;
    }
    co_return content;
}

}  // namespace app
