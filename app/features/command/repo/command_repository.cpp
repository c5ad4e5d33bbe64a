/*
 * Reads and writes chat rooms and their messages, each method building one query, awaiting it and
 * converting the reply where one is needed. createChatRoom answers the id that the other room
 * methods and fetchMessages take as chatId. Parameters are taken by value because a coroutine may
 * outlive its caller's variables while it is suspended.
 */
#include "app/features/command/repo/command_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <utility>

#include "app/common/row_reader.h"
#include "app/common/rows_in_background.h"

namespace app {

namespace {

const QString kLlmChats = QStringLiteral("llm_chats");
const QString kLlmChatMessages = QStringLiteral("llm_chat_messages");
const QString kRoomIdColumn = QStringLiteral("id");
// Also filters the messages table in fetchMessages, as kRoomCreatedColumn also sorts it, so a
// change here affects both tables.
const QString kRoomUserColumn = QStringLiteral("user_id");
const QString kRoomCreatedColumn = QStringLiteral("created_at");

QString insertedRoomId(const QJsonValue& row) {
    const QJsonValue id = row.toObject().value(kRoomIdColumn);
    // A numeric id goes through toInteger, since QString::number on a double keeps six significant
    // digits: 1234567 would become "1.23457e+06". An id that is neither number nor text gives an
    // empty string.
    return id.isDouble() ? QString::number(id.toInteger()) : id.toString();
}

}  // namespace

CommandRepository::CommandRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

QCoro::Task<QList<LlmChatModel>> CommandRepository::fetchChatRooms(QString userId) {
    auto reading = client_.from(kLlmChats)
                       .select()
                       .eq(kRoomUserColumn, userId)
                       .order(kRoomCreatedColumn, {.ascending = false})
                       .execute();
    const QJsonValue rows = co_await reading;
    // toArray gives an empty array for a reply that is no list, so such a reply reads as no rooms.
    co_return rowsToModels<LlmChatModel>(rows.toArray());
}

QCoro::Task<QString> CommandRepository::createChatRoom(QString userId, QString title) {
    LlmChatModel room;
    room.userId = userId;
    room.title = title;
    room.createdAt = localNow();
    room.isSave = false;
    // select and single ask for the inserted row back; without them there would be no row to take
    // the new id from.
    auto inserting = client_.from(kLlmChats).insert(room.toJson()).select().single().execute();
    const QJsonValue row = co_await inserting;
    co_return insertedRoomId(row);
}

QCoro::Task<void> CommandRepository::updateChatRoomTitle(QString chatId, QString title) {
    QJsonObject values;
    // Only the title is sent, so a rename does not write back a stale save status;
    // updateChatRoomSaveStatus likewise leaves the title out.
    values.insert(QStringLiteral("title"), title);
    auto updating = client_.from(kLlmChats).update(values).eq(kRoomIdColumn, chatId).execute();
    co_await updating;
}

QCoro::Task<void> CommandRepository::updateChatRoomSaveStatus(QString chatId, bool isSave) {
    QJsonObject values;
    values.insert(QStringLiteral("is_save"), isSave);
    auto updating = client_.from(kLlmChats).update(values).eq(kRoomIdColumn, chatId).execute();
    co_await updating;
}

QCoro::Task<void> CommandRepository::deleteChatRoom(QString chatId) {
    auto deleting = client_.from(kLlmChats).remove().eq(kRoomIdColumn, chatId).execute();
    co_await deleting;
}

QCoro::Task<void> CommandRepository::saveMessage(LlmChatMessageModel message) {
    auto inserting = client_.from(kLlmChatMessages).insert(message.toJson()).execute();
    co_await inserting;
}

QCoro::Task<QList<LlmChatMessageModel>> CommandRepository::fetchMessages(QString chatId, QString userId) {
    auto reading = client_.from(kLlmChatMessages)
                       .select()
                       .eq(QStringLiteral("chat_id"), chatId)
                       .eq(kRoomUserColumn, userId)
                       .order(kRoomCreatedColumn, {.ascending = true})
                       .execute();
    const QJsonValue rows = co_await reading;
    // A long room's rows are made into models off the window's thread.
    auto converting = rowsToModelsInBackground<LlmChatMessageModel>(rows.toArray());
    co_return co_await converting;
}

const norv::Provider<std::shared_ptr<CommandRepository>> commandRepoProvider{
    [](norv::Ref&) { return std::make_shared<CommandRepository>(norv::backend::BackendClient::instance()); },
    {.name = "commandRepoProvider"}};

}  // namespace app
