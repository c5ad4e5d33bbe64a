/*
 * Converts a `boards` row to a BoardModel and back. Reading goes through a RowReader, which is
 * handed BoardFormatError to throw, and adds checks of its own, so a bad row ends in an exception
 * and not in a half-filled post. A missing creator becomes an empty creatorId on reading and null
 * again on writing.
 */
#include "app/features/board/models/board_model.h"

#include "app/common/row_reader.h"

namespace app {

BoardModel BoardModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "boards", throwAs<BoardFormatError>);
    BoardModel board;
    board.id = row.optionalText("id");
    board.title = row.text("title");
    board.boardName = row.text("board_name");
    board.content = row.list("content");
    // One item that is not a map fails the whole post: [{...}, 3] throws at the 3.
    for (const QJsonValue& operation : board.content)
        if (!operation.isObject()) throw BoardFormatError("boards.content: expected a list of maps");
    board.creatorId = row.optionalText("creator_id").value_or(QString());
    board.createdAt = row.time("created_at");
    board.updatedAt = row.time("updated_at");
    const std::optional<qint64> likes = row.optionalInteger("like_count");
    if (!likes) throw BoardFormatError("boards.like_count: expected a whole number");
    board.likeCount = *likes;
    // A missing, null or text value throws instead of being taken for false, the value of a post
    // that is not anonymous.
    board.isAnonymous = [&] {
        if (!json.value(QStringLiteral("is_anonymous")).isBool())
            throw BoardFormatError("boards.is_anonymous: expected a boolean");
        return row.flag("is_anonymous");
    }();
    board.anonymousName = row.optionalText("anonymous_name");
    return board;
}

QJsonObject BoardModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("board_name"), boardName);
    json.insert(QStringLiteral("content"), content);
    // An anonymous row names no author.
    json.insert(QStringLiteral("creator_id"), creatorId.isEmpty() ? QJsonValue() : QJsonValue(creatorId));
    json.insert(QStringLiteral("is_anonymous"), isAnonymous);
    json.insert(QStringLiteral("anonymous_name"), orNull(anonymousName));
    json.insert(QStringLiteral("like_count"), likeCount);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("updated_at"), formatBackendTime(updatedAt));
    return json;
}

}  // namespace app
