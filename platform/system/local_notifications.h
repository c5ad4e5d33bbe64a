#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "platform/channels/method_channel.h"

namespace norv {

// How strongly a reminder may interrupt; the values are what the channel carries.
enum class InterruptionLevel { Passive = 0, Active = 1, TimeSensitive = 2, Critical = 3 };

// A one-shot reminder to be shown at `scheduledDate` (which keeps its zone's offset).
struct LocalNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    QString subtitle;
    // A sound file name shipped with the application, or empty for the server's default.
    QString sound;
    InterruptionLevel interruptionLevel = InterruptionLevel::Active;
    QDateTime scheduledDate;
    // IANA name of the zone the date was meant in.
    QString timeZone;
};

struct PendingNotificationRequest {
    int id = 0;
    QString title;
    QString body;
    QString payload;

    bool operator==(const PendingNotificationRequest&) const = default;
};

// The user's tap on a shown reminder.
struct NotificationResponse {
    int id = 0;
    QString payload;
    QString actionId;

    bool operator==(const NotificationResponse&) const = default;
};

// Local reminders through the host's notification plug-in. The plug-in keeps the schedule (it survives a
// restart) and shows each reminder on the desktop when it falls due.
class LocalNotifications {
public:
    using TapCallback = std::function<void(const NotificationResponse&)>;

    // Error codes of the plug-in.
    static constexpr char kNoBus[] = "NO_BUS";
    static constexpr char kInvalidDate[] = "INVALID_DATE";

    explicit LocalNotifications(BinaryMessenger* messenger = &defaultMessenger());
    // A tap arriving afterwards is answered as not implemented.
    ~LocalNotifications();
    LocalNotifications(const LocalNotifications&) = delete;
    LocalNotifications& operator=(const LocalNotifications&) = delete;

    // Starts the plug-in's stored schedule and routes taps to `onTap` (replacing an earlier callback; the
    // last client initialised on a messenger receives the taps). MissingPluginException without a plug-in.
    QCoro::Task<bool> initialize(TapCallback onTap);
    // Whether a notification server answers. PlatformException "NO_BUS" when there is no session bus.
    QCoro::Task<bool> requestPermissions(bool sound, bool alert, bool badge);
    // Replaces a pending reminder with the same id. PlatformException "INVALID_DATE" for a date that is not
    // in the future.
    QCoro::Task<void> zonedSchedule(LocalNotification notification);
    // Removes the pending reminder and closes a shown one; unknown ids are fine.
    QCoro::Task<void> cancel(int id);
    QCoro::Task<QList<PendingNotificationRequest>> pendingNotificationRequests();

private:
    struct TapState;

    MethodChannel channel_;
    MethodChannel callbacks_;
    std::shared_ptr<TapState> tapState_;
};

}  // namespace norv
