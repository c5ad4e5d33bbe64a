#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "app/common/own_rows.h"
#include "app/features/board/models/board_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

namespace app {

class UserPicture;

// What the cards of the board show beside their post: its like and comment counts, its author's profile
// and avatar, and the signed-in user's liked posts. No card holds a stream: the counts of all posts come
// from one stream each, the liked posts from one, and each author's profile from one per author, opened
// when a card of theirs is first painted (cards exist only for rows on screen) and kept open.
class BoardCardData : public QObject {
    Q_OBJECT

public:
    struct Card {
        bool likesLoading = true;
        std::optional<int> likes;  // none after a failure
        bool commentsLoading = true;
        std::optional<int> comments;
        // Never read for an anonymous post.
        bool authorLoading = true;
        std::optional<UserProfileModel> author;
        std::optional<QPixmap> avatar;
    };

    // `userId`: the signed-in user; empty while nobody is.
    BoardCardData(QString userId, QObject* parent = nullptr);
    ~BoardCardData() override;

    const QString& userId() const { return userId_; }
    // Whether the signed-in user wrote the post, anonymously or not.
    bool owns(const BoardModel& post) const { return own_.owns(post.creatorId, post.id); }
    // The post's card; the first card of an author opens the author's profile stream.
    Card card(const BoardModel& post);
    // The signed-in user's liked posts; none until they are first read and after a failure (a stream opened
    // again keeps the map it had until it reads the new one).
    const std::optional<QHash<QString, bool>>& liked() const { return liked_; }

signals:
    // Something any card shows may have changed.
    void changed();
    // Only the cards of these posts (by id) show something else: their like or comment count, or whether
    // the user likes them.
    void postsChanged(const QSet<QString>& postIds);

private:
    // The counts of all posts from one stream: loading, or none after a failure.
    struct Counts {
        bool loading = true;
        std::optional<QHash<QString, int>> byPost;
    };
    struct Author {
        bool loading = true;
        std::optional<UserProfileModel> profile;
        std::optional<QPixmap> avatar;
        UserPicture* picture = nullptr;
    };

    void listenToCounts(const norv::StreamProvider<QHash<QString, int>>& provider, Counts& counts);
    void openAuthor(const QString& userId);
    // Tells which cards a new map changed: all of them when either map is missing, else those of the posts
    // whose values differ.
    template <typename Value>
    void announce(const std::optional<QHash<QString, Value>>& before,
                  const std::optional<QHash<QString, Value>>& after);

    QString userId_;
    OwnRows own_;
    std::optional<QHash<QString, bool>> liked_;
    Counts likes_;
    Counts comments_;
    QHash<QString, Author> authors_;
    // Set while an author's stream opens inside card(): its first state is read there, not announced.
    bool opening_ = false;
    std::vector<norv::ProviderSubscription> subscriptions_;
};

}  // namespace app
