#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "app/common/backend_time.h"
#include "app/features/command/models/llm_chat_model.h"

namespace app {

// One message of a chat room: one row of `llm_chat_messages`.
class LlmChatMessageModel {
public:
    QString id;
    QString chatId;
    QString userId;
    // "Human" for the question, "AI" for the answer.
    QString role;
    QString content;
    // Stored as the writer gives them; none is null.
    std::optional<QJsonArray> referencedUrls;
    std::optional<QJsonArray> searchResultUrls;
    std::optional<QJsonArray> referencedNotes;
    BackendTime createdAt;

    // id, chat_id and user_id become text whatever their JSON type (absent or null: empty); role,
    // content and created_at are required texts; the three lists are copied, null staying null.
    // Throws LlmChatFormatError.
    static LlmChatMessageModel fromJson(const QJsonObject& json);
    // chat_id, user_id, role, content and the three lists; never id or created_at.
    QJsonObject toJson() const;
};

}  // namespace app
