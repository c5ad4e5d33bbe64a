#pragma once

#include <QString>

class QWidget;

namespace app {

class OverlayLayer;

// The open note's comments in a panel of 60 % of the window's width and 70 % of its height: a header with a
// comment icon, "Comments" and a close button, over the note's comment thread. A press beside the panel
// closes it too. Gives the layer holding it.
OverlayLayer* showNoteCommentDialog(QWidget* over, QString noteOwnerId, QString noteId,
                                    QString currentUserId);

// The editor's shortcut help in a panel of at most 600 × 600 points.
OverlayLayer* showCommandHelpDialog(QWidget* over);

}  // namespace app
