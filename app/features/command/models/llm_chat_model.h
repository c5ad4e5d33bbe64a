#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// An `llm_chats` or `llm_chat_messages` row lacked a required value or held one of the wrong type.
class LlmChatFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A chat room: one row of `llm_chats`.
class LlmChatModel {
public:
    // None before the insert.
    std::optional<QString> id;
    QString userId;
    QString title;
    BackendTime createdAt;
    // Starred (saved) rooms.
    bool isSave = false;

    // user_id, title and created_at are required; id may be null; is_save is false when absent.
    static LlmChatModel fromJson(const QJsonObject& json);
    // user_id, title, created_at and is_save; never id.
    QJsonObject toJson() const;
};

}  // namespace app
