#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "platform/state/state.h"

namespace app {

class MentionRepository;

// Tells users that someone answered their comment. Its state carries no value: loading while a mention is
// written, then done or the failure.
class MentionViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // A new mention (a fresh version-4 UUID, stamped now, unread) of the reply to `commentId` under the
    // post or note `boardId`; a failure goes into the state and on to the caller.
    QCoro::Task<void> createMention(QString boardId, QString commentId, QString content, QString fromUserId,
                                    QString toUserId, bool isAnonymous = false,
                                    std::optional<QString> anonymousName = std::nullopt);
    // A reply's mention of the unknown author of the anonymous comment `commentId`.
    QCoro::Task<void> mentionAnonymousAuthor(QString boardId, QString commentId, QString content);

private:
    std::shared_ptr<MentionRepository> _mentionRepository;
};

extern const norv::AsyncNotifierProvider<MentionViewModel> mentionProvider;

}  // namespace app
