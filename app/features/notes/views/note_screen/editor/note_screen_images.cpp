// Images of the open note: inserting a picked or dropped file, and uploading the files inserted here.
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/richtext/controller.h"
#include "platform/system/file_selector.h"

namespace app {

namespace {

const QString kInsertedMessage = QStringLiteral("이미지가 삽입되었습니다.");
const QString kRefusedMessage = QStringLiteral("지원되는 이미지 형식이 아닙니다: ");

norv::richtext::Embed imageEmbed(const QString& path) {
    return norv::richtext::Embed{QString::fromLatin1(note_content::kImage), path};
}

// Positions of the operations inserting an image by a path that is not a web address.
QList<qsizetype> localImageOperations(const QJsonArray& content, const QString& imageKey) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QJsonValue image =
            content[i].toObject().value(QStringLiteral("insert")).toObject().value(imageKey);
        if (image.isString() && !note_content::isRemoteImage(image.toString())) found.append(i);
    }
    return found;
}

}  // namespace

QCoro::Task<QJsonArray> NoteScreenState::processImagesInContent(QJsonArray content, QString ownerId) {
    const QPointer<NoteScreenState> self(this);
    QJsonArray result = std::move(content);
    // Another user's note is theirs to publish: nothing of this machine is read for it.
    if (ownerId != currentUserId_) co_return result;
    const norv::backend::StorageClient storage = noteRepo_->client().storage();
    const QString imageKey = QString::fromLatin1(note_content::kImage);
    // Finding the images takes a walk over a long note's whole operation list: done on a pool thread.
    auto finding =
        norv::runInBackground([result, imageKey] { return localImageOperations(result, imageKey); });
    const QList<qsizetype> candidates = co_await finding;
    if (!self) co_return result;
    for (const qsizetype i : candidates) {
        QJsonObject operation = result[i].toObject();
        QJsonObject insert = operation.value(QStringLiteral("insert")).toObject();
        const QJsonValue image = insert.value(imageKey);
        if (!image.isString()) continue;
        const QString path = image.toString();
        if (note_content::isRemoteImage(path)) continue;
        // A path that came with stored, shared or merged content may name any file here: only the files
        // the user inserted on this machine are read.
        if (!isInsertedImage(path)) {
            printLine(QStringLiteral("Local image not inserted here; not uploaded: ") + path);
            continue;
        }
        try {
            auto uploading = uploadImageToSupabase(path, ownerId, storage);
            const QString uploaded = co_await uploading;
            if (!self) co_return result;
            if (uploaded == path) continue;
            insert.insert(imageKey, uploaded);
            operation.insert(QStringLiteral("insert"), insert);
            result[i] = operation;
        } catch (...) {
            printFailure(QStringLiteral("Error uploading image: "), std::current_exception());
        }
    }
    co_return result;
}

QCoro::Task<void> NoteScreenState::pickAndInsertImage(qint64 position) {
    const QPointer<NoteScreenState> self(this);
    try {
        const QPointer<norv::richtext::RichTextController> editor(controller_.get());
        norv::FileTypeGroup images;
        images.label = QStringLiteral("images");
        images.extensions = acceptedImageExtensions();
        auto picking = norv::FileSelector().openFile({images});
        const std::optional<QString> picked = co_await picking;
        if (!self || !picked) co_return;
        if (picked->isEmpty()) {
            printLine(QStringLiteral("Selected image has no local path; cannot insert."));
            co_return;
        }
        // The image belongs to the note it was picked for; another one opened meanwhile is left alone.
        if (!editor || editor != controller_.get() || editor->readOnly()) co_return;
        const qsizetype caret = std::clamp<qsizetype>(position, 0, editor->document().length() - 1);
        editor->updateSelection(norv::richtext::TextSelection::collapsed(caret));
        rememberInsertedImage(*picked);
        const norv::richtext::TextSelection selection = editor->selection();
        editor->replaceText(selection.start(), selection.end() - selection.start(), imageEmbed(*picked));
        showMessage(kInsertedMessage);
        auto saving = saveNote();
        co_await saving;
    } catch (...) {
        printFailure(QStringLiteral("Error picking image: "), std::current_exception());
    }
}

bool NoteScreenState::onDragDone(const QMimeData& data) {
    QString path;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        path = url.toLocalFile();
        break;  // only the first dropped file counts
    }
    if (path.isEmpty() || !controller_ || controller_->readOnly()) return false;
    const QString name = path.section(QLatin1Char('/'), -1);
    if (!isAcceptedImageName(name)) {
        const QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        showMessage(kRefusedMessage + type + QStringLiteral(", ") + name, true);
        return true;
    }
    try {
        rememberInsertedImage(path);
        const norv::richtext::TextSelection selection = controller_->selection();
        controller_->replaceText(selection.start(), selection.end() - selection.start(), imageEmbed(path));
        showMessage(kInsertedMessage);
    } catch (...) {
        printFailure(QStringLiteral("Error inserting image: "), std::current_exception());
    }
    return true;
}

void NoteScreenState::onImageResized() {
    saveNoteQuietly();
}

}  // namespace app
