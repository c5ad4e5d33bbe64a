#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/common/services/inserted_images.h"
#include "app/features/notes/models/note_model.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/storage_client.h"

namespace app {

// The bucket that holds the images of notes. Object names start with the uploader's id as their first path
// segment ("<user id>/<time><extension>"); the bucket's rules let only that user write or remove them.
inline constexpr char kNoteImagesBucket[] = "note-images";

// The extension a stored image gets: "." and the text after the last "." of the file name, lower-cased;
// ".png" when the name has no ".".
QString storedImageExtension(const QString& path);

// Whether `url` is an address of the backend's own storage: the scheme and host of the public URLs the
// storage client makes (https on the hosted project's host; the embedded backend serves them on loopback).
bool isSupabaseUrl(const QString& url, const norv::backend::StorageClient& storage);

// The "image" payloads of `operations` that are addresses of the backend's storage, in document order and
// with repeats.
QStringList extractSupabaseImageUrls(const QJsonArray& operations,
                                     const norv::backend::StorageClient& storage);

// Uploads the local image at `path` for a note of `ownerId` and gives its public URL; gives `path` unchanged
// when it is an address of the storage already, no such file exists, the file is no image by its bytes or
// does not decode as one (its size and first frame), or the upload fails (each printed). The caller has
// checked that the user inserted the file here.
QCoro::Task<QString> uploadImageToSupabase(QString path, QString ownerId,
                                           norv::backend::StorageClient storage);

// Removes the stored image `url` names from the note images' bucket, when it is an object `userId` uploaded.
// Never fails: anything that goes wrong is printed and gives false; true only when the storage reports the
// object removed.
QCoro::Task<bool> deleteImageFromSupabase(QString url, norv::backend::StorageClient storage, QString userId);

// Which stored images the notes and fork copies the user can read still show, for deleting notes without
// taking images that other notes or forks use. Read before the notes go: a fork of an own note is only
// readable while that note exists.
class NoteImageUsage {
public:
    // Asks the backend which readable notes and fork copies show the user's own stored images of `notes`
    // (the notes about to be deleted): their ids only, never their content, so the cost follows the
    // deleted notes' images and not the number of notes. A read that fails counts every image as used.
    static QCoro::Task<NoteImageUsage> read(norv::backend::BackendClient client, QList<NoteModel> notes,
                                            QString userId, norv::backend::StorageClient storage);

    // Counts `content` as one more user of its images (an unsaved editor, say).
    void addContent(const QString& user, const QJsonArray& content);
    // The stored images of `note` that may be removed once it is deleted: the user's own objects that no
    // other note and no fork copy shows, with repeats as in the content. The note stops counting as a user.
    QStringList releaseNote(const NoteModel& note, const QString& userId,
                            const norv::backend::StorageClient& storage);

private:
    bool readFailed_ = false;
    // Image address -> ids of the notes (and "fork:" + id of the forks) that show it.
    QHash<QString, QSet<QString>> users_;
};

}  // namespace app
