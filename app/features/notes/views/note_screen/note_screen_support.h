#pragma once

#include <QJsonArray>
#include <QString>
#include <memory>
#include <utility>

#include "app/features/notes/models/note_model.h"
#include "platform/async/background.h"
#include "platform/richtext/document.h"

// Small pieces the note screen's sources share.
namespace app::note_screen {

// The signed-in user's id; throws NotSignedInError when nobody is signed in.
QString requireSignedInUserId();
// The note's content as a document; an empty or unreadable operation list gives the empty document.
norv::richtext::Document documentOf(const QJsonArray& content);
// The one text form in which contents are compared, stored as temporary copies and remembered as saved.
QString contentJsonText(const QJsonArray& content);
// The same of a held content: a compact one is that text already.
QString contentJsonText(const NoteContent& content);

// A shared copy of `document` deleted on a pool thread, whoever lets go of it last: freeing a long note's
// document takes the window a frame or more.
std::shared_ptr<const norv::richtext::Document> sharedDocument(norv::richtext::Document document);

// A shared copy of `value` deleted on a pool thread, whoever lets go of it last, for the same reason (a long
// note's operation list).
template <typename T>
std::shared_ptr<const T> sharedOnPool(T value) {
    return {new T(std::move(value)), [](const T* held) { norv::startInBackground([held] { delete held; }); }};
}

// Lets go of `value` on a pool thread, for the same reason (a long note's operation list).
template <typename T>
void releaseOnPool(T value) {
    norv::releaseInBackground(std::move(value));
}

// Hands the pages freed by a replaced list of notes back to the system, on the pool.
void trimFreedMemory();

}  // namespace app::note_screen
