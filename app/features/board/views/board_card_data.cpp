/*
 * Gathers counts, likes and author profiles from provider streams and hands them out per post.
 * Each subscription writes its latest state into a member, card() assembles a Card from those
 * members without waiting, and the two signals tell the view which cards to ask for again. The
 * like and comment counts and the liked posts are subscribed to in the constructor, the authors
 * one by one from card().
 */
#include "app/features/board/views/board_card_data.h"

#include <optional>
#include <utility>

#include "app/common/user_picture.h"
#include "app/features/board/repo/comment_repository.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/users/view_models/user_view_model.h"

namespace app {

namespace {

// The keys whose values differ between the maps (missing on one side counts as differing).
template <typename Value>
QSet<QString> changedKeys(const QHash<QString, Value>& before, const QHash<QString, Value>& after) {
    // Before {a: 1, b: 2} and after {a: 1, b: 3, c: 1} give {b, c}: the first loop finds changed
    // and removed keys, the second finds added ones.
    QSet<QString> keys;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        // The end test must come first, as the iterator of a removed key cannot be dereferenced.
        if (now == after.cend() || *now != it.value()) keys.insert(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key())) keys.insert(it.key());
    return keys;
}

}  // namespace

BoardCardData::BoardCardData(QString userId, QObject* parent) : QObject(parent), userId_(std::move(userId)) {
    own_.userId = userId_;
    // With nobody signed in, nothing is subscribed to here: both counts stay in their loading
    // state and liked() stays empty. card() can still open authors.
    if (userId_.isEmpty()) return;
    subscriptions_.push_back(followOwnRows(own_, [this] { emit changed(); }));
    subscriptions_.push_back(norv::container().listen(
        boardLikeStreamProvider(userId_),
        [this](const norv::AsyncValue<QHash<QString, bool>>& state) {
            // The old map is taken out first, both to compare with the new one and so that a
            // failed state leaves none behind.
            std::optional<QHash<QString, bool>> before = std::exchange(liked_, std::nullopt);
            // A stream opened again keeps its map until it reads the new one, so the buttons do not flash.
            if (!state.hasError() && state.hasValue()) liked_ = state.value();
            announce(before, liked_);
        },
        true));
    listenToCounts(boardLikeCountsProvider, likes_);
    listenToCounts(commentCountsProvider, comments_);
}

// Members are destroyed in reverse order of declaration, so subscriptions_, declared last, goes
// before the state its callbacks write to. Keep new members that a callback uses above it.
BoardCardData::~BoardCardData() = default;

void BoardCardData::listenToCounts(const norv::StreamProvider<QHash<QString, int>>& provider,
                                   Counts& counts) {
    subscriptions_.push_back(norv::container().listen(
        provider,
        [this, &counts](const norv::AsyncValue<QHash<QString, int>>& state) {
            // A stream that loads again but still has its old value does not count as loading, so
            // its numbers stay on the cards.
            const bool wasLoading = std::exchange(counts.loading, state.isLoading() && !state.hasValue());
            std::optional<QHash<QString, int>> before = std::exchange(counts.byPost, std::nullopt);
            if (!state.hasError() && state.hasValue()) counts.byPost = state.value();
            // A change of the loading flag concerns every card, even when no single number
            // differs, so it is not left to the comparison of the maps.
            if (wasLoading != counts.loading)
                emit changed();
            else
                announce(before, counts.byPost);
        },
        true));
}

BoardCardData::Card BoardCardData::card(const BoardModel& post) {
    Card card;
    const QString id = post.id.value_or(QString());
    if (!id.isEmpty()) {
        card.likesLoading = likes_.loading;
        // A post missing from a loaded map has 0 likes, while a missing map leaves the count
        // unset.
        if (!likes_.loading && likes_.byPost) card.likes = likes_.byPost->value(id, 0);
        card.commentsLoading = comments_.loading;
        if (!comments_.loading && comments_.byPost) card.comments = comments_.byPost->value(id, 0);
    }
    // An anonymous post's author stays unknown to the screen: no profile is read for it.
    if (post.isAnonymous) {
        card.authorLoading = false;
        return card;
    }
    if (id.isEmpty()) return card;
    if (!authors_.contains(post.creatorId)) openAuthor(post.creatorId);
    // Taken only after openAuthor, because its insert may rehash authors_ and invalidate
    // references into it.
    const Author& author = authors_[post.creatorId];
    card.authorLoading = author.loading;
    card.author = author.profile;
    card.avatar = author.avatar;
    return card;
}

template <typename Value>
void BoardCardData::announce(const std::optional<QHash<QString, Value>>& before,
                             const std::optional<QHash<QString, Value>>& after) {
    if (!before || !after) {
        emit changed();
        return;
    }
    const QSet<QString> posts = changedKeys(*before, *after);
    if (!posts.isEmpty()) emit postsChanged(posts);
}

void BoardCardData::openAuthor(const QString& userId) {
    // The entry exists before the subscription starts, so a further card of this author finds it
    // and does not open a second stream.
    authors_.insert(userId, Author());
    opening_ = true;
    subscriptions_.push_back(norv::container().listen(
        usersProvider(userId),
        [this, userId](const norv::AsyncValue<UserProfileModel>& state) {
            // Looked up again by id on each call, since inserting other authors may have moved the
            // entry.
            Author& author = authors_[userId];
            // A failed read counts as loading too, so card() goes on reporting authorLoading
            // without a profile.
            author.loading = state.isLoading() || state.hasError() || !state.hasValue();
            author.profile.reset();
            if (!author.loading) author.profile = state.value();
            if (author.profile) {
                // Created once per author and reused for later profiles; as a child of this object
                // it is deleted with it.
                if (!author.picture)
                    author.picture = new UserPicture(this, [this, userId](std::optional<QPixmap> pixmap) {
                        authors_[userId].avatar = std::move(pixmap);
                        emit changed();
                    });
                // A profile that no longer has a picture must not keep the avatar of the earlier
                // one.
                if (!profilePictureUrl(*author.profile)) author.avatar.reset();
                author.picture->loadProfile(*author.profile);
            }
            if (!opening_) emit changed();
        },
        true));
    opening_ = false;
}

}  // namespace app
