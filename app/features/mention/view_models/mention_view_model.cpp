/*
 * Writes mentions on behalf of the screens and reports the outcome twice, as the notifier's state
 * and to the awaiting caller. Both write methods follow the same path: make sure the repository is
 * there, run the write inside guard, then rethrow what guard caught.
 */
#include "app/features/mention/view_models/mention_view_model.h"

#include <QUuid>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/features/mention/models/mention_model.h"
#include "app/features/mention/repo/mention_repository.h"

namespace app {

QCoro::Task<Unit> MentionViewModel::build() {
    _mentionRepository = ref().read(mentionRepo);
    co_return Unit{};
}

QCoro::Task<void> MentionViewModel::createMention(QString boardId, QString commentId, QString content,
                                                  QString fromUserId, QString toUserId, bool isAnonymous,
                                                  std::optional<QString> anonymousName) {
    // A call may come before build has stored the repository, so it is fetched here when still
    // null.
    if (!_mentionRepository) _mentionRepository = ref().read(mentionRepo);
    MentionModel mention;
    // The id is made on the client, so the record is complete before the insert and no generated
    // value has to be read back.
    mention.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mention.commentId = std::move(commentId);
    mention.fromUserId = std::move(fromUserId);
    mention.toUserId = std::move(toUserId);
    mention.boardId = std::move(boardId);
    mention.createdAt = localNow();
    mention.isRead = false;
    mention.isAnonymous = isAnonymous;
    mention.anonymousName = std::move(anonymousName);
    mention.content = std::move(content);
    // The lambda holds its own shared pointer and a copy of the mention, so the write does not
    // reach through `this` while it is suspended.
    const auto repository = _mentionRepository;
    auto writing = guard([repository, mention]() -> QCoro::Task<Unit> {
        auto inserting = repository->createMention(mention);
        co_await inserting;
        co_return Unit{};
    });
    const norv::AsyncValue<Unit> outcome = co_await writing;
    // guard hands a failure back as a value; without this rethrow the awaiting caller would take a
    // failed write for a finished one.
    if (outcome.hasError()) std::rethrow_exception(outcome.error());
}

QCoro::Task<void> MentionViewModel::mentionAnonymousAuthor(QString boardId, QString commentId,
                                                           QString content) {
    if (!_mentionRepository) _mentionRepository = ref().read(mentionRepo);
    const auto repository = _mentionRepository;
    auto writing = guard([repository, boardId, commentId, content]() -> QCoro::Task<Unit> {
        auto calling = repository->mentionAnonymousAuthor(boardId, commentId, content);
        co_await calling;
        co_return Unit{};
    });
    const norv::AsyncValue<Unit> outcome = co_await writing;
    if (outcome.hasError()) std::rethrow_exception(outcome.error());
}

const norv::AsyncNotifierProvider<MentionViewModel> mentionProvider{{.name = "mentionProvider"}};

}  // namespace app
