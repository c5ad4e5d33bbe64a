#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/features/board/models/board_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

namespace app {

class RemotePicture;

// What the cards of the board show beside their post: its like and comment counts, its author's profile
// and avatar, and the signed-in user's liked posts. A post's streams open when one of its cards is first
// painted (cards exist only for rows on screen) and stay open, as their providers do.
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
    // The post's card, opening its streams on first use.
    const Card& card(const BoardModel& post);
    // The signed-in user's liked posts; none while loading or after a failure.
    const std::optional<QHash<QString, bool>>& liked() const { return liked_; }

signals:
    // Something of the post's card changed; an empty id: the liked map changed.
    void changed(const QString& postId);

private:
    void openPost(const BoardModel& post);

    QString userId_;
    QHash<QString, Card> cards_;
    std::optional<QHash<QString, bool>> liked_;
    std::vector<norv::ProviderSubscription> subscriptions_;
    QHash<QString, RemotePicture*> avatars_;
};

}  // namespace app
