#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

#include "app/features/mention/models/mention_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// The `mentions` table over the process-wide backend client.
class MentionRepository {
public:
    explicit MentionRepository(norv::backend::BackendClient client);

    // The realtime list of the mentions addressed to `userId`, newest first; every emission is the whole
    // list as new records. A row that cannot be read turns that emission into an error.
    norv::Stream<QList<MentionModel>> fetchMentions(const QString& userId) const;
    // Inserts the mention's row; a failure reaches the caller.
    QCoro::Task<void> createMention(MentionModel mention);
    // Mentions the author of the anonymous comment `commentId` (of a post or a note, `boardId`) for the
    // signed-in replier, who does not learn who that is; a failure reaches the caller.
    QCoro::Task<void> mentionAnonymousAuthor(QString boardId, QString commentId, QString content);

private:
    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<MentionRepository>> mentionRepo;
// fetchMentions by user id; once read for a user it stays subscribed for the process.
extern const norv::StreamProviderFamily<QList<MentionModel>, QString> mentionStreamProvider;

}  // namespace app
