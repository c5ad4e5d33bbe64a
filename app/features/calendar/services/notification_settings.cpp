/*
 * Finds and starts the desktop's own notification settings program. The names in
 * XDG_CURRENT_DESKTOP are turned into ordered lists of candidate programs, and the first candidate
 * found on PATH is started detached. Nothing is cached, so each call reads the environment and
 * PATH anew.
 */
#include "app/features/calendar/services/notification_settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

namespace app {

namespace {

// Matches by substring in any letter case, so "X-Cinnamon" is taken as cinnamon. The first test
// that matches decides, and the order of its list is the order of trying.
QList<SettingsCommand> candidatesFor(const QString& desktop) {
    const QString name = desktop.toLower();
    if (name.contains(QLatin1String("kde")))
        return {{QStringLiteral("kcmshell6"), {QStringLiteral("kcm_notifications")}},
                {QStringLiteral("kcmshell5"), {QStringLiteral("kcm_notifications")}},
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}}};
    if (name.contains(QLatin1String("xfce"))) return {{QStringLiteral("xfce4-notifyd-config"), {}}};
    if (name.contains(QLatin1String("cinnamon")))
        return {{QStringLiteral("cinnamon-settings"), {QStringLiteral("notifications")}}};
    if (name.contains(QLatin1String("mate"))) return {{QStringLiteral("mate-notification-properties"), {}}};
    if (name.contains(QLatin1String("gnome")) || name.contains(QLatin1String("unity")) ||
        name.contains(QLatin1String("ubuntu")) || name.contains(QLatin1String("budgie")))
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}}};
    // An unknown name gives no candidates, so the caller goes on to the next desktop name.
    return {};
}

}  // namespace

std::optional<SettingsCommand> notificationSettingsCommand() {
    // XDG_CURRENT_DESKTOP may name several desktops, the most specific first.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    // For "ubuntu:GNOME", the candidates of "ubuntu" are all tried before those of "GNOME".
    for (const QString& desktop : desktops)
        for (const SettingsCommand& candidate : candidatesFor(desktop)) {
            const QString path = QStandardPaths::findExecutable(candidate.program);
            if (!path.isEmpty()) return SettingsCommand{path, candidate.arguments};
        }
    return std::nullopt;
}

std::optional<QString> openNotificationSettings() {
    const std::optional<SettingsCommand> command = notificationSettingsCommand();
    if (!command)
        return QStringLiteral("no notification settings program for the desktop \"%1\" was found")
            .arg(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    // Detached, the program outlives this local QProcess; only a failed start is reported, not a
    // later exit.
    if (!process.startDetached()) return process.errorString();
    return std::nullopt;
}

}  // namespace app
