#include "app/features/board/views/board_card_data.h"

#include <utility>

#include "app/common/remote_picture.h"
#include "app/features/board/repo/comment_repository.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/users/view_models/user_view_model.h"

namespace app {

BoardCardData::BoardCardData(QString userId, QObject* parent) : QObject(parent), userId_(std::move(userId)) {
    if (userId_.isEmpty()) return;
    subscriptions_.push_back(norv::container().listen(
        boardLikeStreamProvider(userId_),
        [this](const norv::AsyncValue<QHash<QString, bool>>& state) {
            liked_.reset();
            if (!state.isLoading() && !state.hasError() && state.hasValue()) liked_ = state.value();
            emit changed(QString());
        },
        true));
}

BoardCardData::~BoardCardData() = default;

const BoardCardData::Card& BoardCardData::card(const BoardModel& post) {
    const QString id = post.id.value_or(QString());
    if (!cards_.contains(id)) openPost(post);
    return cards_[id];
}

void BoardCardData::openPost(const BoardModel& post) {
    const QString id = post.id.value_or(QString());
    Card& fresh = cards_[id];
    if (post.isAnonymous) fresh.authorLoading = false;
    if (id.isEmpty()) return;
    subscriptions_.push_back(norv::container().listen(
        boardLikeCountProvider(id),
        [this, id](const norv::AsyncValue<int>& state) {
            Card& card = cards_[id];
            card.likesLoading = state.isLoading() && !state.hasValue();
            card.likes =
                state.hasError() || !state.hasValue() ? std::nullopt : std::optional<int>(state.value());
            emit changed(id);
        },
        true));
    subscriptions_.push_back(norv::container().listen(
        commentStreamProvider(id),
        [this, id](const norv::AsyncValue<QList<CommentModel>>& state) {
            Card& card = cards_[id];
            card.commentsLoading = state.isLoading() && !state.hasValue();
            card.comments = state.hasError() || !state.hasValue() ? std::nullopt
                                                                  : std::optional<int>(state.value().size());
            emit changed(id);
        },
        true));
    // An anonymous post's author stays unknown to the screen: no profile is read for it.
    if (post.isAnonymous) return;
    subscriptions_.push_back(norv::container().listen(
        usersProvider(post.creatorId),
        [this, id](const norv::AsyncValue<UserProfileModel>& state) {
            Card& card = cards_[id];
            card.authorLoading = state.isLoading() || state.hasError() || !state.hasValue();
            card.author.reset();
            if (!card.authorLoading) card.author = state.value();
            if (card.author && card.author->hasAvatar && card.author->avatarUrl) {
                RemotePicture*& picture = avatars_[id];
                if (!picture)
                    picture = new RemotePicture(this, [this, id](std::optional<QPixmap> pixmap) {
                        cards_[id].avatar = std::move(pixmap);
                        emit changed(id);
                    });
                picture->load(*card.author->avatarUrl);
            }
            emit changed(id);
        },
        true));
}

}  // namespace app
