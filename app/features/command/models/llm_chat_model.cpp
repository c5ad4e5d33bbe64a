#include "app/features/command/models/llm_chat_model.h"

#include "app/common/row_reader.h"

namespace app {

LlmChatModel LlmChatModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "llm_chats", throwAs<LlmChatFormatError>);
    LlmChatModel m;
    m.id = row.optionalText("id");
    m.userId = row.text("user_id");
    m.title = row.text("title");
    m.createdAt = row.time("created_at");
    m.isSave = row.flag("is_save");
    return m;
}

QJsonObject LlmChatModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("user_id"), userId);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    json.insert(QStringLiteral("is_save"), isSave);
    return json;
}

}  // namespace app
