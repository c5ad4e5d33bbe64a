#pragma once

#include <QColor>
#include <QIcon>
#include <QJsonArray>
#include <QString>
#include <optional>

#include "app/common/models/note_reference.h"
#include "app/common/models/own_note.h"
#include "platform/richtext/document.h"

class QDialog;
class QLabel;
class QToolButton;

namespace app {

class UserProfileModel;

// What the read-only note viewers share.

// A label of user text: shown as written, never read as markup.
QLabel* viewerLabel(const QString& text, const QString& name, int pixels, bool bold, const QColor& color);

// A viewer's close button, in `color`, that closes `dialog`.
QToolButton* viewerCloseButton(QDialog* dialog, const QString& name, const QColor& color);

// Opens a link of a viewed note through the launcher only: web links, never a file or another program's
// scheme. Runs on by itself.
void openViewerLink(const QString& url);

// The document of a stored note's operations; an empty one (printed) when they cannot be read.
norv::richtext::Document viewerDocument(const QJsonArray& content);

// The reference a preview shows for a read note.
NoteReference noteReferenceOf(const OwnNote& note);

// The avatar address of a profile that has a picture, or none (a person symbol shows instead).
std::optional<QString> avatarUrlOf(const UserProfileModel& profile);

// The small glyphs of the viewers' footers and cards.
QIcon viewerHeart(const QColor& color);
QIcon viewerGlobe(const QColor& color);
QIcon viewerLock(const QColor& color);
QIcon viewerClock(const QColor& color);

}  // namespace app
