#include "app/features/chatting/repo/message_repository.h"

#include <QJsonObject>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/row_stream.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Orders two backend times to the microsecond.
bool isLaterRoomTime(const BackendTime& a, const BackendTime& b) {
    const qint64 ams = a.toMSecsSinceEpoch();
    const qint64 bms = b.toMSecsSinceEpoch();
    if (ams != bms) return ams > bms;
    return a.subMilliseconds() > b.subMilliseconds();
}

BackendTime roomTime(const QJsonValue& value, const char* what) {
    const BackendTime time = BackendTime::read(value.toString());
    if (!value.isString() || !time.isValid())
        throw norv::MessageError(
            QStringLiteral("chat_rooms.%1: expected an ISO-8601 time").arg(QLatin1String(what)));
    return time;
}

}  // namespace

bool hasUnreadRoom(const QJsonArray& rooms, const QString& userId) {
    for (const QJsonValue& value : rooms) {
        const QJsonObject room = value.toObject();
        const QJsonValue readAt = room.value(QStringLiteral("last_read_at")).toObject().value(userId);
        // A room the user never read has no entry; it says nothing about unread messages.
        if (readAt.isUndefined() || readAt.isNull()) continue;
        const BackendTime read = roomTime(readAt, "last_read_at");
        const BackendTime message =
            roomTime(room.value(QStringLiteral("last_message_time")), "last_message_time");
        if (isLaterRoomTime(message, read)) return true;
    }
    return false;
}

MessageRepository::MessageRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

norv::Stream<bool> MessageRepository::hasNewMessage(const QString& userId) const {
    return convertRows<bool>(
        client_.from(QStringLiteral("chat_rooms")).stream({QStringLiteral("id")}).asStream(),
        [userId](const QJsonArray& rooms) { return hasUnreadRoom(rooms, userId); });
}

const norv::Provider<std::shared_ptr<MessageRepository>> messageRepo{
    [](norv::Ref&) { return std::make_shared<MessageRepository>(norv::backend::BackendClient::instance()); },
    {.name = "messageRepo"}};

const norv::StreamProviderFamily<bool, QString> hasNewMessageStreamProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.read(messageRepo)->hasNewMessage(userId); },
    {.autoDispose = true, .name = "hasNewMessageStreamProvider"}};

}  // namespace app
