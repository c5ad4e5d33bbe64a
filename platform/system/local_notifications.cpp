/*
 * Sends notification requests to the host on one channel and receives taps on a second. Each
 * request packs its arguments, awaits one call and converts the answer if it needs one. Taps reach
 * the application only after initialize() has installed the handler and stored the callback. The
 * handler shares that callback through a separately owned state, so it may stay installed longer
 * than the client that set it.
 */
#include "platform/system/local_notifications.h"

#include <QVariantMap>

#include "platform/system/channel_names.h"

namespace norv {

// Held apart from the client so that the handler can tell, through a weak pointer, whether the
// client still exists.
struct LocalNotifications::TapState {
    TapCallback onTap;
};

LocalNotifications::LocalNotifications(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kLocalNotifications), messenger),
      callbacks_(QString::fromLatin1(channel_names::kLocalNotificationsCallbacks), messenger),
      tapState_(std::make_shared<TapState>()) {}

LocalNotifications::~LocalNotifications() {
    // The handler may belong to a later client by now, so it is not removed; ours goes quiet instead.
    tapState_->onTap = nullptr;
}

QCoro::Task<bool> LocalNotifications::initialize(TapCallback onTap) {
    // Stored before the handler is installed and the host is called, so a tap arriving while
    // initialisation is still pending already finds its callback.
    tapState_->onTap = std::move(onTap);
    // A strong pointer would let the installed handler keep the state alive, and capturing this
    // would dangle once the client is destroyed.
    std::weak_ptr<TapState> weak = tapState_;
    callbacks_.setMethodCallHandler([weak](const MethodCall& call, MethodResult result) {
        const auto state = weak.lock();
        // The call is answered in every case, so the sender is not left waiting when the client is
        // gone or the method is another one.
        if (!state || !state->onTap || call.method != QLatin1StringView("didReceiveNotificationResponse")) {
            result.notImplemented();
            return;
        }
        const QVariantMap arguments = call.arguments.toMap();
        NotificationResponse response;
        // A missing id reads as 0, and missing texts read as empty strings.
        response.id = arguments.value(QStringLiteral("id")).toInt();
        response.payload = arguments.value(QStringLiteral("payload")).toString();
        response.actionId = arguments.value(QStringLiteral("actionId")).toString();
        // Answered before the callback runs, so the reply does not wait for whatever the
        // application does with the tap.
        result.success();
        // Copied: the callback may initialise again and replace itself.
        const TapCallback onTap = state->onTap;
        onTap(response);
    });
    auto initializing = channel_.invokeMethod(QStringLiteral("initialize"), QVariantMap());
    const QVariant answer = co_await initializing;
    co_return answer.toBool();
}

QCoro::Task<bool> LocalNotifications::requestPermissions(bool sound, bool alert, bool badge) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("sound"), sound);
    arguments.insert(QStringLiteral("alert"), alert);
    arguments.insert(QStringLiteral("badge"), badge);
    auto call = channel_.invokeMethod(QStringLiteral("requestPermissions"), arguments);
    const QVariant answer = co_await call;
    co_return answer.toBool();
}

QCoro::Task<void> LocalNotifications::zonedSchedule(LocalNotification notification) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("id"), notification.id);
    arguments.insert(QStringLiteral("title"), notification.title);
    arguments.insert(QStringLiteral("body"), notification.body);
    arguments.insert(QStringLiteral("payload"), notification.payload);
    arguments.insert(QStringLiteral("subtitle"), notification.subtitle);
    arguments.insert(QStringLiteral("sound"), notification.sound);
    // The enumerator's number is what travels, so renumbering the enum would change what the
    // plug-in receives.
    arguments.insert(QStringLiteral("interruptionLevel"), static_cast<int>(notification.interruptionLevel));
    QDateTime date = notification.scheduledDate;
    // Local-time values print without an offset; the plug-in needs the instant spelt out.
    if (date.timeSpec() == Qt::LocalTime) date = date.toOffsetFromUtc(date.offsetFromUtc());
    // The offset is the one in force on the scheduled date: 09:00 local time, two hours ahead of
    // UTC, ends in 09:00:00.000+02:00.
    arguments.insert(QStringLiteral("scheduledDate"), date.toString(Qt::ISODateWithMs));
    arguments.insert(QStringLiteral("timeZone"), notification.timeZone);
    auto call = channel_.invokeMethod(QStringLiteral("zonedSchedule"), arguments);
    co_await call;
}

QCoro::Task<void> LocalNotifications::cancel(int id) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("id"), id);
    auto call = channel_.invokeMethod(QStringLiteral("cancel"), arguments);
    co_await call;
}

QCoro::Task<QList<PendingNotificationRequest>> LocalNotifications::pendingNotificationRequests() {
    auto call = channel_.invokeMethod(QStringLiteral("pendingNotificationRequests"));
    const QVariant answer = co_await call;
    QList<PendingNotificationRequest> requests;
    // An answer that is not a list converts to an empty one, so the result is then empty too.
    for (const QVariant& item : answer.toList()) {
        const QVariantMap entry = item.toMap();
        PendingNotificationRequest request;
        request.id = entry.value(QStringLiteral("id")).toInt();
        request.title = entry.value(QStringLiteral("title")).toString();
        request.body = entry.value(QStringLiteral("body")).toString();
        request.payload = entry.value(QStringLiteral("payload")).toString();
        requests.append(request);
    }
    co_return requests;
}

}  // namespace norv
