/*
 * Converts a `comments` row to a CommentModel and back. Absent values survive the round trip: no
 * creator is read as an empty creatorId and written as null, while no parent or no anonymous name
 * stays an empty optional and is written through orNull().
 */
#include "app/features/board/models/comment_model.h"

#include "app/common/row_reader.h"

namespace app {

CommentModel CommentModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "comments", throwAs<CommentFormatError>);
    CommentModel comment;
    comment.id = row.optionalText("id");
    comment.boardId = row.text("board_id");
    comment.creatorId = row.optionalText("creator_id").value_or(QString());
    // Checked before flag() is asked, so that null or a missing key is an error and not a comment
    // under the author's name.
    if (!json.value(QStringLiteral("is_anonymous")).isBool())
        throw CommentFormatError("comments.is_anonymous: expected a boolean");
    comment.isAnonymous = row.flag("is_anonymous");
    comment.parentId = row.optionalText("parent_id");
    comment.content = row.text("content");
    comment.createdAt = row.time("created_at");
    comment.anonymousName = row.optionalText("anonymous_name");
    return comment;
}

QJsonObject CommentModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("board_id"), boardId);
    // An anonymous row names no author.
    json.insert(QStringLiteral("creator_id"), creatorId.isEmpty() ? QJsonValue() : QJsonValue(creatorId));
    json.insert(QStringLiteral("is_anonymous"), isAnonymous);
    json.insert(QStringLiteral("parent_id"), orNull(parentId));
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("anonymous_name"), orNull(anonymousName));
    return json;
}

}  // namespace app
