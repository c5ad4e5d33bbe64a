#pragma once

#include <QJsonArray>
#include <QString>
#include <memory>

#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Whether the user has unread messages, from the read columns of `chat_rooms`: true when some room's
// latest message came after the user last read it. A room without an entry for the user is skipped; a
// time that does not parse fails the emission.
bool hasUnreadRoom(const QJsonArray& rooms, const QString& userId);

// The chat rooms' read state over the process-wide backend client.
class MessageRepository {
public:
    explicit MessageRepository(norv::backend::BackendClient client);

    // hasUnreadRoom of every list of rooms the backend lets the user read.
    norv::Stream<bool> hasNewMessage(const QString& userId) const;

private:
    norv::backend::BackendClient client_;
};

extern const norv::Provider<std::shared_ptr<MessageRepository>> messageRepo;
// hasNewMessage by user id; closes with its last watcher.
extern const norv::StreamProviderFamily<bool, QString> hasNewMessageStreamProvider;

}  // namespace app
