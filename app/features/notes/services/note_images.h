#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include "platform/backend/storage_client.h"

namespace app {

// The bucket that holds the images of notes.
inline constexpr char kNoteImagesBucket[] = "note-images";

// Whether `url` is an address of the backend's own storage: the scheme and host of the public URLs the
// storage client makes (https on the hosted project's host; the embedded backend serves them on loopback).
bool isSupabaseUrl(const QString& url, const norv::backend::StorageClient& storage);

// The "image" payloads of `operations` that are addresses of the backend's storage, in document order and
// with repeats.
QStringList extractSupabaseImageUrls(const QJsonArray& operations,
                                     const norv::backend::StorageClient& storage);

// Removes the stored image `url` names from the note images' bucket. Never fails: anything that goes wrong
// is printed and gives false; true only when the storage reports the object removed.
QCoro::Task<bool> deleteImageFromSupabase(QString url, norv::backend::StorageClient storage);

}  // namespace app
