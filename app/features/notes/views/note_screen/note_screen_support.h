#pragma once

#include <QJsonArray>
#include <QString>

#include "platform/richtext/document.h"

// Small pieces the note screen's sources share.
namespace app::note_screen {

// The signed-in user's id; throws NotSignedInError when nobody is signed in.
QString requireSignedInUserId();
// The note's content as a document; an empty or unreadable operation list gives the empty document.
norv::richtext::Document documentOf(const QJsonArray& content);
// The one text form in which contents are compared, stored as temporary copies and remembered as saved.
QString contentJsonText(const QJsonArray& content);

}  // namespace app::note_screen
