/*
 * Fills a plugin registry with the host's generated plugins on a private messenger and talks to
 * them as a client would. Calls travel from a channel through the messenger to a plugin's handler,
 * which may act on the window around the view. Handlers last as long as the registry, so
 * destroying it must make the channels fall silent.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include "host/generated_plugin_registrant.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/missing_plugin_exception.h"
#include "platform/channels/plugin_registry.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/channel_names.h"
#include "platform/system/window_manager.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::wait;

// Shared by the tests of handlers, unknown methods and teardown, so a channel left out here goes
// unchecked in all three. It has seven names against ten plugins in the table.
const char* const kMethodChannels[] = {channel_names::kPreferences,  channel_names::kWindowManager,
                                       channel_names::kPathProvider, channel_names::kUrlLauncher,
                                       channel_names::kClipboard,    channel_names::kLocalNotifications,
                                       channel_names::kAutoUpdater};

class PluginRegistrantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences plug-in reads the user's configuration folder: keep the tests out of it.
        QStandardPaths::setTestModeEnabled(true);
        // Owned by window_ as its parent, so view_ is a plain pointer that must not be deleted
        // here.
        view_ = new QWidget(&window_);
        registry_ = std::make_unique<PluginRegistry>(&messenger_, view_);
        host::registerGeneratedPlugins(*registry_);
    }
    // The registry goes while test mode is still on and the messenger and view still exist. A test
    // may have reset it already; a second reset does nothing.
    void TearDown() override {
        registry_.reset();
        QStandardPaths::setTestModeEnabled(false);
    }

    // Declared before the registry, which holds a pointer to it: members are destroyed in reverse
    // order, so the messenger outlives the registry.
    Messenger messenger_;
    QWidget window_;
    QWidget* view_ = nullptr;
    std::unique_ptr<PluginRegistry> registry_;
};

TEST_F(PluginRegistrantTest, EveryPluginIsRegisteredUnderItsName) {
    QStringList expected;
    for (const auto& entry : host::pluginTable()) expected << entry.registrationName;
    EXPECT_EQ(registry_->registrationNames(), expected);
    // Both lists above come from the same table, so a lost entry would shrink them equally; the
    // fixed count catches that. Adding a plugin means raising it.
    EXPECT_EQ(expected.size(), 10);
    for (const char* channel : kMethodChannels) EXPECT_TRUE(messenger_.hasMessageHandler(channel)) << channel;
}

TEST_F(PluginRegistrantTest, LifecycleStateReachesAClientListeningFromTheStart) {
    AppLifecycle lifecycle(&messenger_);  // listens before the host's first message is delivered
    EXPECT_TRUE(test::waitUntil([&] { return lifecycle.state() == AppLifecycleState::Hidden; }));
}

TEST_F(PluginRegistrantTest, UnknownMethodsAreNotImplemented) {
    for (const char* name : kMethodChannels) {
        // A channel without a handler raises the same exception, so this test relies on the first
        // one to show that the handlers are there.
        const MethodChannel channel(name, &messenger_);
        EXPECT_THROW(wait(channel.invokeMethod("noSuchMethod", QVariantMap{{"x", 1}})),
                     MissingPluginException)
            << name;
    }
}

TEST_F(PluginRegistrantTest, PluginsLiveWithTheRegistryAndActOnTheViewsWindow) {
    // The registry was given the child view alone, yet the title must arrive at the top-level
    // window that contains it.
    WindowManager client(&messenger_);
    wait(client.setTitle("제목"));
    EXPECT_EQ(window_.windowTitle(), QStringLiteral("제목"));

    // The client and its messenger stay alive, so the exception below comes from the vanished
    // handler.
    registry_.reset();
    for (const char* channel : kMethodChannels)
        EXPECT_FALSE(messenger_.hasMessageHandler(channel)) << channel;
    EXPECT_THROW(wait(client.setTitle("x")), MissingPluginException);
}

}  // namespace
}  // namespace norv
