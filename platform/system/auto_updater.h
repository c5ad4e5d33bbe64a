#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "platform/channels/method_channel.h"

namespace norv {

// The platform's application updater: where its feed is, how often it looks on its own, and a check now.
// Each call fails with PlatformException when the updater refuses it (a feed URL that is not http or
// https, a non-positive interval, a check before any feed URL) and MissingPluginException without an
// updater.
class AutoUpdater {
public:
    explicit AutoUpdater(BinaryMessenger* messenger = &defaultMessenger());

    QCoro::Task<void> setFeedURL(QString url) const;
    QCoro::Task<void> setScheduledCheckInterval(int seconds) const;
    // Starts a check and returns once it is under way; the updater offers a newer release itself.
    QCoro::Task<void> checkForUpdates(bool inBackground) const;

private:
    MethodChannel channel_;
};

}  // namespace norv
