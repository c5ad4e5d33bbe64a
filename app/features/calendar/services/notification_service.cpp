/*
 * Schedules and cancels local notifications for appointments, each addressed by a string key, and
 * brings the window forward when one is clicked. initialize() comes first: it stores the error
 * handler, loads the saved switches, then sets up the plug-in and asks for permission. Scheduling
 * reads the enabled flag, permission and time zone left by those steps. A failing step mostly
 * becomes a message for the handler instead of an exception for the caller.
 */
#include "app/features/calendar/services/notification_service.h"

#include <QDebug>
#include <QPointer>
#include <exception>
#include <stdexcept>

#include "app/common/console.h"
#include "platform/async/clock.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/state/errors.h"
#include "platform/system/preferences.h"
#include "platform/text/text_hash.h"

namespace app {
namespace {

const QString kEnabledKey = QStringLiteral("notificationsEnabled");
const QString kPermissionKey = QStringLiteral("permissionGranted");

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString dateText(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Whether the failure says there is no session bus, so no notification server either.
bool noBus(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is reached. The pointer must not be null,
    // so callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const norv::PlatformException& error) {
        return error.code == QLatin1StringView(norv::LocalNotifications::kNoBus);
    } catch (...) {
    }
    return false;
}

}  // namespace

NotificationService& NotificationService::instance() {
    // Never destroyed: callbacks of the plug-in may still arrive during shutdown.
    static auto* const service = new NotificationService();
    return *service;
}

NotificationService::NotificationService(norv::BinaryMessenger* messenger)
    : plugin_(messenger), window_(messenger) {}

// Scheduling and cancelling both derive the id from the key, so no table of ids is kept. The id
// cannot be turned back into the key, which therefore also travels as the payload.
int NotificationService::notificationId(const QString& key) {
    return static_cast<int>(norv::textHash(key));
}

QCoro::Task<void> NotificationService::initialize(ErrorHandler errorHandler) {
    // The service may be destroyed while a coroutine is suspended. The QPointer then reads null,
    // so it is tested after an await before any member is touched.
    const QPointer<NotificationService> self(this);
    // Stored before the first await, so that a failure while loading the settings already reaches
    // it.
    errorHandler_ = std::move(errorHandler);
    auto loading = _loadSettings();
    co_await loading;
    if (!self) co_return;
    printLine("=== Notification Service Debug ===");
    printLine("Platform: linux");
    printLine("Notifications enabled: " + boolText(enabled_));
    printLine("Permission granted: " + boolText(permissionGranted_));
    // Runs after the settings are loaded: the server's answer has to replace the stored
    // permission, not be overwritten by it.
    auto setup = _initializeNotificationsForOtherPlatforms();
    co_await setup;
    if (!self) co_return;
    printLine("After initialization - Permission granted: " + boolText(permissionGranted_));
}

QCoro::Task<void> NotificationService::_loadSettings() {
    const QPointer<NotificationService> self(this);
    std::exception_ptr failure;
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        if (!self) co_return;
        // With nothing stored, notifications count as enabled but permission as not granted.
        enabled_ = preferences->getBool(kEnabledKey).value_or(true);
        setPermissionGranted(preferences->getBool(kPermissionKey).value_or(false));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure)
        _handleError(QStringLiteral("설정을 불러오는데 실패했습니다: ") + norv::describeError(failure));
}

QCoro::Task<void> NotificationService::_initializeNotificationsForOtherPlatforms() {
    const QPointer<NotificationService> self(this);
    std::exception_ptr failure;
    try {
        const QTimeZone zone = QTimeZone::systemTimeZone();
        if (!zone.isValid()) throw std::runtime_error("the system time zone is unknown");
        // Set before the plug-in is started, so the zone is kept even when a later step fails.
        localZone_ = zone;

        // Carries this one failure past the inner catch to its own message; other exceptions go on
        // to the outer catch.
        bool missingPlugin = false;
        try {
            auto initializing = plugin_.initialize(
                [this](const norv::NotificationResponse& response) { _onNotificationTapped(response); });
            co_await initializing;
        } catch (const norv::MissingPluginException&) {
            missingPlugin = true;
        }
        if (!self) co_return;
        if (missingPlugin) {
            _handleError(QStringLiteral("MacOS용 플러그인 구현을 찾을 수 없습니다."));
            co_return;
        }

        // No macOS permission prompt is announced: here the answer is whether a notification server runs.
        auto requesting = plugin_.requestPermissions(true, true, true);
        const bool granted = co_await requesting;
        if (!self) co_return;
        printLine("Permission request result: " + boolText(granted));

        // Written before the member changes, so listeners of permissionChanged run after the write
        // was tried. A failed write is reported inside and does not throw, so the answer still
        // takes effect for this run.
        auto saving = _savePermissionStatus(granted);
        co_await saving;
        if (!self) co_return;
        setPermissionGranted(granted);
        printLine("Permission status saved: " + boolText(permissionGranted_));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && noBus(failure)) {
        // Nothing can show a notification here: said once, in words, and not on every visit.
        printFailure(QStringLiteral("No notification server: "), failure);
        // The handler hears of the missing server once per service object; later attempts only
        // print it.
        if (!noServerSaid_) _handleError(QStringLiteral("알림 서버가 없어 알림을 표시할 수 없습니다."));
        noServerSaid_ = true;
        co_return;
    }
    if (failure) _handleError(QStringLiteral("알림 초기화에 실패했습니다: ") + norv::describeError(failure));
}

QCoro::Task<void> NotificationService::_savePermissionStatus(bool granted) {
    const QPointer<NotificationService> self(this);
    std::exception_ptr failure;
    try {
        auto loading = norv::Preferences::instance();
        norv::Preferences* preferences = co_await loading;
        // No test of self is needed before this: only locals are used, and the write goes ahead
        // even if the service is gone.
        auto saving = preferences->setBool(kPermissionKey, granted);
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure)
        _handleError(QStringLiteral("권한 상태 저장에 실패했습니다: ") + norv::describeError(failure));
}

QCoro::Task<void> NotificationService::scheduleAppointmentNotification(QString key, QString title,
                                                                       QString body, QDateTime start,
                                                                       std::chrono::milliseconds lead) {
    if (!enabled_) co_return;
    const QDateTime fireAt = start.addMSecs(-lead.count());
    printLine("Scheduling notification for: " + dateText(start));
    printLine("Notification will appear at: " + dateText(fireAt));
    // An appointment still ahead can be skipped here: with a start at 10:00 and a lead of 30
    // minutes, fireAt is 09:30, so a call at 09:45 schedules nothing. A fireAt equal to now
    // passes.
    if (fireAt < norv::clock().now()) co_return;
    if (!permissionGranted_) {
        printLine("Notifications disabled or permission not granted");
        co_return;
    }

    const QPointer<NotificationService> self(this);
    // localZone_ is invalid until initialization has set it; the system zone stands in until then.
    const QTimeZone zone = localZone_.isValid() ? localZone_ : QTimeZone::systemTimeZone();
    norv::LocalNotification notification;
    notification.id = notificationId(key);
    notification.title = title;
    notification.body = body;
    notification.payload = key;
    notification.subtitle = QStringLiteral("일정 알림");
    notification.sound = QStringLiteral("notification_sound.aiff");
    notification.interruptionLevel = norv::InterruptionLevel::TimeSensitive;
    // The conversion keeps the instant and changes only the wall-clock reading, so date and zone
    // id describe the same zone.
    notification.scheduledDate = fireAt.toTimeZone(zone);
    notification.timeZone = QString::fromUtf8(zone.id());

    std::exception_ptr failure;
    try {
        auto scheduling = plugin_.zonedSchedule(notification);
        co_await scheduling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) _handleError(QStringLiteral("알림 예약에 실패했습니다: ") + norv::describeError(failure));
}

// Tests neither the enabled flag nor permission, so a notification scheduled earlier can still be
// withdrawn after either is turned off.
QCoro::Task<void> NotificationService::cancelNotification(QString key) {
    const QPointer<NotificationService> self(this);
    std::exception_ptr failure;
    try {
        auto cancelling = plugin_.cancel(notificationId(key));
        co_await cancelling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) _handleError(QStringLiteral("알림 취소에 실패했습니다: ") + norv::describeError(failure));
}

// Returns the payloads, which scheduling filled with the keys. A failed read gives an empty list,
// which the caller cannot tell from nothing pending.
QCoro::Task<QStringList> NotificationService::pendingKeys() {
    QStringList keys;
    try {
        auto reading = plugin_.pendingNotificationRequests();
        for (const norv::PendingNotificationRequest& request : co_await reading) keys.append(request.payload);
    } catch (...) {
        // Nothing is known to be pending: nothing is cancelled for it.
    }
    co_return keys;
}

void NotificationService::setPermissionGranted(bool granted) {
    // Listeners hear changes only; the member is set before the signal, so a slot that reads it
    // sees the new value.
    if (granted == permissionGranted_) return;
    permissionGranted_ = granted;
    emit permissionChanged(granted);
}

void NotificationService::_handleError(const QString& message) {
    qWarning().noquote() << "NotificationService Error: " + message;
    // The handler is optional: without one the message is only logged.
    if (errorHandler_) errorHandler_(message);
}

void NotificationService::_onNotificationTapped(const norv::NotificationResponse& response) {
    if (!response.payload.isEmpty()) printLine("Notification tapped: " + response.payload);
    // The user clicked to see the program: its window comes to the front, also from the taskbar.
    [](norv::WindowManager window) -> QCoro::Task<void> {
        // The window manager comes in as a parameter because parameters are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension. Nobody awaits this task, so failures are caught and printed here.
        try {
            auto focusing = window.focus();
            co_await focusing;
        } catch (...) {
            printFailure(QStringLiteral("The window could not come to the front: "),
                         std::current_exception());
        }
    }(window_);
}

}  // namespace app
