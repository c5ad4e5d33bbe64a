/*
 * Converts a `note_comments` row between JSON and the record, with NoteCommentFormatError as the
 * error for unreadable rows. The record has no separate "no author" state: an empty creatorId
 * stands for it in both directions.
 */
#include "app/features/notes/models/note_comment_model.h"

#include "app/common/row_reader.h"

namespace app {

NoteCommentModel NoteCommentModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "note_comments", throwAs<NoteCommentFormatError>);
    NoteCommentModel comment;
    comment.id = row.optionalText("id");
    comment.noteId = row.text("note_id");
    // A null or missing author becomes the empty string, which toJson turns back into null; keep
    // the two in step.
    comment.creatorId = row.optionalText("creator_id").value_or(QString());
    comment.content = row.text("content");
    comment.createdAt = row.time("created_at");
    comment.parentId = row.optionalText("parent_id");
    comment.isAnonymous = row.flag("is_anonymous");
    return comment;
}

QJsonObject NoteCommentModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("note_id"), noteId);
    // An anonymous row names no author.
    json.insert(QStringLiteral("creator_id"), creatorId.isEmpty() ? QJsonValue() : QJsonValue(creatorId));
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("parent_id"), orNull(parentId));
    json.insert(QStringLiteral("is_anonymous"), false);
    return json;
}

}  // namespace app
