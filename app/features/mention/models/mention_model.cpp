/*
 * Turns a `mentions` row into a record and a record back into a row. Both directions use the same
 * key names, so a change to a column has to be made in both. Reading throws instead of returning a
 * partly filled record; writing checks nothing.
 */
#include "app/features/mention/models/mention_model.h"

#include "app/common/anonymous/models/anonymous_state.h"
#include "app/common/row_reader.h"

namespace app {

MentionModel MentionModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "mentions", throwAs<MentionFormatError>);
    MentionModel m;
    m.id = row.text("id");
    m.commentId = row.text("comment_id");
    m.fromUserId = row.text("from_user_id");
    m.toUserId = row.text("to_user_id");
    m.boardId = row.text("board_id");
    m.content = row.text("content");
    m.createdAt = row.time("created_at");
    m.isRead = row.flag("is_read");
    m.isAnonymous = row.flag("is_anonymous");
    m.anonymousName = row.optionalText("anonymous_name");
    return m;
}

QString MentionModel::senderName(const QString& senderUserName) const {
    // The user name passed in is ignored for an anonymous mention, so the caller's lookup cannot
    // reveal the sender through this text.
    return isAnonymous ? anonymousDisplayName(anonymousName) : senderUserName;
}

QJsonObject MentionModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("comment_id"), commentId);
    json.insert(QStringLiteral("from_user_id"), fromUserId);
    json.insert(QStringLiteral("to_user_id"), toUserId);
    json.insert(QStringLiteral("board_id"), boardId);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("is_read"), isRead);
    json.insert(QStringLiteral("is_anonymous"), isAnonymous);
    // A mention without a name still carries this key, with null as its value.
    json.insert(QStringLiteral("anonymous_name"), orNull(anonymousName));
    json.insert(QStringLiteral("content"), content);
    return json;
}

}  // namespace app
