#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace app {

class NoteModel;

// A note as the chat views outside the workspace see it (answer sources, previews).
class NoteReference {
public:
    QString id;
    QString title;
    QJsonArray content;
    QString creatorId;
    QDateTime createdAt;
    qint64 likesCount = 0;

    // Throws NoteFormatError when the note has no id yet. Defined with the notes workspace's models.
    static NoteReference fromNoteModel(const NoteModel& note);
    // The map a stored answer keeps per note: "id", "title", "creator_id" and "likes_count".
    QJsonObject toStoredJson() const;
};

}  // namespace app
