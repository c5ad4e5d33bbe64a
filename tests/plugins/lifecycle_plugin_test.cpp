/*
 * Follows window changes from a real QWidget through LifecyclePlugin and the Messenger to the
 * AppLifecycle client. Delivery is queued, so the tests wait for the client to reach a state
 * instead of reading it right after the change. The fixture records each change twice, from an
 * observer and from the Qt signal, and compares the two lists. The last two tests start no plug-in
 * and send states by hand, to check the client's parsing and its observer list alone.
 */
#include "plugins/lifecycle/lifecycle_plugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <memory>

#include "platform/channels/basic_message_channel.h"
#include "platform/channels/messenger.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/channel_names.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

// Ignoring the event makes close() return false and leaves the window visible.
class RefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class LifecyclePluginTest : public ::testing::Test {
protected:
    // Both recorders are attached before any plug-in exists, so even the first state it announces
    // is caught.
    LifecyclePluginTest() {
        observer_ = client_.addObserver([this](AppLifecycleState state) { observed_.push_back(state); });
        QObject::connect(&client_, &AppLifecycle::stateChanged,
                         [this](AppLifecycleState state) { signalled_.push_back(state); });
    }

    // Called by the tests and not by the constructor, since each test brings its own window. That
    // window is local to the test and dies before plugin_, so the plug-in has to outlive the
    // window it watches.
    void startHost(QWidget* window) { plugin_ = std::make_unique<LifecyclePlugin>(&messenger_, window); }

    // Waits for the client to reach `state`.
    bool reaches(AppLifecycleState state) {
        return test::waitUntil([&] { return client_.state() == state; });
    }

    Messenger messenger_;
    AppLifecycle client_{&messenger_};
    AppLifecycle::ObserverId observer_;
    std::vector<AppLifecycleState> observed_;
    std::vector<AppLifecycleState> signalled_;
    std::unique_ptr<LifecyclePlugin> plugin_;
};

TEST_F(LifecyclePluginTest, WindowChangesReachTheObservers) {
    auto window = std::make_unique<QWidget>();
    // The plug-in is handed a child widget, yet everything below happens to the top-level window,
    // which it must find and watch by itself.
    auto* view = new QWidget(window.get());
    startHost(view);
    // The client has no state, rather than a default one, until the first message is delivered.
    EXPECT_EQ(client_.state(), std::nullopt);

    // Not shown yet.
    ASSERT_TRUE(reaches(AppLifecycleState::Hidden));

    window->show();
    window->activateWindow();
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));

    window->showMinimized();
    ASSERT_TRUE(reaches(AppLifecycleState::Hidden));

    window->showNormal();
    window->activateWindow();
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));

    window->hide();
    ASSERT_TRUE(reaches(AppLifecycleState::Hidden));

    window->show();
    window->activateWindow();
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));

    window->close();
    ASSERT_TRUE(reaches(AppLifecycleState::Paused));

    // Every change reached both the observer and the signal, once, in order, without repeats.
    EXPECT_EQ(observed_, signalled_);
    // Starts at 1 because each entry is compared with the one before it.
    for (size_t i = 1; i < observed_.size(); ++i) EXPECT_NE(observed_[i], observed_[i - 1]);
    // These states must appear in this order, but others may lie between them: a window may pass
    // through Inactive on its way. For example, Hidden, Inactive, Resumed satisfies the first two
    // milestones.
    const std::vector<AppLifecycleState> milestones = {AppLifecycleState::Hidden, AppLifecycleState::Resumed,
                                                       AppLifecycleState::Hidden, AppLifecycleState::Resumed,
                                                       AppLifecycleState::Hidden, AppLifecycleState::Resumed,
                                                       AppLifecycleState::Paused};
    auto next = observed_.begin();
    for (AppLifecycleState milestone : milestones) {
        next = std::find(next, observed_.end(), milestone);
        ASSERT_NE(next, observed_.end()) << toString(milestone).toStdString();
        // Moves past the match, so that the second Hidden cannot be satisfied by the entry that
        // already served for the first.
        ++next;
    }
    EXPECT_EQ(plugin_->state(), QStringLiteral("paused"));
}

TEST_F(LifecyclePluginTest, ARefusedCloseIsNotAPause) {
    RefusingWindow window;
    startHost(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));
    // Taken after Resumed has arrived, so only changes caused by the refused close would raise the
    // count.
    const size_t before = observed_.size();

    EXPECT_FALSE(window.close());
    // The plug-in looks at the window from a queued call and sends from there, through a queued delivery:
    // after two rounds of the queue a pause would have arrived.
    ASSERT_TRUE(test::flushEvents());
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(client_.state(), AppLifecycleState::Resumed);
    EXPECT_EQ(observed_.size(), before);
}

TEST_F(LifecyclePluginTest, QuittingDetaches) {
    QWidget window;
    startHost(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));

    // Announced as QCoreApplication does when its event loop ends; quitting for real would end the tests.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit"));
    ASSERT_TRUE(reaches(AppLifecycleState::Detached));
    EXPECT_EQ(observed_.back(), AppLifecycleState::Detached);
}

// The client's side alone, fed by hand.
TEST_F(LifecyclePluginTest, ClientParsesEveryStateAndIgnoresUnknownText) {
    // Plays the host's part on the same channel name, with no plug-in to send states of its own.
    const BasicMessageChannel host(channel_names::kLifecycle, &messenger_);
    const AppLifecycleState states[] = {AppLifecycleState::Inactive, AppLifecycleState::Resumed,
                                        AppLifecycleState::Hidden, AppLifecycleState::Paused,
                                        AppLifecycleState::Detached};
    for (AppLifecycleState state : states) {
        // The text form must convert back to the same state, since it is what travels over the
        // channel.
        EXPECT_EQ(appLifecycleStateFromString(toString(state)), state);
        host.send(toString(state));
        // Waiting after each send makes sure that every state is really reached and not just the
        // last one.
        ASSERT_TRUE(reaches(state)) << toString(state).toStdString();
    }
    host.send(QStringLiteral("sleeping"));
    // A value that is not a text at all must be ignored just like an unknown name.
    host.send(42);
    ASSERT_TRUE(test::flushEvents());  // both were delivered by now
    EXPECT_EQ(client_.state(), AppLifecycleState::Detached);
    // Exactly the five states sent, so neither bad message produced an extra call.
    EXPECT_EQ(observed_, std::vector<AppLifecycleState>(std::begin(states), std::end(states)));
}

TEST_F(LifecyclePluginTest, ObserversMayLeaveWhileBeingCalled) {
    const BasicMessageChannel host(channel_names::kLifecycle, &messenger_);
    int secondCalls = 0;
    int lateCalls = 0;
    // Captured by reference in the observer below, because the id is known only after the second
    // registration, which has to come later for the removal to happen before its turn.
    AppLifecycle::ObserverId second = 0;
    client_.addObserver([&](AppLifecycleState) {
        client_.removeObserver(second);
        // Adds one more observer on each change. The first change adds one that is not called yet;
        // the second change calls that one and adds another, so lateCalls ends at 1.
        client_.addObserver([&](AppLifecycleState) { ++lateCalls; });
    });
    second = client_.addObserver([&](AppLifecycleState) { ++secondCalls; });

    host.send(QStringLiteral("inactive"));
    ASSERT_TRUE(reaches(AppLifecycleState::Inactive));
    EXPECT_EQ(secondCalls, 0);  // removed before its turn
    EXPECT_EQ(lateCalls, 0);    // added during this change

    // Removal outside a callback has to work as well; the fixture's list then keeps only the
    // Inactive entry.
    client_.removeObserver(observer_);
    host.send(QStringLiteral("resumed"));
    ASSERT_TRUE(reaches(AppLifecycleState::Resumed));
    EXPECT_EQ(lateCalls, 1);
    EXPECT_EQ(observed_.size(), 1u);  // the fixture's observer left before the second change
}

}  // namespace
}  // namespace norv
