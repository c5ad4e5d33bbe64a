/*
 * Keeps scheduled reminders in memory and in a JSON file, and shows each through the desktop's
 * notification server over D-Bus when it falls due. The file is read in the background, and calls
 * wait until that is done. A reminder then moves from the pending list, with a timer, to the shown
 * tables, which link its id to the server's own number so that taps and closings find their way
 * back. D-Bus answers arrive later, when the reminder may have been cancelled or shown anew, so
 * each showing carries a serial that is compared before its result is used.
 */
#include "plugins/notifications/local_notifications_plugin.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/local_notifications.h"

namespace norv {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The file's key, shared by load() and save(). Changing it makes existing files read as holding no
// reminders.
constexpr auto kPending = QLatin1StringView("pending");
// The action key that servers report when the notification itself is clicked. sendNotify() offers
// it and onActionInvoked() accepts no other, so the two must agree.
constexpr auto kDefaultAction = QLatin1StringView("default");
// A server that does not answer within this time counts as absent.
constexpr int kCallTimeoutMs = 3000;
// Let the server pick how long a reminder stays.
constexpr int kServerDefaultTimeout = -1;
// The freedesktop sound theme's name for an incoming message, used when no file is shipped.
const QString kFallbackSoundName = QStringLiteral("message-new-instant");

QDBusMessage serverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

int intArgument(const QVariantMap& arguments, QLatin1StringView key, bool* ok) {
    // The type is tested because toInt() would also accept the text "5" or a fraction. A missing
    // key gives an invalid value, so ok becomes false and the returned 0 must not be used.
    const QVariant value = arguments.value(key);
    *ok = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
    return value.toInt();
}

}  // namespace

void LocalNotificationsPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<LocalNotificationsPlugin>(
        registrar->messenger(), QDBusConnection::sessionBus(), defaultStorePath()));
}

QString LocalNotificationsPlugin::defaultStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/notifications/pending.json");
}

// The order is a priority: load() keeps the first file it finds under a name, so a sound beside
// the program wins over one of the same name in the data folders.
QStringList LocalNotificationsPlugin::defaultSoundDirectories() {
    QStringList directories{QCoreApplication::applicationDirPath() + QStringLiteral("/sounds")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        directories.append(data + QStringLiteral("/sounds"));
    return directories;
}

LocalNotificationsPlugin::LocalNotificationsPlugin(BinaryMessenger* messenger,
                                                   const QDBusConnection& connection,
                                                   const QString& storePath,
                                                   const QStringList& soundDirectories, QObject* parent)
    : MethodCallPlugin(channel_names::kLocalNotifications, messenger, parent),
      messenger_(messenger),
      connection_(connection),
      writer_(storePath),
      soundDirectories_(soundDirectories) {
    if (connection_.isConnected()) {
        // No sender filter: matching the well-known name would make Qt ask the bus for its owner, blocking.
        connection_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                            SLOT(onActionInvoked(uint, QString)));
        // The slots are found by their text signature at run time. If a slot's parameters change,
        // this text, the one in the destructor and the signal's own types must still agree, or the
        // connection fails without a compile error.
        connection_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                            SLOT(onNotificationClosed(uint, uint)));
    }

    // Calls that arrive before the file is read wait for it (see handle()).
    loadInBackground(storePath);
}

LocalNotificationsPlugin::~LocalNotificationsPlugin() {
    if (connection_.isConnected()) {
        // A D-Bus connection is undone only by the same path, interface, signal and slot that made
        // it, so these arguments must mirror the constructor's.
        connection_.disconnect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                               SLOT(onActionInvoked(uint, QString)));
        connection_.disconnect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                               SLOT(onNotificationClosed(uint, uint)));
    }
    writer_.flush();
}

// Runs on a background thread and therefore works on its arguments alone, without touching the
// plugin. What cannot be read is logged and left out, so a damaged file yields fewer reminders or
// none, but still the sounds.
LocalNotificationsPlugin::Loaded LocalNotificationsPlugin::load(const QString& path,
                                                                const QStringList& soundDirectories) {
    Loaded loaded;
    for (const QString& directory : soundDirectories) {
        const QDir folder(directory);
        for (const QString& name : folder.entryList(QDir::Files)) {
            if (!loaded.sounds.contains(name)) loaded.sounds.insert(name, folder.absoluteFilePath(name));
        }
    }
    QFile file(path);
    // No file is the normal state before anything was scheduled, so it is not worth a warning.
    if (!file.exists()) return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Pending reminders in" << path << "cannot be read:" << file.errorString();
        return loaded;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "Pending reminders in" << path << "are unreadable; starting with none";
        return loaded;
    }
    for (const QJsonValue& item : document.object().value(kPending).toArray()) {
        // Entries are judged one by one: of three reminders with one malformed, the other two are
        // kept.
        if (auto entry = ScheduledNotification::fromJson(item.toObject()))
            loaded.entries.push_back(std::move(*entry));
        else
            qWarning().noquote() << "Skipping a malformed pending reminder in" << path;
    }
    return loaded;
}

// The path is taken by value because a reference could dangle once the coroutine is suspended.
QCoro::Task<void> LocalNotificationsPlugin::loadInBackground(QString path) {
    const QPointer<LocalNotificationsPlugin> self(this);
    // The directories are copied into the task here, so it needs nothing from the plugin while it
    // runs.
    auto loading =
        runInBackground([path, directories = soundDirectories_] { return load(path, directories); });
    Loaded loaded = co_await loading;
    // The plugin may have been destroyed during the wait, so no member may be used before this
    // test.
    if (self) finishLoading(std::move(loaded));
}

void LocalNotificationsPlugin::finishLoading(Loaded loaded) {
    sounds_ = std::move(loaded.sounds);
    // The pending list is still empty here, because scheduling calls wait until loading is over.
    // Should the file hold an id twice, the later entry wins.
    for (ScheduledNotification& entry : loaded.entries) pending_[entry.id] = std::move(entry);
    loaded_ = true;
    // The waiting calls are moved out first, then run in the order they came. loaded_ is already
    // true, so a call made meanwhile is dispatched directly and does not join the list being
    // walked.
    auto deferred = std::move(deferred_);
    deferred_.clear();
    for (auto& [call, result] : deferred) dispatch(call, std::move(result));
}

void LocalNotificationsPlugin::handle(const MethodCall& call, MethodResult result) {
    // Running a call early would lose data: a save would write a list without the file's
    // reminders, and a reminder scheduled under id 7 would be overwritten by an older id 7 from
    // the file.
    if (!loaded_) {
        deferred_.emplace_back(call, std::move(result));
        return;
    }
    dispatch(call, std::move(result));
}

void LocalNotificationsPlugin::dispatch(const MethodCall& call, MethodResult result) {
    const QVariantMap arguments = call.arguments.toMap();
    if (call.method == QLatin1StringView("initialize"))
        initialize(std::move(result));
    else if (call.method == QLatin1StringView("requestPermissions"))
        requestPermissions(std::move(result));
    else if (call.method == QLatin1StringView("zonedSchedule"))
        zonedSchedule(arguments, std::move(result));
    else if (call.method == QLatin1StringView("cancel"))
        cancel(arguments, std::move(result));
    else if (call.method == QLatin1StringView("pendingNotificationRequests"))
        pendingNotificationRequests(std::move(result));
    else
        result.notImplemented();
}

void LocalNotificationsPlugin::initialize(MethodResult result) {
    // Only the first call starts the reminders from the file; later ones just answer true.
    if (!initialized_) {
        initialized_ = true;
        // Entries scheduled in this run are armed already; those read from the file start now, and the ones
        // that fell due while the program was not running show at once.
        const QDateTime now = clock().now();
        // fire() erases from the pending list, which would break the loop over it, so the overdue
        // ids are collected first and fired afterwards.
        std::vector<int> overdue;
        for (const auto& [id, entry] : pending_) {
            if (timers_.count(id)) continue;
            if (entry.due <= now)
                overdue.push_back(id);
            else
                arm(entry);
        }
        for (const int id : overdue) fire(id);
    }
    result.success(true);
}

void LocalNotificationsPlugin::requestPermissions(MethodResult result) {
    // Without a bus the call fails with an error; with a bus but no answering server it succeeds
    // with false. Callers can tell the two apart.
    if (!connection_.isConnected()) {
        result.error(QString::fromLatin1(LocalNotifications::kNoBus),
                     QStringLiteral("no D-Bus session bus to reach a notification server"));
        return;
    }
    // The desktop asks no permission: a server that answers is one that will show reminders.
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(serverCall(QStringLiteral("GetServerInformation")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, result](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusError error = call->error();
        // The answer itself is only "no"; the console says why, once until a server answers again.
        if (error.isValid() && !serverMissingReported_)
            qWarning().noquote() << QStringLiteral(
                                        "Notifications will not be shown: no notification server answers "
                                        "on the session bus (%1: %2)")
                                        .arg(error.name(), error.message());
        // Set on failure and cleared on success, so a server that vanishes, returns and vanishes
        // again is reported twice, but repeated failures in between are not.
        serverMissingReported_ = error.isValid();
        result.success(!error.isValid());
    });
}

void LocalNotificationsPlugin::zonedSchedule(const QVariantMap& arguments, MethodResult result) {
    QString problem;
    std::optional<ScheduledNotification> entry = ScheduledNotification::fromArguments(arguments, &problem);
    if (!entry) {
        result.error(QString::fromLatin1(error_codes::kInvalidArgument), problem);
        return;
    }
    // A reminder due exactly now is refused as well, whereas initialize() treats the same moment
    // as overdue and shows it.
    if (entry->due <= clock().now()) {
        result.error(QString::fromLatin1(LocalNotifications::kInvalidDate),
                     QStringLiteral("Must be a date in the future"));
        return;
    }
    const int id = entry->id;
    // Scheduling an id again replaces its entry and its timer. The id is copied beforehand and
    // arm() reads the stored entry, because the local one has been moved from.
    pending_[id] = std::move(*entry);
    arm(pending_[id]);
    // The call is answered from the writer's callback, so success means that the write was
    // reported as done.
    save([result](const QString& error) {
        if (error.isEmpty())
            result.success();
        else
            result.error(QString::fromLatin1(error_codes::kWriteFailed), error);
    });
}

void LocalNotificationsPlugin::cancel(const QVariantMap& arguments, MethodResult result) {
    bool ok = false;
    const int id = intArgument(arguments, QLatin1StringView("id"), &ok);
    if (!ok) {
        result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                     QStringLiteral("cancel needs an integer id"));
        return;
    }
    // A reminder can be waiting for its time, on its way to the server or on screen. This covers
    // the last two; the timer and the pending entry below cover the first.
    closeShown(id);
    timers_.erase(id);
    // Nothing was pending, so the file does not change and no write is needed. Cancelling an
    // unknown id is therefore a success.
    if (!pending_.erase(id)) {
        result.success();
        return;
    }
    save([result](const QString& error) {
        if (error.isEmpty())
            result.success();
        else
            result.error(QString::fromLatin1(error_codes::kWriteFailed), error);
    });
}

void LocalNotificationsPlugin::pendingNotificationRequests(MethodResult result) {
    QVariantList list;
    // Only reminders still waiting are listed: fire() removes an entry before showing it.
    for (const auto& [id, entry] : pending_) {
        QVariantMap item;
        item.insert(QStringLiteral("id"), entry.id);
        item.insert(QStringLiteral("title"), entry.title);
        item.insert(QStringLiteral("body"), entry.body);
        item.insert(QStringLiteral("payload"), entry.payload);
        list.append(item);
    }
    result.success(list);
}

void LocalNotificationsPlugin::arm(const ScheduledNotification& entry) {
    // A time that has just passed would give a negative wait, so it becomes 0 and the timer fires
    // at once. With now at 10:00:00 and the due time at 10:00:05 the wait is 5000 ms.
    const qint64 left = std::max<qint64>(0, clock().now().msecsTo(entry.due));
    const int id = entry.id;
    // The timer captures the id and not the entry, whose reference would dangle after an erase.
    // fire() looks it up again and does nothing if it has gone.
    timers_[id] = Timer::singleShot(std::chrono::milliseconds(left), [this, id] { fire(id); });
}

void LocalNotificationsPlugin::fire(int id) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    // Moved out before the erase, since show() still needs the contents.
    const ScheduledNotification entry = std::move(found->second);
    pending_.erase(found);
    // Safe inside the timer's own callback: the timer keeps itself alive until the callback returns.
    timers_.erase(id);
    // Saved without a callback, as no caller waits; a failure is only logged. The entry has
    // already left the list, so the written file no longer has it and the next start does not show
    // it again.
    save();
    show(entry);
}

void LocalNotificationsPlugin::show(const ScheduledNotification& entry) {
    // Marks this showing as the current one for its id. If id 7 was shown with serial 3 and is
    // shown again with 4, whatever is still under way for 3 no longer matches and is dropped.
    const quint64 serial = ++lastSerial_;
    latestShow_.insert(entry.id, serial);
    if (!connection_.isConnected()) {
        qWarning().noquote() << "Reminder" << entry.id << "could not be shown: no D-Bus session bus";
        return;
    }
    // Unset until the server has told its capabilities, after which the answer is reused for every
    // later reminder.
    if (bodyMarkup_) {
        sendNotify(entry, serial, *bodyMarkup_);
        return;
    }
    waitingForCapabilities_.emplace_back(entry, serial);
    // One question serves all reminders that fall due before its answer; they only join the queue,
    // each with its own serial.
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(serverCall(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        askingCapabilities_ = false;
        const QDBusPendingReply<QStringList> reply = *call;
        // Without an answer the next reminder asks again; these go out as plain text.
        if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        const bool markup = bodyMarkup_.value_or(false);
        // The queue is emptied before sending. Reminders cancelled while they waited are still in
        // it, and sendNotify() drops them by their serial.
        auto waiting = std::move(waitingForCapabilities_);
        waitingForCapabilities_.clear();
        for (auto& [notification, number] : waiting) sendNotify(notification, number, markup);
    });
}

void LocalNotificationsPlugin::sendNotify(const ScheduledNotification& entry, quint64 serial, bool markup) {
    if (latestShow_.value(entry.id) != serial) return;  // cancelled or replaced while waiting
    QVariantMap hints;
    // The server expects this hint as a D-Bus byte. A plain int would travel as a 32-bit number,
    // which servers may ignore.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(entry.urgency()));
    // A reminder without a sound name sends no sound hint. A name found in the sound folders
    // becomes its full path; an unknown one falls back to the theme's sound.
    if (!entry.sound.isEmpty()) {
        const QString file = sounds_.value(entry.sound);
        if (!file.isEmpty())
            hints.insert(QStringLiteral("sound-file"), file);
        else
            hints.insert(QStringLiteral("sound-name"), kFallbackSoundName);
    }
    QString body = entry.bodyText();
    // A server that reads markup would take "a < b" for the start of a tag, so it gets "a &lt; b".
    // One without markup would show the escape itself, so it gets the text as it is.
    if (markup) body = body.toHtmlEscaped();

    QDBusMessage message = serverCall(QStringLiteral("Notify"));
    // The order and D-Bus types must match the server's Notify method exactly: the second value is
    // unsigned, the timeout signed. It names the notification to replace, and 0 asks for a new
    // one. Actions go in pairs of key and label.
    message << QStringLiteral("Norvendale") << serverIdOf_.value(entry.id, 0u) << QString() << entry.title
            << body << QStringList{QString(kDefaultAction), QStringLiteral("열기")} << hints
            << kServerDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message, kCallTimeoutMs), this);
    // Id and payload are copied because the entry is a reference that is gone when the reply
    // comes.
    const int id = entry.id;
    const QString payload = entry.payload;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, payload, serial](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    qWarning().noquote()
                        << "Reminder" << id << "could not be shown:" << reply.error().message();
                    return;
                }
                const uint serverId = reply.value();
                // The tables are filled only if this showing is still the current one. After a
                // cancel the id has no serial left, and recording the server's number would bring
                // the reminder back as shown.
                if (latestShow_.value(id) != serial) {
                    // Cancelled while the server was showing it.
                    if (!latestShow_.contains(id))
                        connection_.asyncCall(serverCall(QStringLiteral("CloseNotification")) << serverId);
                    return;
                }
                const uint previous = serverIdOf_.value(id, 0u);
                // The server may give a replacement a new number. If 12 became 15, the entry for
                // 12 goes, so the table keeps one number per reminder.
                if (previous != 0 && previous != serverId) shown_.remove(previous);
                serverIdOf_.insert(id, serverId);
                shown_.insert(serverId, Shown{id, payload});
            });
}

void LocalNotificationsPlugin::closeShown(int id) {
    // Comes before the test below: a showing without a server number yet is cancelled by this
    // alone, as its reply no longer finds its serial.
    latestShow_.remove(id);
    // take() gives 0 for a reminder that is not on screen; servers do not use 0 as a number.
    const uint serverId = serverIdOf_.take(id);
    if (serverId == 0) return;
    shown_.remove(serverId);
    if (connection_.isConnected())
        connection_.asyncCall(serverCall(QStringLiteral("CloseNotification")) << serverId, kCallTimeoutMs);
}

void LocalNotificationsPlugin::onActionInvoked(uint notificationId, const QString& actionKey) {
    // These signals also arrive for other programs' notifications, so only numbers recorded in the
    // table count. The entry stays after a tap and is removed when the server reports the closing.
    const auto found = shown_.constFind(notificationId);
    if (found == shown_.constEnd() || actionKey != kDefaultAction) return;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("id"), found->id);
    arguments.insert(QStringLiteral("payload"), found->payload);
    arguments.insert(QStringLiteral("actionId"), actionKey);
    const MethodChannel callbacks(QString::fromLatin1(channel_names::kLocalNotificationsCallbacks),
                                  messenger_);
    // The id is copied into the callback because the table entry may be gone by the time the
    // application answers. A failure is logged and the tap is not sent again.
    callbacks.invokeMethod(QStringLiteral("didReceiveNotificationResponse"), arguments,
                           [id = found->id](std::optional<QVariant>, std::exception_ptr error) {
                               if (error)
                                   qWarning().noquote()
                                       << "The application did not take the tap on reminder" << id;
                           });
}

void LocalNotificationsPlugin::onNotificationClosed(uint notificationId, uint /*reason*/) {
    const auto found = shown_.find(notificationId);
    // Notifications closed by closeShown() have already left the table, so the server's report
    // about them ends here.
    if (found == shown_.end()) return;
    // The id's number is forgotten only if it is the one that closed. The table entry is erased
    // last, because its id is read until then.
    if (serverIdOf_.value(found->id) == notificationId) {
        serverIdOf_.remove(found->id);
        latestShow_.remove(found->id);
    }
    shown_.erase(found);
}

void LocalNotificationsPlugin::save(JsonFileWriter::Done done) {
    QJsonArray entries;
    // The whole list is written each time, so the file mirrors the pending reminders and needs no
    // merging.
    for (const auto& [id, entry] : pending_) entries.append(entry.toJson());
    QJsonObject document;
    document.insert(kPending, entries);
    // The callback owns its copy of the path and of done and does not use the plugin.
    writer_.write(document, [done = std::move(done), path = writer_.path()](const QString& error) {
        if (!error.isEmpty())
            qWarning().noquote() << "Pending reminders could not be saved to" << path << ":" << error;
        if (done) done(error);
    });
}

}  // namespace norv
