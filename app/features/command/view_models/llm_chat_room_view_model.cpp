/*
 * Connects the chat room and message screens to the command repository through two notifiers.
 * build() fetches the repository and starts with an empty list; the other methods use that stored
 * repository, so build() must have run before them. Room changes go to the repository first and
 * then through loadChatRooms, which replaces the notifier's state, whereas messages go straight
 * between caller and repository.
 */
#include "app/features/command/view_models/llm_chat_room_view_model.h"

#include <optional>
#include <utility>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/repo/command_repository.h"

namespace app {

QCoro::Task<QList<LlmChatModel>> LlmChatRoomViewModel::build() {
    _repository = ref().read(commandRepoProvider);
    co_return QList<LlmChatModel>{};
}

QCoro::Task<void> LlmChatRoomViewModel::loadChatRooms(QString userId) {
    // The lambda gets its own reference to the repository, so the request does not depend on the
    // notifier's member while it runs.
    const auto repository = _repository;
    auto loading = guard([repository, userId]() { return repository->fetchChatRooms(userId); });
    co_await loading;
}

QCoro::Task<QString> LlmChatRoomViewModel::createChatRoom(QString userId, QString title) {
    // Keeps the notifier alive across the awaits, since its members are used again after the first
    // one.
    const auto self = shared_from_this();
    auto creating = _repository->createChatRoom(userId, title);
    // A failed creation throws from here, so nothing is reloaded. A failed reload ends in the
    // state instead, and the new id is still returned.
    const QString id = co_await creating;
    auto reloading = loadChatRooms(userId);
    co_await reloading;
    co_return id;
}

QCoro::Task<void> LlmChatRoomViewModel::updateChatRoomTitle(QString chatId, QString title) {
    // Not a coroutine itself: the repository call is made while the argument is evaluated, and
    // writeThenReload receives its task.
    return writeThenReload(_repository->updateChatRoomTitle(chatId, title));
}

QCoro::Task<void> LlmChatRoomViewModel::updateChatRoomSaveStatus(QString chatId, bool isSave) {
    return writeThenReload(_repository->updateChatRoomSaveStatus(chatId, isSave));
}

QCoro::Task<void> LlmChatRoomViewModel::deleteChatRoom(QString chatId) {
    return writeThenReload(_repository->deleteChatRoom(chatId));
}

QCoro::Task<void> LlmChatRoomViewModel::writeThenReload(QCoro::Task<void> write) {
    const auto self = shared_from_this();
    // A failed write throws here and skips the reload, so the list on screen stays as it was.
    co_await write;
    auto reloading = reloadSignedInUser();
    co_await reloading;
}

QCoro::Task<void> LlmChatRoomViewModel::reloadSignedInUser() {
    // Two levels of optional: the outer one is empty while the provider has no value, the inner
    // one when nobody is signed in. Both count as not signed in.
    const std::optional<std::optional<AuthUser>> auth = ref().read(authStateProvider).valueOrNull();
    if (!auth || !*auth) throw NotSignedInError();
    auto reloading = loadChatRooms((*auth)->id);
    co_await reloading;
}

QCoro::Task<QList<LlmChatMessageModel>> LlmChatMeesageViewModel::build() {
    _repository = ref().read(commandRepoProvider);
    co_return QList<LlmChatMessageModel>{};
}

QCoro::Task<void> LlmChatMeesageViewModel::addMessage(LlmChatMessageModel message) {
    const auto repository = _repository;
    auto saving = repository->saveMessage(std::move(message));
    // A failed save reaches the caller; the state is not touched either way.
    co_await saving;
}

QCoro::Task<QList<LlmChatMessageModel>> LlmChatMeesageViewModel::loadMessages(QString chatId,
                                                                              QString userId) {
    const auto repository = _repository;
    auto loading = repository->fetchMessages(chatId, userId);
    // The messages are returned to the caller instead of being stored in the state.
    co_return co_await loading;
}

const norv::AsyncNotifierProvider<LlmChatRoomViewModel> llmChatRoomProvider{{.name = "llmChatRoomProvider"}};
const norv::AsyncNotifierProvider<LlmChatMeesageViewModel> llmChatMessagesProvider{
    {.name = "llmChatMessagesProvider"}};

}  // namespace app
