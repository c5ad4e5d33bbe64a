#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "platform/async/timer.h"
#include "plugins/method_call_plugin.h"
#include "plugins/notifications/scheduled_notification.h"
#include "plugins/preferences/json_file_writer.h"

namespace norv {

class PluginRegistrar;

// Local reminders shown through the freedesktop notification server (org.freedesktop.Notifications on the
// session bus). The desktop has no scheduler of its own, so the plug-in keeps the pending list in memory
// and in a JSON file, and sends each reminder when it falls due on norv::clock().
// Methods (arguments are maps):
//   initialize {} → true; starts the timers of the stored schedule (overdue reminders show at once)
//   requestPermissions {sound, alert, badge} → whether a notification server answers (when none does, the
//       console gets the bus's reason once); NO_BUS without a bus
//   zonedSchedule {id, title, body, payload, subtitle, sound, interruptionLevel, scheduledDate, timeZone}
//       → null once saved; replaces the reminder with that id; INVALID_DATE for a date not in the future
//   cancel {id} → null; drops the pending reminder and closes a shown one
//   pendingNotificationRequests → [{id, title, body, payload}]
// A click on a shown reminder calls didReceiveNotificationResponse {id, payload, actionId} on the
// callbacks channel. Every D-Bus call is asynchronous; the file is read and written off the UI thread.
class LocalNotificationsPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    // `<application data folder>/notifications/pending.json`.
    static QString defaultStorePath();
    // Where sound files named by reminders are looked up: next to the program, then the data folders.
    static QStringList defaultSoundDirectories();

    LocalNotificationsPlugin(BinaryMessenger* messenger, const QDBusConnection& connection,
                             const QString& storePath,
                             const QStringList& soundDirectories = defaultSoundDirectories(),
                             QObject* parent = nullptr);
    // Waits for a save under way.
    ~LocalNotificationsPlugin() override;

private Q_SLOTS:
    void onActionInvoked(uint notificationId, const QString& actionKey);
    void onNotificationClosed(uint notificationId, uint reason);

private:
    struct Loaded {
        std::vector<ScheduledNotification> entries;
        // Sound file name → path of the first folder that has it.
        QHash<QString, QString> sounds;
    };
    struct Shown {
        int id = 0;
        QString payload;
    };

    static Loaded load(const QString& path, const QStringList& soundDirectories);
    QCoro::Task<void> loadInBackground(QString path);
    void finishLoading(Loaded loaded);

    void handle(const MethodCall& call, MethodResult result) override;
    void dispatch(const MethodCall& call, MethodResult result);
    void initialize(MethodResult result);
    void requestPermissions(MethodResult result);
    void zonedSchedule(const QVariantMap& arguments, MethodResult result);
    void cancel(const QVariantMap& arguments, MethodResult result);
    void pendingNotificationRequests(MethodResult result);

    void arm(const ScheduledNotification& entry);
    void fire(int id);
    void show(const ScheduledNotification& entry);
    void sendNotify(const ScheduledNotification& entry, quint64 serial, bool markup);
    void closeShown(int id);
    // Saves the pending list; `done` gets the error text, empty on success.
    void save(JsonFileWriter::Done done = {});

    BinaryMessenger* messenger_;
    QDBusConnection connection_;
    JsonFileWriter writer_;
    QStringList soundDirectories_;
    QHash<QString, QString> sounds_;

    bool loaded_ = false;
    bool initialized_ = false;
    // Whether the console has been told that no notification server answers.
    bool serverMissingReported_ = false;
    std::vector<std::pair<MethodCall, MethodResult>> deferred_;

    std::map<int, ScheduledNotification> pending_;
    std::map<int, Timer> timers_;

    // Whether the server renders markup in bodies; asked once, before the first reminder is shown.
    std::optional<bool> bodyMarkup_;
    bool askingCapabilities_ = false;
    std::vector<std::pair<ScheduledNotification, quint64>> waitingForCapabilities_;

    // The latest show request per reminder id; a Notify answer that is no longer the latest is stale.
    quint64 lastSerial_ = 0;
    QHash<int, quint64> latestShow_;
    QHash<int, uint> serverIdOf_;
    QHash<uint, Shown> shown_;
};

}  // namespace norv
