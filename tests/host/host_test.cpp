/*
 * Drives the real main window through its geometry, its delayed close, its icon and the start of
 * the application, and asks the app delegate about a notification. Starting has two stages: awake
 * registers the plugins at once, and the callback it was given runs later from the event loop. The
 * tests therefore check some results straight after awake and wait for others by turning the loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include "host/app_delegate.h"
#include "host/generated_plugin_registrant.h"
#include "host/main_window.h"
#include "platform/async/await.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"
#include "tests/support/wait.h"

using norv::host::MainWindow;

TEST(MainWindow, KeepsItsSizeAndPlaceWhenTheEngineViewIsInstalled) {
    MainWindow window;
    window.setGeometry(120, 80, 1500, 820);
    const QRect before = window.geometry();
    // The geometry is compared before the event loop turns, so that check covers awake itself and
    // not the callback that sets the root view.
    window.awake([](norv::EngineView& engine) { engine.setRootView(new QWidget()); }, {});
    EXPECT_EQ(window.geometry(), before);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Just the size is compared once the window is shown, because a window manager may put it at
    // another position.
    EXPECT_EQ(window.size(), before.size());
    EXPECT_GE(window.minimumWidth(), 1300);
    EXPECT_GE(window.minimumHeight(), 700);
}

// Closing waits for the work before closing (the open note's save), then closes for real, once.
TEST(MainWindow, ClosesOnlyOnceTheWorkBeforeClosingIsDone) {
    // The test's process goes on after its window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window;
    int started = 0;
    auto* gate = new QObject();
    // The coroutine counts its start and then hangs until the gate object is destroyed, so the
    // test decides when the work before closing ends.
    window.setBeforeClose([&]() -> QCoro::Task<void> {
        ++started;
        auto released = norv::signalOnce(gate, &QObject::destroyed);
        co_await released;
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // close() reports false because the window refuses the close event while the work is pending.
    EXPECT_FALSE(window.close());
    // A second close while it runs starts nothing more.
    EXPECT_FALSE(window.close());
    // Lets queued events run first; otherwise a close that was merely queued would go unnoticed by
    // the visibility check.
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(started, 1);
    delete gate;
    // The window closes on its own after the work ends: the test makes no third call to close().
    ASSERT_TRUE(norv::test::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(started, 1);
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(MainWindow, ShowsTheProgramIcon) {
    MainWindow window;
    EXPECT_FALSE(window.windowIcon().isNull());
    // An icon made from a file name is not null even when the file can't be loaded, so the list of
    // sizes is what shows that there is an image.
    EXPECT_FALSE(window.windowIcon().availableSizes().isEmpty());
}

TEST(MainWindow, RegistersEveryPluginInTableOrderBeforeTheApplicationStarts) {
    MainWindow window;
    QStringList namesSeenByApp;
    bool ran = false;
    window.awake(
        [&](norv::EngineView& engine) {
            ran = true;
            namesSeenByApp = engine.registry().registrationNames();
        },
        {QStringLiteral("https://example.test/x")});
    // Still false here although the registry is checked as full just below; together with the
    // names the callback sees, this proves the order of the two stages.
    ASSERT_FALSE(ran) << "the application must start on the event loop, after registration";

    QStringList expected;
    for (const auto& entry : norv::host::pluginTable()) expected << entry.registrationName;
    EXPECT_EQ(window.engineView()->registry().registrationNames(), expected);
    EXPECT_EQ(window.engineView()->arguments(), QStringList{QStringLiteral("https://example.test/x")});

    ASSERT_TRUE(norv::test::waitUntil([&] { return ran; }));
    EXPECT_EQ(namesSeenByApp, expected);
}

TEST(MainWindow, ApplicationReachesAPluginOverItsChannelAtStart) {
    MainWindow window;
    std::optional<QVariant> answer;
    window.awake(
        [&](norv::EngineView&) {
            // The pointer is a parameter, not a capture: parameters are copied into the
            // coroutine's frame, whereas captures live in the lambda object, which is gone once
            // this statement ends. The channel is a local of the coroutine, so it too survives
            // until the reply.
            [](std::optional<QVariant>* out) -> QCoro::Task<> {
                norv::MethodChannel channel(QStringLiteral("norvendale/path_provider"));
                *out = co_await channel.invokeMethod(QStringLiteral("getTemporaryDirectory"));
            }(&answer);
        },
        {});
    // The optional tells "no reply yet" from a reply that holds an invalid QVariant.
    ASSERT_TRUE(norv::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->toString().isEmpty());
}

TEST(AppDelegate, NotificationsInFrontAreShownAsBannerWithSoundAndBadge) {
    norv::host::AppDelegate delegate(*qApp);
    EXPECT_EQ(delegate.willPresentNotification({{QStringLiteral("title"), QStringLiteral("일정 알림")}}), 19);
    EXPECT_EQ(norv::host::AppDelegate::instance(), &delegate);
}
