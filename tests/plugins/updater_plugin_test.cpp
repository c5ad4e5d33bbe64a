/*
 * Drives the updater plug-in from the client side of its channel down to the offer, with a local
 * HTTP server as the feed host. A test sets the feed address, asks for a check and waits for
 * checkFinished, then looks at the outcome, the offers, the console and the server's record. By
 * default offers are collected by a presenter set in the fixture; one test removes it to reach the
 * real dialog. Where time-outs or schedules matter, a fake clock is installed before the timers
 * start, so no test waits for them in real time.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/platform_exception.h"
#include "platform/net/http_limits.h"
#include "platform/system/auto_updater.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "plugins/updater/auto_updater_plugin.h"
#include "plugins/updater/update_offer_dialog.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/hostile_server.h"
#include "tests/support/qt_printers.h"

namespace norv {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HostileRoute;
using test::Hostility;
using test::wait;
using Outcome = AutoUpdaterPlugin::CheckOutcome;

using norv::test::ConsoleCapture;

// Stands in for the desktop so that nothing is really opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The handlers are global to the process and are called by slot name, so the string must match
    // the slot below and the class needs Q_OBJECT. Both schemes are taken over, or one of them
    // would still reach the real browser.
    UrlRecorder() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // Without this the process would go on sending addresses to a destroyed object.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The short version is also part of the link, so a test can work out the expected page from it:
// 1.4.2 gives /download/1.4.2.
QByteArray feedWith(const QByteArray& version, const QByteArray& shortVersion) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item>
      <title>Norvendale )" +
           shortVersion + R"(</title>
      <sparkle:version>)" +
           version + R"(</sparkle:version>
      <sparkle:shortVersionString>)" +
           shortVersion + R"(</sparkle:shortVersionString>
      <link>https://example.test/download/)" +
           shortVersion + R"(</link>
      <enclosure url="https://example.test/Norvendale-)" +
           shortVersion + R"(.tar.gz" length="1" type="application/octet-stream"/>
    </item>
  </channel>
</rss>)";
}

const QString kFeedPath = QStringLiteral("/norvendale-release/updates/appcast.xml");

class AutoUpdaterPluginTest : public ::testing::Test {
protected:
    // 1.2.0 is the version that the feeds in these tests are measured against. The presenter takes
    // the place of the dialog and only records what would have been shown.
    AutoUpdaterPluginTest() {
        plugin_.setInstalledVersion(QStringLiteral("1.2.0"));
        plugin_.setPresenter([this](const AppcastItem& release) { offers_.append(release); });
    }

    void serveFeed(FakeHttpServer::Response response) {
        // Called again for the same path between checks, it sets the answer for the next one.
        server_.route("GET", kFeedPath, std::move(response));
    }
    // Goes through the channel as the application would, and must come before a check, which is
    // refused without a feed.
    void setFeed() { wait(client_.setFeedURL(server_.url(kFeedPath).toString())); }

    // Asks for a check and waits until the plug-in has finished it.
    Outcome check(bool inBackground = false) {
        // The spy has to exist before the check is asked for, or an early signal would be missed.
        QSignalSpy finished(&plugin_, &AutoUpdaterPlugin::checkFinished);
        wait(client_.checkForUpdates(inBackground));
        // The signal may already have come while the call was awaited. QSignalSpy::wait looks only
        // for a new emission, so waiting without the first test could run into the time-out
        // although the check is over.
        if (finished.isEmpty() && !finished.wait(10000)) ADD_FAILURE() << "the check did not finish";
        // After a time-out there is no signal to read; the failure is already recorded and Failed
        // merely gives the caller a value.
        return finished.isEmpty() ? Outcome::Failed : finished.first().first().value<Outcome>();
    }

    FakeHttpServer server_;
    // The order of these members matters: the plug-in and the client take pointers to the
    // messenger, and the plug-in one to the window, so those are built first and destroyed last.
    Messenger messenger_;
    QWidget window_;
    AutoUpdaterPlugin plugin_{&messenger_, &window_};
    AutoUpdater client_{&messenger_};
    QList<AppcastItem> offers_;
};

TEST_F(AutoUpdaterPluginTest, OffersOnlyANewerRelease) {
    // Around the installed 1.2.0: 1.2 is equal by zero padding and 1.2.0b3 is an earlier
    // pre-release, so neither is offered. The short version with spaces and Korean text must
    // survive both as text and inside the link.
    const struct {
        QByteArray version;
        QByteArray shortVersion;
        Outcome outcome;
    } cases[] = {
        {"1.3.0", "1.3.0", Outcome::UpdateOffered}, {"1.2.1", "1.2.1 (베타 아님)", Outcome::UpdateOffered},
        {"1.2.0", "1.2.0", Outcome::UpToDate},      {"1.2", "1.2", Outcome::UpToDate},
        {"1.1.9", "1.1.9", Outcome::UpToDate},      {"1.2.0b3", "1.2.0b3", Outcome::UpToDate},
    };
    setFeed();
    for (const auto& c : cases) {
        // Offers pile up across checks, so the list is emptied before each row.
        offers_.clear();
        serveFeed(
            FakeHttpServer::Response::text(200, feedWith(c.version, c.shortVersion), "application/xml"));
        ConsoleCapture console;
        EXPECT_EQ(check(), c.outcome) << c.version.toStdString();
        if (c.outcome == Outcome::UpdateOffered) {
            ASSERT_EQ(offers_.size(), 1) << c.version.toStdString();
            EXPECT_EQ(offers_.first().version, QString::fromUtf8(c.version));
            EXPECT_EQ(offers_.first().displayVersion, QString::fromUtf8(c.shortVersion));
            EXPECT_EQ(offers_.first().downloadPage(), QUrl(QStringLiteral("https://example.test/download/") +
                                                           QString::fromUtf8(c.shortVersion)));
        } else {
            // Having no newer release is not silent: one console line names the installed version,
            // and no offer is made.
            EXPECT_TRUE(offers_.isEmpty()) << c.version.toStdString();
            EXPECT_EQ(console.count(QStringLiteral("1.2.0 is up to date")), 1)
                << console.lines().join('\n').toStdString();
        }
    }
    // One request per check: nothing was retried and no answer came from a cache.
    ASSERT_EQ(server_.requests().size(), std::size(cases));
    const auto& request = server_.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    // The request tells the feed host which version is asking, as the last part of the user agent.
    EXPECT_TRUE(request.header("user-agent").endsWith("/1.2.0"))
        << request.header("user-agent").toStdString();
}

TEST_F(AutoUpdaterPluginTest, AnUnreadableFeedOnlyLeavesAConsoleLine) {
    // The row with status 500 carries a valid feed offering 9.0, so it shows that the status is
    // judged before the body is used.
    const struct {
        FakeHttpServer::Response response;
        const char* cause;
    } cases[] = {
        {FakeHttpServer::Response::text(404, "no such page"), "HTTP 404"},
        {FakeHttpServer::Response::text(500, feedWith("9.0", "9.0")), "HTTP 500"},
        {FakeHttpServer::Response::text(200, "<rss version=\"2.0\"><channel><item>"), "not a valid appcast"},
        {FakeHttpServer::Response::text(200, "{\"not\": \"xml\"}"), "not a valid appcast"},
        {FakeHttpServer::Response::dropConnection(), "cannot check for updates"},
    };
    setFeed();
    for (const auto& c : cases) {
        serveFeed(c.response);
        ConsoleCapture console;
        EXPECT_EQ(check(), Outcome::Failed) << c.cause;
        EXPECT_EQ(console.count(QStringLiteral("Auto updater: cannot check for updates: ")), 1) << c.cause;
        // Exactly one line holds the specific cause, next to the common beginning checked above,
        // so a failure is not logged twice.
        EXPECT_EQ(console.count(QLatin1StringView(c.cause)), 1) << console.lines().join('\n').toStdString();
        EXPECT_TRUE(offers_.isEmpty()) << c.cause;
        // A failed check must clear the running state, or later requests would join a check that
        // never ends.
        EXPECT_FALSE(plugin_.isChecking());
    }
    // The plug-in goes on working once the feed is good again.
    serveFeed(FakeHttpServer::Response::text(200, feedWith("2.0", "2.0")));
    EXPECT_EQ(check(), Outcome::UpdateOffered);
}

TEST_F(AutoUpdaterPluginTest, AFeedThatNeverAnswersTimesOut) {
    // Installed before the check starts, so that its time-out is measured on this clock. Network
    // traffic still takes real time.
    FakeClock clock;
    ScopedClock scoped(clock);
    FakeHttpServer::Response held = FakeHttpServer::Response::text(200, feedWith("2.0", "2.0"));
    held.hold = true;
    serveFeed(held);
    setFeed();
    QSignalSpy finished(&plugin_, &AutoUpdaterPlugin::checkFinished);
    ConsoleCapture console;
    wait(client_.checkForUpdates(false));
    // The request must be with the server before time moves, so that the time-out hits a check
    // waiting for its answer.
    ASSERT_TRUE(server_.waitForRequests(1));
    // Stops one second short of the limit, at 29 s for the 30 s named in the console line, to show
    // that the check does not give up early.
    clock.advance(AutoUpdaterPlugin::kFetchTimeout - std::chrono::seconds(1));
    // The time-out runs in the advance and its abort reports at once: the check would be over by now.
    EXPECT_TRUE(plugin_.isChecking());
    EXPECT_TRUE(finished.isEmpty());
    clock.advance(std::chrono::seconds(1));  // the abort reports at once
    // Accepts a signal that came during the advance as well as one still to come.
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    EXPECT_EQ(finished.first().first().value<Outcome>(), Outcome::Failed);
    EXPECT_EQ(console.count(QStringLiteral("did not answer within 30 s")), 1);
    EXPECT_TRUE(offers_.isEmpty());
}

// Each kind of misbehaving server must end in the ordinary failure: one short line, a closed
// connection and no check left running.
TEST_F(AutoUpdaterPluginTest, AHostileFeedEndsTheCheckWithinItsLimitsWithAShortLine) {
    setFeed();
    for (const Hostility how :
         {Hostility::EndlessBody, Hostility::EndlessErrorBody, Hostility::Drip, Hostility::Silent}) {
        SCOPED_TRACE(test::nameOf(how));
        // Lowers the limits for this round only, so the four rounds end within seconds.
        HttpLimitsCeiling ceiling({64 * 1024, HttpLimits::kErrorBodyLimit, 500ms, 500ms, 1500ms});
        HostileRoute route(server_, "GET", kFeedPath, how, "<rss>", "application/rss+xml");
        ConsoleCapture console;
        EXPECT_EQ(check(), Outcome::Failed);
        const QStringList lines = console.lines();
        // Must be fatal, as the lines after it index the first entry.
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Auto updater: cannot check for updates: ")));
        // What the server sends must not be able to flood the console.
        EXPECT_LE(lines[0].size(), 300);
        // The client stops at 64 KiB, which is 65536 bytes, but the server may have written more
        // by then. The allowance covers that surplus, while a client that read on without end
        // would exceed it.
        EXPECT_LE(route.written(), 64 * 1024 + HostileRoute::mostOnTheWay());
        // The client has to let go of the connection, not just stop reading; this may take a
        // moment after the check has ended.
        EXPECT_TRUE(test::waitUntil([&] { return route.clientsGone(); }));
        EXPECT_FALSE(plugin_.isChecking());
    }
}

// Holding the answer keeps the first check running for as long as the second call needs. The
// second call must succeed without a request, a signal or an offer of its own.
TEST_F(AutoUpdaterPluginTest, ACheckAskedForWhileOneRunsJoinsIt) {
    FakeHttpServer::Response held = FakeHttpServer::Response::text(200, feedWith("2.0", "2.0"));
    held.hold = true;
    serveFeed(held);
    setFeed();
    QSignalSpy finished(&plugin_, &AutoUpdaterPlugin::checkFinished);
    wait(client_.checkForUpdates(false));
    // Makes sure that the first check is really in flight, otherwise the second might not overlap
    // it.
    ASSERT_TRUE(server_.waitForRequests(1));
    wait(client_.checkForUpdates(true));
    EXPECT_TRUE(plugin_.isChecking());
    server_.releaseHeld();
    // The answer was held until the line above, so the signal is still to come and a plain wait is
    // enough.
    ASSERT_TRUE(finished.wait(5000));
    // No check runs any more, so nothing else can come: the server read every request it answered.
    EXPECT_FALSE(plugin_.isChecking());
    EXPECT_EQ(server_.requests().size(), 1);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(offers_.size(), 1);
}

TEST_F(AutoUpdaterPluginTest, ScheduledChecksRunEveryInterval) {
    // Must be in place before the interval is set, because the schedule's timer runs on it.
    FakeClock clock;
    ScopedClock scoped(clock);
    serveFeed(FakeHttpServer::Response::text(200, feedWith("3.0", "3.0")));
    setFeed();
    wait(client_.setScheduledCheckInterval(3600));
    EXPECT_EQ(plugin_.scheduledCheckInterval(), 3600);
    QSignalSpy finished(&plugin_, &AutoUpdaterPlugin::checkFinished);

    // One second before the first check is due: setting an interval does not itself start one.
    clock.advance(std::chrono::seconds(3599));
    EXPECT_FALSE(plugin_.isChecking());  // a check started by the advance would be running now
    EXPECT_TRUE(server_.requests().isEmpty());
    for (int tick = 1; tick <= 2; ++tick) {
        // The first step completes the 3600 s begun above and the second adds a full interval, so
        // the checks fall at 3600 s and 7200 s.
        clock.advance(std::chrono::seconds(tick == 1 ? 1 : 3600));
        // The clock only starts the check; the fetch itself runs over a real socket and has to be
        // waited for. It must also end before the next advance, or the next check would join it.
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == tick; })) << tick;
        EXPECT_EQ(server_.requests().size(), tick);
        EXPECT_EQ(offers_.size(), tick);
    }
    EXPECT_EQ(offers_.last().displayVersion, QStringLiteral("3.0"));
}

TEST_F(AutoUpdaterPluginTest, RefusesBadArguments) {
    // Only absolute http and https addresses with a host are accepted, so the list has other
    // schemes, a bare file name and a scheme without a host.
    const char* badUrls[] = {"ftp://example.test/appcast.xml",
                             "file:///tmp/appcast.xml",
                             "appcast.xml",
                             "",
                             "https://",
                             "javascript:alert(1)"};
    for (const char* url : badUrls) {
        const auto error = test::failureOf<PlatformException>(client_.setFeedURL(url));
        EXPECT_EQ(error.code, QString::fromLatin1(error_codes::kInvalidArgument)) << url;
    }
    // A refused address must leave no trace: the feed is still unset, which is why the check below
    // is refused too.
    EXPECT_TRUE(plugin_.feedUrl().isEmpty());
    // Checking needs a feed.
    test::failureOf<PlatformException>(client_.checkForUpdates(false));
    for (int seconds : {0, -60}) {
        const auto error = test::failureOf<PlatformException>(client_.setScheduledCheckInterval(seconds));
        EXPECT_EQ(error.code, QString::fromLatin1(error_codes::kInvalidArgument)) << seconds;
    }
    // The refused values were not stored; 0 means that no schedule is set.
    EXPECT_EQ(plugin_.scheduledCheckInterval(), 0);
    // The client class is bypassed here so that a method name unknown to the plug-in can be sent.
    // It has to come back as a missing method, not as a bad argument.
    const MethodChannel channel(QString::fromLatin1(channel_names::kAutoUpdater), &messenger_);
    EXPECT_THROW(wait(channel.invokeMethod("installUpdate")), MissingPluginException);

    // Schemes ignore case, and QUrl stores them in lower case, so this address is accepted and
    // compares equal to the lower-case one.
    wait(client_.setFeedURL("HTTPS://updates.example.test/feed.xml"));
    EXPECT_EQ(plugin_.feedUrl(), QUrl("https://updates.example.test/feed.xml"));
}

TEST_F(AutoUpdaterPluginTest, TheDialogOffersTheDownloadPage) {
    // An empty presenter brings back the real dialog in place of the fixture's recorder.
    plugin_.setPresenter({});
    // The two versions differ so that the dialog's text shows which one is used: people see 1.4.2,
    // not 1420.
    serveFeed(FakeHttpServer::Response::text(200, feedWith("1420", "1.4.2")));
    setFeed();
    UrlRecorder desktop;
    window_.show();

    // Later comes first on purpose. With a single address recorded at the end, it must have come
    // from the second button.
    for (const char* button : {"laterButton", "openButton"}) {
        ASSERT_EQ(check(), Outcome::UpdateOffered);
        auto dialogs = window_.findChildren<UpdateOfferDialog*>();
        // Exactly one in each round, so the dialog of the previous round must be gone by now.
        ASSERT_EQ(dialogs.size(), 1);
        UpdateOfferDialog* dialog = dialogs.first();
        EXPECT_TRUE(dialog->isVisible());
        // The offer must not block work in the window behind it.
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("업데이트"));
        EXPECT_EQ(dialog->findChild<QLabel*>("message")->text(),
                  QStringLiteral("새 버전 1.4.2을(를) 사용할 수 있습니다. 다운로드 페이지를 여시겠습니까?"));

        // A second check while the offer is open does not stack another dialog.
        ASSERT_EQ(check(), Outcome::UpdateOffered);
        EXPECT_EQ(window_.findChildren<UpdateOfferDialog*>().size(), 1);

        // Becomes null when the dialog is deleted, so the wait below proves that the click
        // destroyed it and did not just hide it. The plain pointer could not tell.
        QPointer<UpdateOfferDialog> watched(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return watched.isNull(); }));
    }
    // One address after two rounds: declining opened nothing, and accepting opened the release's
    // page once.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.first(), QUrl("https://example.test/download/1.4.2"));
}

}  // namespace
}  // namespace norv

#include "tests/support/wait.h"
#include "updater_plugin_test.moc"
