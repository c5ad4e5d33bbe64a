#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/common/navigation/bottom_user_avatar.h"
#include "app/features/authentication/models/auth_user.h"
#include "app/features/mention/models/mention_model.h"
#include "platform/state/async_value.h"
#include "platform/state/provider_subscription.h"

class QStackedLayout;

namespace app {

class DarkDialog;

// One destination of the rail.
struct RailDestination {
    QString symbol;  // shown as text; empty for the drawn sparkle
    QString tooltip;
    QString route;
};

// The frame around every main screen: the dark rail at the left (logo, six destinations, the user's
// avatar) and the routed page. While it lives it turns each new mention of the signed-in user into a local
// notification.
class MainNavigation : public QWidget {
    Q_OBJECT

public:
    // `navigator`: the routed page (the shell's page stack); it becomes a child of the shell.
    explicit MainNavigation(QWidget* navigator, QWidget* parent = nullptr);
    ~MainNavigation() override;

    static const QList<RailDestination>& destinations();

    QWidget* navigator() const { return navigator_; }
    bool mentionSubscriptionOpened() const { return mentionSubscriptionOpened_; }

    // Opens the account menu at `position` (relative to the window).
    void showLogoutMenu(QWidget* context, RelativeRect position);
    // Raises the local notification of one mention.
    static QCoro::Task<void> handleNewMention(MentionModel mention);
    // The mentions of `next` whose ids `previous` lacks, in the order of `next`.
    static QList<MentionModel> newMentions(const QList<MentionModel>& previous,
                                           const QList<MentionModel>& next);

private:
    void build(const norv::AsyncValue<std::optional<AuthUser>>& auth);
    void openMentionSubscription(const QString& userId);
    QWidget* buildRail();
    void confirmSignOut();
    QCoro::Task<void> signOut();
    void showLogoutError(const QString& error);

    QWidget* navigator_;
    QStackedLayout* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* shellPage_ = nullptr;
    std::optional<AuthUser> user_;
    bool mentionSubscriptionOpened_ = false;
    norv::ProviderSubscription mentionSubscription_;
    // Keeps the unread-message flag of the signed-in user subscribed while the shell lives.
    norv::ProviderSubscription unreadSubscription_;
};

}  // namespace app
