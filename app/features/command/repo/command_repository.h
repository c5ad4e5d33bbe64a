#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

#include "app/features/command/models/llm_chat_message_model.h"
#include "app/features/command/models/llm_chat_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Chat rooms (`llm_chats`) and their messages (`llm_chat_messages`) over the backend client. Nothing is
// caught: every backend failure reaches the caller unchanged.
class CommandRepository {
public:
    explicit CommandRepository(norv::backend::BackendClient client);

    // The user's rooms, newest first.
    QCoro::Task<QList<LlmChatModel>> fetchChatRooms(QString userId);
    // Inserts a room created now (local time) and not starred; returns its id.
    QCoro::Task<QString> createChatRoom(QString userId, QString title);
    QCoro::Task<void> updateChatRoomTitle(QString chatId, QString title);
    QCoro::Task<void> updateChatRoomSaveStatus(QString chatId, bool isSave);
    // Deletes the room together with its messages in one request: the messages go with the room through
    // the table's cascading key, so a failure leaves both in place.
    QCoro::Task<void> deleteChatRoom(QString chatId);
    QCoro::Task<void> saveMessage(LlmChatMessageModel message);
    // The room's messages of that user, oldest first.
    QCoro::Task<QList<LlmChatMessageModel>> fetchMessages(QString chatId, QString userId);

private:
    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<CommandRepository>> commandRepoProvider;

}  // namespace app
