#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <chrono>
#include <functional>

#include "platform/system/local_notifications.h"
#include "platform/system/window_manager.h"

namespace app {

// The process's one local-notification service: appointment reminders of the calendar and the navigation
// shell's mention notices. No operation fails to its caller; every failure becomes one console line and a
// call of the error handler given to the latest initialize().
class NotificationService : public QObject {
    Q_OBJECT

public:
    using ErrorHandler = std::function<void(const QString&)>;

    // The process-wide instance on the default messenger, created on first use.
    static NotificationService& instance();

    // A service of its own, for tests that give it another messenger.
    explicit NotificationService(norv::BinaryMessenger* messenger = &norv::defaultMessenger());
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Keeps `errorHandler` (none clears it), reloads the flags and asks again for permission to notify.
    QCoro::Task<void> initialize(ErrorHandler errorHandler = {});
    // Shows `title` and `body` at `start` - `lead`, replacing the pending one with the same key. Skipped
    // when notifications are off, the moment has passed or permission is missing.
    QCoro::Task<void> scheduleAppointmentNotification(QString key, QString title, QString body,
                                                      QDateTime start, std::chrono::milliseconds lead);
    QCoro::Task<void> cancelNotification(QString key);
    // The keys of the pending notifications (their payloads); empty when the plug-in cannot tell.
    QCoro::Task<QStringList> pendingKeys();

    bool enabled() const { return enabled_; }
    bool permissionGranted() const { return permissionGranted_; }

    // The id of the notification scheduled under `key`: the same in every run, in [1, 2^30).
    static int notificationId(const QString& key);

signals:
    // The permission flag took another value (start-up learns it while the screens are already up).
    void permissionChanged(bool granted);

private:
    void setPermissionGranted(bool granted);
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _initializeNotificationsForOtherPlatforms();
    QCoro::Task<void> _savePermissionStatus(bool granted);
    void _handleError(const QString& message);
    void _onNotificationTapped(const norv::NotificationResponse& response);

    norv::LocalNotifications plugin_;
    norv::WindowManager window_;
    bool enabled_ = true;
    bool permissionGranted_ = false;
    ErrorHandler errorHandler_;
    // The missing notification server was told to the user already.
    bool noServerSaid_ = false;
    QTimeZone localZone_;
};

}  // namespace app
