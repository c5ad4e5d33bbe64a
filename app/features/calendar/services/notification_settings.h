#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// A program that shows the desktop's notification settings, and its arguments.
struct SettingsCommand {
    QString program;
    QStringList arguments;
};

// The settings program of the desktop named by XDG_CURRENT_DESKTOP, the first of its candidates found on
// PATH; none when the desktop has none there.
std::optional<SettingsCommand> notificationSettingsCommand();

// Starts the desktop's notification settings; the reason when it cannot be started.
std::optional<QString> openNotificationSettings();

}  // namespace app
