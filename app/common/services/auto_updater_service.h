#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

#include "platform/async/timer.h"
#include "platform/system/auto_updater.h"

namespace norv {
class BinaryMessenger;
}

namespace app {

// Keeps the installed program up to date through the platform updater: tells it where the feed is, lets
// it look once a day on its own, and adds a daily check of its own plus one shortly after start-up.
// Never fails to its caller; problems go to the console.
class AutoUpdaterService {
public:
    static constexpr int kCheckIntervalSeconds = 86400;
    static constexpr std::chrono::seconds kFirstCheckDelay{2};

    // The process-wide service, on the process-wide messenger.
    static AutoUpdaterService& instance();

    explicit AutoUpdaterService(norv::BinaryMessenger* messenger);
    AutoUpdaterService(const AutoUpdaterService&) = delete;
    AutoUpdaterService& operator=(const AutoUpdaterService&) = delete;

    // Sets the updater up once and makes the first check before returning (returning without it when the
    // service is reset or destroyed during the pause before it). A failure before the
    // updater has taken the feed address and the interval leaves the service uninitialised, so that a
    // later call tries again.
    QCoro::Task<void> initialize(QString feedUrl);
    // Asks the updater for a foreground check now.
    QCoro::Task<void> checkForUpdates();

    bool isInitialized() const { return initialized_; }
    // Makes the process-wide service uninitialised again, its daily check stopped, so that the next
    // start-up in the same process sets the updater up afresh.
    static void resetForTests();

private:
    norv::AutoUpdater updater_;
    bool initialized_ = false;
    // Never cancelled while the service lives.
    norv::Timer dailyCheck_;
    // The pause before the first check: the service's own, so that its reset or end ends the wait.
    norv::Timer firstCheck_;
};

}  // namespace app
