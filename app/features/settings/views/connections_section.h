#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "app/features/settings/views/expandable_section.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace app {

class CustomLoadingIndicator;
class ToggleSwitch;

// "내 연결": the Google Calendar link of the signed-in user. It follows the profile, so the switch shows
// what the profile holds; a connect or disconnect keeps the switch disabled until it ends, and a connect that
// waits for the browser can be cancelled. A disconnect clears the profile's token, empties the keyring and
// revokes the token at Google; what of that fails is said after the link is off.
class ConnectionsSection : public ExpandableSection {
    Q_OBJECT

public:
    explicit ConnectionsSection(QWidget* parent = nullptr);

    bool googleBusy() const { return googleBusy_; }
    QCoro::Task<void> connectGoogle();
    QCoro::Task<void> disconnectGoogle();

    ToggleSwitch* googleSwitch() const { return switch_; }
    QLabel* googleStatus() const { return status_; }
    // "취소", shown while a connect waits for the browser.
    QPushButton* googleCancel() const { return cancel_; }
    QLabel* errorText() const { return error_; }
    CustomLoadingIndicator* loadingIndicator() const { return loading_; }

private:
    void showUser(const std::optional<AuthUser>& user);
    void showProfile(const norv::AsyncValue<UserProfileModel>& profile);
    void setGoogleBusy(bool busy);

    bool googleBusy_ = false;
    QStackedLayout* pages_;
    QWidget* empty_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
    QWidget* content_;
    ToggleSwitch* switch_;
    QLabel* status_;
    QPushButton* cancel_;
};

}  // namespace app
