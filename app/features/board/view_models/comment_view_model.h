#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "platform/state/state.h"

namespace app {

class CommentRepository;

// Writes the comments of one post (the family's key). Its state carries no value and never changes;
// failures reach the caller.
class CommentViewModel : public norv::AsyncNotifier<Unit> {
public:
    explicit CommentViewModel(QString boardId);

    QCoro::Task<Unit> build() override;

    // A new comment by `creatorId`, stamped now on the local clock; the anonymous name is kept only for an
    // anonymous comment.
    QCoro::Task<void> addComment(QString content, QString creatorId, bool isAnonymous,
                                 std::optional<QString> anonymousName, std::optional<QString> parentId);
    QCoro::Task<void> deleteComment(QString commentId);
    QCoro::Task<void> toggleLike(QString commentId, QString userId);

private:
    std::shared_ptr<CommentRepository> repository();

    std::shared_ptr<CommentRepository> _commentRepository;
    QString _boardId;
};

extern const norv::AsyncNotifierProviderFamily<CommentViewModel, QString> commentProvider;

}  // namespace app
