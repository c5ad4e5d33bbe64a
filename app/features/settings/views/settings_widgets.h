#pragma once

#include <QString>
#include <optional>

#include "app/features/users/models/user_profile_model.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace app {

class ToggleSwitch;

// Small pieces the settings sections share.
namespace settings_widgets {

// A masked code field (shown as "•") with its label as placeholder and accessible name.
QLineEdit* obscuredField(const QString& label, const QString& objectName, QWidget* parent);
// A row with a title (and an optional subtitle label) on the left and the switch on the right.
QWidget* switchRow(const QString& title, ToggleSwitch* toggle, QWidget* parent, QLabel* subtitle = nullptr,
                   const QString& icon = {});
// The profile of `userId` when it is loaded (also while it reloads), else none.
std::optional<UserProfileModel> loadedProfile(const QString& userId);
// The signed-in user's id, if any.
std::optional<QString> signedInUserId();

}  // namespace settings_widgets

}  // namespace app
