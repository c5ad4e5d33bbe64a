/*
 * Forwards each updater request as one method call with a single named argument and waits for it
 * to finish. The answer's value is dropped, and an exception from the call passes on to whoever
 * awaits the task.
 */
#include "platform/system/auto_updater.h"

#include "platform/system/channel_names.h"

namespace norv {

AutoUpdater::AutoUpdater(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kAutoUpdater), messenger) {}

QCoro::Task<void> AutoUpdater::setFeedURL(QString url) const {
    QVariantMap arguments;  // not a braced initialiser: gcc 12 rejects those in coroutines
    arguments.insert(QStringLiteral("url"), url);
    auto call = channel_.invokeMethod(QStringLiteral("setFeedURL"), arguments);
    co_await call;
}

// The interval is not checked here: zero or a negative number is sent as given, and a refusal
// comes back through co_await.
QCoro::Task<void> AutoUpdater::setScheduledCheckInterval(int seconds) const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("seconds"), seconds);
    auto call = channel_.invokeMethod(QStringLiteral("setScheduledCheckInterval"), arguments);
    co_await call;
}

QCoro::Task<void> AutoUpdater::checkForUpdates(bool inBackground) const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("inBackground"), inBackground);
    auto call = channel_.invokeMethod(QStringLiteral("checkForUpdates"), arguments);
    co_await call;
}

}  // namespace norv
