#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

#include "app/common/not_signed_in_error.h"
#include "app/features/command/models/llm_chat_message_model.h"
#include "app/features/command/models/llm_chat_model.h"
#include "platform/state/state.h"

namespace app {

class CommandRepository;

// The signed-in user's chat rooms for the room lists, newest first. Starts empty; every write reloads the
// whole list, so it always shows the backend's order.
class LlmChatRoomViewModel : public norv::AsyncNotifier<QList<LlmChatModel>> {
public:
    QCoro::Task<QList<LlmChatModel>> build() override;

    // Loading, then the rooms or the error (stored, not thrown).
    QCoro::Task<void> loadChatRooms(QString userId);
    // Creates the room, reloads that user's rooms and returns the new id.
    QCoro::Task<QString> createChatRoom(QString userId, QString title);
    // Each writes, then reloads the signed-in user's rooms; without one it throws NotSignedInError after
    // the write.
    QCoro::Task<void> updateChatRoomTitle(QString chatId, QString title);
    QCoro::Task<void> updateChatRoomSaveStatus(QString chatId, bool isSave);
    QCoro::Task<void> deleteChatRoom(QString chatId);

private:
    // Awaits the started write, then reloads the signed-in user's rooms.
    QCoro::Task<void> writeThenReload(QCoro::Task<void> write);
    QCoro::Task<void> reloadSignedInUser();

    std::shared_ptr<CommandRepository> _repository;
};

// Stores and loads messages; its state stays an empty list.
class LlmChatMeesageViewModel : public norv::AsyncNotifier<QList<LlmChatMessageModel>> {
public:
    QCoro::Task<QList<LlmChatMessageModel>> build() override;

    QCoro::Task<void> addMessage(LlmChatMessageModel message);
    QCoro::Task<QList<LlmChatMessageModel>> loadMessages(QString chatId, QString userId);

private:
    std::shared_ptr<CommandRepository> _repository;
};

extern const norv::AsyncNotifierProvider<LlmChatRoomViewModel> llmChatRoomProvider;
extern const norv::AsyncNotifierProvider<LlmChatMeesageViewModel> llmChatMessagesProvider;

}  // namespace app
