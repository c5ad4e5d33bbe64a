/*
 * Checks the two places a session can be kept: the host's preferences, reached over a method
 * channel, and plain memory. PreferencesHost plays the host's side of the channel, so the first
 * test can look at the stored map directly and can build a second Preferences on the same
 * messenger to stand for a later run. Storage calls are asynchronous, so each one is waited for
 * before the next check.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/backend/session_storage.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "platform/system/preferences.h"
#include "tests/support/await_task.h"

namespace norv::test {
namespace {

// Answers the preferences channel from a map, as the host's plug-in does from its file.
class PreferencesHost {
public:
    explicit PreferencesHost(BinaryMessenger* messenger)
        : channel_(QString::fromLatin1(channel_names::kPreferences), messenger) {
        // Changes are answered with true after the map is updated, so a caller that has its reply
        // can rely on the new contents. A method other than these three is answered as not
        // implemented.
        channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            const QVariantMap arguments = call.arguments.toMap();
            if (call.method == QStringLiteral("getAll")) return result.success(values);
            if (call.method == QStringLiteral("setString"))
                values.insert(arguments.value("key").toString(), arguments.value("value"));
            else if (call.method == QStringLiteral("remove"))
                values.remove(arguments.value("key").toString());
            else
                return result.notImplemented();
            result.success(true);
        });
    }
    // The handler captures this, so it is taken off the channel before the map it uses goes away.
    ~PreferencesHost() { channel_.setMethodCallHandler(nullptr); }

    QVariantMap values;

private:
    MethodChannel channel_;
};

TEST(AuthStorageTest, PreferencesStorageKeepsItemsInTheHostStore) {
    Messenger messenger;
    PreferencesHost host(&messenger);
    Preferences preferences(&messenger);
    // Loads the host's values first; the storage below works on this Preferences object.
    wait(preferences.reload());
    backend::PreferencesSessionStorage storage(&preferences);

    EXPECT_FALSE(wait(storage.getItem(QStringLiteral("sb-auth-token"))));
    wait(storage.setItem(QStringLiteral("sb-auth-token"), QStringLiteral("{\"access_token\":\"a\"}")));
    EXPECT_EQ(host.values.value("sb-auth-token").toString(), QStringLiteral("{\"access_token\":\"a\"}"));

    // A later run reads it back from the host.
    Preferences restarted(&messenger);
    // The second Preferences shares nothing with the first but the messenger, so the value it
    // finds must have come through the host.
    wait(restarted.reload());
    backend::PreferencesSessionStorage again(&restarted);
    EXPECT_EQ(wait(again.getItem(QStringLiteral("sb-auth-token"))),
              QStringLiteral("{\"access_token\":\"a\"}"));

    wait(again.removeItem(QStringLiteral("sb-auth-token")));
    EXPECT_FALSE(host.values.contains("sb-auth-token"));
    EXPECT_FALSE(wait(again.getItem(QStringLiteral("sb-auth-token"))));
}

TEST(AuthStorageTest, MemoryStorageForgetsRemovedItems) {
    backend::MemorySessionStorage storage;
    // The key "a" appears twice to show that a later write replaces the earlier one: "1" is
    // stored, then "2", and "2" is read back.
    const QList<std::pair<QString, QString>> items = {{"a", "1"}, {"b", ""}, {"a", "2"}};
    for (const auto& [key, value] : items) wait(storage.setItem(key, value));
    EXPECT_EQ(wait(storage.getItem("a")), QStringLiteral("2"));
    EXPECT_EQ(wait(storage.getItem("b")), QString());
    wait(storage.removeItem("a"));
    EXPECT_FALSE(wait(storage.getItem("a")));
    // Removing "a" must leave the other key in place.
    EXPECT_TRUE(wait(storage.getItem("b")));
}

}  // namespace
}  // namespace norv::test
