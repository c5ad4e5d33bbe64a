/*
 * Sets up the platform updater once per service and then runs its checks. initialize() hands over
 * the feed address and the interval, starts a repeating timer, waits a short pause and makes the
 * first check; the timer and that first check both go through checkForUpdates(). Exceptions from
 * the updater are caught in these coroutines and logged, so awaiting callers do not see them.
 */
#include "app/common/services/auto_updater_service.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <QDebug>
#include <QStringList>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/async/background.h"
#include "platform/channels/messenger.h"
#include "platform/state/errors.h"

namespace app {
namespace {

// "binary(mangled+0x1f) [0x…]" with the C++ name demangled where glibc gives one.
QString demangledFrame(const char* frame) {
    const QString text = QString::fromLocal8Bit(frame);
    const qsizetype open = text.indexOf(u'(');
    const qsizetype plus = text.indexOf(u'+', open + 1);
    // Without a name between the bracket and the plus sign, as in "app(+0x1f)", there is nothing
    // to demangle. For "app(_Z3foov+0x1f)" open is 3 and plus is 11, so the seven characters from
    // 4 on are taken and the result reads "app(foo()+0x1f)".
    if (open < 0 || plus <= open + 1) return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    // Names that are not mangled C++, such as those of C functions, end here and keep their frame
    // text.
    if (status != 0 || !name) return text;
    return text.left(open + 1) + QString::fromLocal8Bit(name.get()) + text.mid(plus);
}

// The calling thread's stack, one frame a line, innermost first (this function itself left out).
QString currentStackTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    // The array and its strings are one malloc block: a single free releases it, and the strings
    // must not be freed one by one.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols) return QStringLiteral("(unavailable)");
    QStringList lines;
    for (int i = 1; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(demangledFrame(symbols.get()[i]));
    return lines.join(u'\n');
}

}  // namespace

AutoUpdaterService& AutoUpdaterService::instance() {
    static AutoUpdaterService* service =
        new AutoUpdaterService(&norv::defaultMessenger());  // never destroyed
    return *service;
}

AutoUpdaterService::AutoUpdaterService(norv::BinaryMessenger* messenger) : updater_(messenger) {}

void AutoUpdaterService::resetForTests() {
    AutoUpdaterService& service = instance();
    // Cancelling the first check's timer also ends an initialize() still waiting in its pause; it
    // then returns without checking.
    service.dailyCheck_.cancel();
    service.firstCheck_.cancel();
    service.initialized_ = false;
}

QCoro::Task<void> AutoUpdaterService::initialize(QString feedUrl) {
    // Once set up, a further call changes nothing, even with another feed address.
    if (initialized_) co_return;
    std::exception_ptr error;
    try {
        auto setFeed = updater_.setFeedURL(feedUrl);
        co_await setFeed;
        auto setInterval = updater_.setScheduledCheckInterval(kCheckIntervalSeconds);
        co_await setInterval;
        // Set before any check is started, because checkForUpdates() turns back while this is
        // false.
        initialized_ = true;
        // Each tick starts a check and does not wait for it; overlapping checks are the updater's affair.
        dailyCheck_ = norv::Timer::periodic(std::chrono::seconds(kCheckIntervalSeconds),
                                            [this] { auto check = checkForUpdates(); });
        auto pause = norv::awaitJobCalled(
            [this](auto job) { firstCheck_ = norv::Timer::singleShot(kFirstCheckDelay, job); });
        // A pause whose timer went unfired (a reset, the service's end) resumes as dropped work.
        try {
            co_await pause;
        } catch (const std::runtime_error&) {
            co_return;
        }
        auto check = checkForUpdates();
        co_await check;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        qWarning().noquote() << QString::fromUtf8("❌ Failed to initialize auto updater: ") +
                                    norv::describeError(error);
}

QCoro::Task<void> AutoUpdaterService::checkForUpdates() {
    if (!initialized_) {
        qWarning().noquote() << QString::fromUtf8("❌ Auto updater not initialized");
        co_return;
    }
    std::exception_ptr error;
    try {
        auto check = updater_.checkForUpdates(false);
        co_await check;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        qWarning().noquote() << QString::fromUtf8("❌ Error checking for updates: ") +
                                    norv::describeError(error);
        qWarning().noquote() << QStringLiteral("Stack trace: ") + currentStackTrace();
    }
}

}  // namespace app
