#include "plugins/secure_storage/secure_storage_plugin.h"

#include <gtest/gtest.h>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/secure_storage.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "plugins/secure_storage/secret_service_store.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_secret_service.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::failureOf;
using test::FakeSecretService;
using test::PrivateBus;
using test::wait;

class SecureStoragePluginTest : public ::testing::Test {
protected:
    Messenger messenger;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::unique_ptr<SecureStoragePlugin> plugin = std::make_unique<SecureStoragePlugin>(&messenger, store);
    SecureStorage storage{&messenger};
};

TEST_F(SecureStoragePluginTest, WrittenValuesAreReadBackAndDeleted) {
    EXPECT_EQ(wait(storage.read("access_token")), std::nullopt);
    wait(storage.write("access_token", "ya29.first"));
    wait(storage.write("refresh_token", "1//refresh"));
    wait(storage.write("access_token", "ya29.second"));
    EXPECT_EQ(wait(storage.read("access_token")), std::optional<QString>("ya29.second"));
    EXPECT_EQ(store->entries().value("refresh_token"), "1//refresh");

    wait(storage.remove("access_token"));
    wait(storage.remove("never_written"));
    EXPECT_EQ(wait(storage.read("access_token")), std::nullopt);
    EXPECT_EQ(wait(storage.readAll()), (QMap<QString, QString>{{"refresh_token", "1//refresh"}}));
}

TEST_F(SecureStoragePluginTest, ReadAllAndDeleteAllCoverEveryKeyWrittenEvenAfterARestart) {
    wait(storage.write("a", "1"));
    wait(storage.write("b", "2"));
    wait(storage.write("c", "3"));
    // A new plug-in over the same keyring finds the keys through the stored index.
    plugin.reset();  // the old plug-in's destructor uninstalls the channel handler
    plugin = std::make_unique<SecureStoragePlugin>(&messenger, store);
    EXPECT_EQ(wait(storage.readAll()), (QMap<QString, QString>{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    wait(storage.removeAll());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(wait(storage.readAll()).isEmpty());
}

TEST_F(SecureStoragePluginTest, CallsAreCarriedOutInTheOrderTheyArrived) {
    auto first = storage.write("k", "old");
    auto second = storage.write("k", "new");
    auto reading = storage.read("k");
    auto removing = storage.remove("k");
    auto readingAgain = storage.read("k");
    wait(first);
    wait(second);
    EXPECT_EQ(wait(reading), std::optional<QString>("new"));
    wait(removing);
    EXPECT_EQ(wait(readingAgain), std::nullopt);
}

TEST_F(SecureStoragePluginTest, KeyringFailuresReachTheCaller) {
    wait(storage.write("k", "v"));
    store->setFailure("The keyring is locked");
    const QList<std::function<QCoro::Task<void>()>> calls = {
        [&]() -> QCoro::Task<void> { co_await storage.read("k"); },
        [&]() -> QCoro::Task<void> { co_await storage.write("k", "w"); },
        [&]() -> QCoro::Task<void> { co_await storage.remove("k"); },
        [&]() -> QCoro::Task<void> { co_await storage.readAll(); },
        [&]() -> QCoro::Task<void> { co_await storage.removeAll(); },
    };
    for (int i = 0; i < calls.size(); ++i) {
        const PlatformException error = failureOf<PlatformException>(calls[i]());
        EXPECT_EQ(error.code, QString::fromLatin1(kSecureStorageError)) << i;
        EXPECT_EQ(error.message, "The keyring is locked") << i;
    }
    store->setFailure({});
    EXPECT_EQ(wait(storage.read("k")), std::optional<QString>("v"));
}

TEST_F(SecureStoragePluginTest, MalformedCallsAreRefused) {
    const MethodChannel channel(QString::fromLatin1(channel_names::kSecureStorage), &messenger);
    const QList<std::pair<QString, QVariantMap>> cases = {
        {"read", {}},
        {"read", {{"key", 7}}},
        {"write", {{"key", "k"}}},
        {"write", {{"key", ""}, {"value", "v"}}},
        {"delete", {}},
        {"write", {{"key", SecureStoragePlugin::kIndexKey}, {"value", "[]"}}},
    };
    for (const auto& [method, arguments] : cases) {
        const PlatformException error = failureOf<PlatformException>(channel.invokeMethod(method, arguments));
        EXPECT_EQ(error.code, QString::fromLatin1(error_codes::kInvalidArgument)) << method.toStdString();
    }
    EXPECT_TRUE(store->entries().isEmpty());
}

// The plug-in over the desktop keyring itself: a fake Secret Service on a bus of the test's own.
class SecretServiceStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isRunning());
        plugin = std::make_unique<SecureStoragePlugin>(
            &messenger,
            std::make_shared<SecretServiceStore>(SecureStoragePlugin::kServiceName, bus->connect()));
    }

    // A keyring daemon (a new one each time, on a connection of its own), as the desktop starts it.
    void startKeyring(bool withCollection, QList<FakeSecretService::Item> items = {}) {
        keyring.reset();
        keyring = std::make_unique<FakeSecretService>(bus->connect(), withCollection, std::move(items));
        ASSERT_TRUE(keyring->registered());
    }

    std::optional<QString> storedValue(const QString& key) const {
        for (const FakeSecretService::Item& item : keyring->items())
            if (item.attributes.value("key") == key) return QString::fromUtf8(item.value);
        return std::nullopt;
    }

    Messenger messenger;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeSecretService> keyring;
    std::unique_ptr<SecureStoragePlugin> plugin;
    SecureStorage storage{&messenger};
};

TEST_F(SecretServiceStorageTest, SecretsAreKeptAsKeyringItemsFoundByServiceAndKey) {
    startKeyring(true);
    wait(storage.write("access_token", "ya29.first"));
    wait(storage.write("refresh_token", "1//refresh"));
    wait(storage.write("access_token", "ya29.second"));
    EXPECT_EQ(wait(storage.read("access_token")), std::optional<QString>("ya29.second"));
    EXPECT_EQ(wait(storage.read("never_written")), std::nullopt);

    // One item per key (the index of the plug-in's keys is one more), each named by its attributes.
    EXPECT_EQ(keyring->items().size(), 3);
    EXPECT_EQ(storedValue("access_token"), std::optional<QString>("ya29.second"));
    for (const FakeSecretService::Item& item : keyring->items()) {
        EXPECT_EQ(item.attributes.value("service"), "Norvendale");
        EXPECT_EQ(item.attributes.value("xdg:schema"), SecretServiceStore::kSchema);
        EXPECT_EQ(item.label, "Norvendale: " + item.attributes.value("key"));
        EXPECT_EQ(item.contentType, "text/plain; charset=utf8");
    }

    wait(storage.remove("access_token"));
    EXPECT_EQ(storedValue("access_token"), std::nullopt);
    EXPECT_EQ(wait(storage.readAll()), (QMap<QString, QString>{{"refresh_token", "1//refresh"}}));
    wait(storage.removeAll());
    EXPECT_TRUE(keyring->items().isEmpty());
    // Every session opened for an operation was closed after it.
    EXPECT_GT(keyring->sessionsOpened(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return keyring->sessionsOpen() == 0; }));
}

// A keyring that cannot keep the secret is said with the key and the reason; once a working keyring runs
// (a daemon replaced, a collection made), the next try of the same plug-in succeeds.
TEST_F(SecretServiceStorageTest, AKeyringThatRefusesIsSaidAndALaterTryWorksOnceItIsBack) {
    const struct {
        const char* name;
        bool running;
        QString reason;
    } refusals[] = {
        {"no keyring daemon", false, ": no Secret Service answers on the session bus"},
        {"no default or login collection", true, ": it has no default or login collection"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        keyring.reset();
        if (refusal.running) startKeyring(false);
        const PlatformException error = failureOf<PlatformException>(storage.write("access_token", "ya29.a"));
        EXPECT_EQ(error.code, QString::fromLatin1(kSecureStorageError));
        // The first step that meets the refusal is named: the plug-in's list of keys, or the key itself.
        EXPECT_TRUE(error.message.startsWith("the desktop keyring could not "))
            << error.message.toStdString();
        EXPECT_TRUE(error.message.endsWith(refusal.reason)) << error.message.toStdString();

        // Another daemon takes the bus name: it knows nothing of the sessions of the one before.
        startKeyring(true);
        wait(storage.write("access_token", "ya29.b"));
        EXPECT_EQ(storedValue("access_token"), std::optional<QString>("ya29.b"));
        EXPECT_EQ(wait(storage.read("access_token")), std::optional<QString>("ya29.b"));
    }
}

// A locked keyring asks the user through its own prompt: answered, the secret is kept; dismissed, the store
// fails saying so.
TEST_F(SecretServiceStorageTest, ALockedKeyringIsUnlockedThroughItsPrompt) {
    startKeyring(true);
    wait(storage.write("refresh_token", "1//first"));
    keyring->setLocked(true, true);
    const PlatformException error = failureOf<PlatformException>(storage.write("refresh_token", "1//second"));
    EXPECT_TRUE(error.message.endsWith(": its prompt was dismissed")) << error.message.toStdString();
    EXPECT_TRUE(keyring->locked());
    EXPECT_EQ(storedValue("refresh_token"), std::optional<QString>("1//first"));

    keyring->setLocked(true, false);
    wait(storage.write("refresh_token", "1//second"));
    EXPECT_FALSE(keyring->locked());
    EXPECT_EQ(storedValue("refresh_token"), std::optional<QString>("1//second"));
    EXPECT_EQ(keyring->promptsShown(), 2);

    // A locked item is unlocked before it is read.
    keyring->setLocked(true, false);
    EXPECT_EQ(wait(storage.read("refresh_token")), std::optional<QString>("1//second"));
    EXPECT_EQ(keyring->promptsShown(), 3);
}

// The keyring's daemon is replaced between operations (the desktop restarted it); its items stay on disk.
TEST_F(SecretServiceStorageTest, AReplacedKeyringDaemonIsReachedWithoutARestart) {
    startKeyring(true);
    wait(storage.write("refresh_token", "1//refresh"));
    const QList<FakeSecretService::Item> kept = keyring->items();
    startKeyring(true, kept);
    EXPECT_EQ(wait(storage.read("refresh_token")), std::optional<QString>("1//refresh"));
    wait(storage.write("refresh_token", "1//again"));
    EXPECT_EQ(storedValue("refresh_token"), std::optional<QString>("1//again"));
}

}  // namespace
}  // namespace norv
