/*
 * Tests the update service together with the real plug-in, using a fake clock for time and a local
 * HTTP server for the feed. The service's calls reach a relay on one messenger, which records them
 * and forwards them to the plug-in on another; the plug-in fetches the feed and passes an offered
 * release to a presenter that notes its version. The service's delays pass only when the fake
 * clock is advanced, while replies and downloads still need the event loop, so tests alternate
 * between advancing and waiting. Where no call is expected, events are flushed first so that a
 * stray one would already be recorded.
 */
#include "app/common/services/auto_updater_service.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <optional>

#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "plugins/updater/auto_updater_plugin.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::FakeHttpServer;
using norv::test::flushEvents;
using norv::test::wait;

using norv::test::ConsoleCapture;

// Sits on the updater channel the service talks to, records every call and passes it on to the real
// plug-in on a messenger of its own (or fails the methods named in `failing`).
class RecordingRelay {
public:
    // Both channels carry the same name and are kept apart by their messengers: outer_ receives
    // what the service sends, inner_ reaches the plug-in.
    RecordingRelay(norv::BinaryMessenger* outer, norv::BinaryMessenger* inner)
        : outer_(QString::fromLatin1(norv::channel_names::kAutoUpdater), outer),
          inner_(QString::fromLatin1(norv::channel_names::kAutoUpdater), inner) {
        outer_.setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
            calls << call.method;
            arguments << call.arguments.toMap();
            // The call is already recorded here, so a forced failure still counts although the
            // plug-in never sees it. The list is consulted on each call, which lets a test change
            // it midway.
            if (failing.contains(call.method)) {
                result.error(QStringLiteral("CHECK_FAILED"), QStringLiteral("the feed server is down"));
                return;
            }
            // The answer comes through a callback that may run after this handler has returned, so
            // result is captured by value.
            inner_.invokeMethod(call.method, call.arguments,
                                [result](std::optional<QVariant> value, std::exception_ptr error) {
                                    // A success may carry no value; a null QVariant is then sent
                                    // so that the caller still gets its reply.
                                    if (!error) return result.success(value.value_or(QVariant()));
                                    // An exception_ptr can be examined only by rethrowing it. Each
                                    // kind is turned back into the matching channel reply, so an
                                    // error code such as INVALID_ARGUMENT reaches the service
                                    // unchanged.
                                    try {
                                        std::rethrow_exception(error);
                                    } catch (const norv::PlatformException& e) {
                                        result.error(e.code, e.message, e.details);
                                    } catch (const norv::MissingPluginException&) {
                                        result.notImplemented();
                                    } catch (...) {
                                        result.error(QStringLiteral("error"));
                                    }
                                });
        });
    }
    // The handler captures this, so it is removed before the relay's members go. The outer
    // messenger must therefore outlive the relay.
    ~RecordingRelay() { outer_.setMethodCallHandler(nullptr); }

    // Grows in step with arguments, so equal indexes describe the same call until one list is
    // cleared without the other.
    QStringList calls;
    QList<QVariantMap> arguments;
    QStringList failing;

private:
    norv::MethodChannel outer_;
    norv::MethodChannel inner_;
};

const QString kFeedPath = QStringLiteral("/norvendale-release/updates/appcast.xml");

// Builds a feed with a single release. The fixture installs 1.0.0 and serves 1.1.0, so a completed
// check has something newer to offer.
QByteArray feedOffering(const QByteArray& version) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><sparkle:version>)" +
           version + R"(</sparkle:version><link>https://example.test/download</link></item>
</channel></rss>)";
}

class AutoUpdaterServiceTest : public ::testing::Test {
protected:
    AutoUpdaterServiceTest() {
        plugin_.setInstalledVersion(QStringLiteral("1.0.0"));
        // Only the version is noted, which gives the tests a sign that the feed was fetched and a
        // release was offered.
        plugin_.setPresenter([this](const norv::AppcastItem& release) { offers_ << release.version; });
        server_.route("GET", kFeedPath, FakeHttpServer::Response::text(200, feedOffering("1.1.0")));
    }

    QString feedUrl() const { return server_.url(kFeedPath).toString(); }

    // Starts initialize and lets it run up to its 2-second pause.
    QCoro::Task<void> startInitialize(AutoUpdaterService& service) {
        auto task = service.initialize(feedUrl());
        // The service counts as initialised before its pause ends, so the caller gets a pending
        // task and can move the clock from a known point. EXPECT is used because ASSERT returns
        // without a value, which does not compile in a function returning a task.
        EXPECT_TRUE(norv::test::waitUntil([&] { return service.isInitialized(); }));
        return task;
    }

    // The order of these members matters: the clock is in place before the plug-in and the relay
    // are built, and destruction runs in reverse, so both go before the messengers they point to.
    norv::FakeClock clock_;
    norv::ScopedClock scopedClock_{clock_};
    FakeHttpServer server_;
    norv::Messenger pluginSide_;
    norv::Messenger appSide_;
    norv::AutoUpdaterPlugin plugin_{&pluginSide_, nullptr};
    RecordingRelay relay_{&appSide_, &pluginSide_};
    QStringList offers_;
};

TEST_F(AutoUpdaterServiceTest, InitializeSetsUpTheUpdaterAndChecksTwoSecondsLater) {
    AutoUpdaterService service(&appSide_);
    EXPECT_FALSE(service.isInitialized());
    auto initializing = startInitialize(service);
    EXPECT_EQ(relay_.calls, (QStringList{"setFeedURL", "setScheduledCheckInterval"}));
    EXPECT_EQ(relay_.arguments[0].value("url").toString(), feedUrl());
    // 86400 is 24 × 60 × 60, one day in seconds.
    EXPECT_EQ(relay_.arguments[1].value("seconds").toInt(), 86400);
    EXPECT_EQ(plugin_.feedUrl(), QUrl(feedUrl()));
    EXPECT_EQ(plugin_.scheduledCheckInterval(), 86400);

    // Stops one millisecond short of the pause: nothing may happen at 1999 ms, and the single
    // millisecond added later must release the check. Together they pin the delay to 2000 ms.
    clock_.advance(std::chrono::milliseconds(1999));
    // A check that the advance had started would have reached the relay through the queued events.
    ASSERT_TRUE(flushEvents());
    EXPECT_FALSE(initializing.isReady());
    EXPECT_EQ(relay_.calls.size(), 2);

    clock_.advance(std::chrono::milliseconds(1));
    wait(initializing);
    ASSERT_EQ(relay_.calls.size(), 3);
    EXPECT_EQ(relay_.calls[2], QStringLiteral("checkForUpdates"));
    EXPECT_EQ(relay_.arguments[2].value("inBackground"), QVariant(false));
    // The download runs over a real connection that the fake clock does not drive, so the offer is
    // waited for.
    ASSERT_TRUE(norv::test::waitUntil([&] { return offers_.size() == 1; }));
    EXPECT_EQ(offers_.first(), QStringLiteral("1.1.0"));
}

TEST_F(AutoUpdaterServiceTest, AServiceGoneDuringThePauseEndsItsInitializeWithoutACheck) {
    // The optional is declared outside the block so that the task outlives the service it was
    // started on.
    std::optional<QCoro::Task<void>> initializing;
    {
        AutoUpdaterService service(&appSide_);
        initializing.emplace(startInitialize(service));
    }
    // Waiting comes before the clock is moved: with time standing still, only the service's
    // destruction can have ended the pause.
    wait(*initializing);
    clock_.advance(AutoUpdaterService::kFirstCheckDelay);
    ASSERT_TRUE(flushEvents());  // a check started by the advance would be recorded by now
    EXPECT_EQ(relay_.calls, (QStringList{"setFeedURL", "setScheduledCheckInterval"}));
}

TEST_F(AutoUpdaterServiceTest, ChecksAgainEveryDay) {
    AutoUpdaterService service(&appSide_);
    auto initializing = startInitialize(service);
    clock_.advance(AutoUpdaterService::kFirstCheckDelay);
    wait(initializing);
    // Let the fetch finish before time jumps, or the jump would run out its time-out.
    ASSERT_TRUE(norv::test::waitUntil([&] { return offers_.size() == 1 && !plugin_.isChecking(); }));
    // For a day of 86,400 seconds this is 86,400,000 ms, which fits a 32-bit int.
    const int dayMs = AutoUpdaterService::kCheckIntervalSeconds * 1000;

    // The first day ends 2 s after the first check; the updater's own schedule ticks at the same time.
    for (int day = 1; day <= 2; ++day) {
        // The daily timer runs from set-up, not from the first check. With a day of 86,400,000 ms,
        // the clock stands at 2,000 now, and adding 86,397,999 gives 86,399,999, one short of the
        // day. The second round starts exactly on a day's end, so it subtracts only 1.
        clock_.advance(std::chrono::milliseconds(day == 1 ? dayMs - 2001 : dayMs - 1));
        ASSERT_TRUE(flushEvents());  // a check started by the advance would be recorded by now
        // The first check already counts as one, so the total is 1 just before the first day ends
        // and 2 just after. Only checks sent by the service pass through the relay; those the
        // updater schedules itself do not.
        EXPECT_EQ(relay_.calls.count("checkForUpdates"), day) << day;
        clock_.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(norv::test::waitUntil([&] { return relay_.calls.count("checkForUpdates") == day + 1; }))
            << day;
        EXPECT_EQ(relay_.arguments.last().value("inBackground"), QVariant(false));
        ASSERT_TRUE(norv::test::waitUntil([&] { return !plugin_.isChecking(); }));
    }
    // At least one download for each of the three service checks, with room for any that the
    // updater's own schedule adds.
    EXPECT_GE(server_.requestCount(kFeedPath), 3);
}

TEST_F(AutoUpdaterServiceTest, ASecondInitializeDoesNothing) {
    AutoUpdaterService service(&appSide_);
    auto initializing = startInitialize(service);
    clock_.advance(AutoUpdaterService::kFirstCheckDelay);
    wait(initializing);
    // The first fetch has to settle before the timers are counted, or a request time-out could be
    // included and vanish later.
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return !plugin_.isChecking() && server_.requests().size() == 1; }));
    const int pending = clock_.pendingCount();

    relay_.calls.clear();
    // A different address would show up in the plug-in's feedUrl if set-up ran again. The wait
    // ends without the clock moving, so a repeated call has no pause either.
    wait(service.initialize(QStringLiteral("https://elsewhere.example.test/appcast.xml")));
    // Ten seconds is well beyond the 2-second pause, so a second first check would have been sent
    // by then.
    clock_.advance(std::chrono::seconds(10));
    ASSERT_TRUE(flushEvents());  // a call started by the advance would be recorded by now
    EXPECT_TRUE(relay_.calls.isEmpty()) << relay_.calls.join(',').toStdString();
    EXPECT_EQ(plugin_.feedUrl(), QUrl(feedUrl()));
    EXPECT_EQ(server_.requests().size(), 1);
    // An unchanged count shows that no second daily timer was started.
    EXPECT_EQ(clock_.pendingCount(), pending);
}

TEST_F(AutoUpdaterServiceTest, CheckingBeforeInitializeOnlyComplains) {
    AutoUpdaterService service(&appSide_);
    ConsoleCapture console;
    wait(service.checkForUpdates());
    // The whole output is compared, so nothing else may be printed; the wait returning normally
    // shows that the call reports the problem instead of throwing.
    EXPECT_EQ(console.lines(), QStringList{QStringLiteral("❌ Auto updater not initialized")});
    ASSERT_TRUE(flushEvents());  // a call sent on the way would be recorded by now
    EXPECT_TRUE(relay_.calls.isEmpty());
}

TEST_F(AutoUpdaterServiceTest, AFailedSetUpLeavesTheServiceUninitialised) {
    norv::Messenger nobody;  // no updater answers here
    // Set-up fails in two places: with no handler on the messenger the relay sees nothing, and
    // with a refused address setFeedURL is recorded but setScheduledCheckInterval must not follow.
    const struct {
        const char* name;
        norv::BinaryMessenger* messenger;
        QString feedUrl;
        QStringList expectedCalls;
        const char* cause;
    } cases[] = {
        {"no updater", &nobody, feedUrl(), {}, "No implementation found for method setFeedURL"},
        {"refused feed address",
         &appSide_,
         QStringLiteral("ftp://example.test/appcast.xml"),
         {"setFeedURL"},
         "INVALID_ARGUMENT"},
    };
    for (const auto& c : cases) {
        // The relay belongs to the fixture and is shared by the rows, so its record is emptied for
        // each.
        relay_.calls.clear();
        AutoUpdaterService service(c.messenger);
        ConsoleCapture console;
        wait(service.initialize(c.feedUrl));
        EXPECT_FALSE(service.isInitialized()) << c.name;
        const QStringList failures =
            console.startingWith(QStringLiteral("❌ Failed to initialize auto updater: "));
        ASSERT_EQ(failures.size(), 1) << c.name;
        EXPECT_TRUE(failures.first().contains(QLatin1StringView(c.cause))) << failures.first().toStdString();
        EXPECT_EQ(clock_.pendingCount(), 0) << c.name;  // no daily timer, no pause before a check
        // 25 hours covers both the short pause and a full day, so either timer would have fired.
        clock_.advance(std::chrono::hours(25));
        ASSERT_TRUE(flushEvents()) << c.name;  // a call started by the advance would be recorded by now
        EXPECT_EQ(relay_.calls, c.expectedCalls) << c.name;
        EXPECT_TRUE(server_.requests().isEmpty()) << c.name;
    }

    // A later call tries again.
    AutoUpdaterService service(&appSide_);
    {
        ConsoleCapture console;
        // The same service object fails here and succeeds below, so a failure must not leave it
        // looking initialised, or the next call would be ignored as a repeat.
        wait(service.initialize(QStringLiteral("file:///tmp/appcast.xml")));
        EXPECT_FALSE(service.isInitialized());
    }
    auto initializing = startInitialize(service);
    clock_.advance(AutoUpdaterService::kFirstCheckDelay);
    wait(initializing);
    EXPECT_TRUE(service.isInitialized());
    EXPECT_TRUE(norv::test::waitUntil([&] { return offers_.size() == 1; }));
}

TEST_F(AutoUpdaterServiceTest, AFailedCheckIsReportedWithAStackTrace) {
    AutoUpdaterService service(&appSide_);
    // Only the check fails; the two set-up calls still reach the plug-in, so the service is
    // initialised before the error occurs.
    relay_.failing << QStringLiteral("checkForUpdates");
    auto initializing = startInitialize(service);
    // Capture starts after set-up, so the two messages counted below come from the check alone.
    ConsoleCapture console;
    clock_.advance(AutoUpdaterService::kFirstCheckDelay);
    wait(initializing);  // the failed first check does not fail initialize
    EXPECT_TRUE(service.isInitialized());
    EXPECT_TRUE(console.startingWith(QStringLiteral("❌ Failed to initialize")).isEmpty());

    const QStringList& lines = console.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(
        lines[0],
        QStringLiteral(
            "❌ Error checking for updates: PlatformException(CHECK_FAILED, the feed server is down, null)"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Stack trace: #0 "))) << lines[1].toStdString();
    // A line here is one printed message: the whole trace is a single entry, and a break inside it
    // shows that it goes on past frame #0.
    EXPECT_GT(lines[1].count(u'\n'), 0);

    // The next daily check goes out all the same.
    relay_.failing.clear();
    // The daily timer has been running since set-up, 2 seconds before this point, so a full
    // interval from here passes its due time.
    clock_.advance(std::chrono::seconds(AutoUpdaterService::kCheckIntervalSeconds));
    EXPECT_TRUE(norv::test::waitUntil([&] { return offers_.size() >= 1; }));
}

TEST(AutoUpdaterServiceInstanceTest, IsOneServiceForTheProcess) {
    EXPECT_EQ(&AutoUpdaterService::instance(), &AutoUpdaterService::instance());
    // The tests above build services of their own and never touch the shared one, so it is still
    // in its initial state.
    EXPECT_FALSE(AutoUpdaterService::instance().isInitialized());
}

}  // namespace
}  // namespace app
