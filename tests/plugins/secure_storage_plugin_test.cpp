#include "plugins/secure_storage/secure_storage_plugin.h"

#include <gtest/gtest.h>

#include "platform/async/fake_clock.h"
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
    store->setFailure("The keyring is locked", keyring_reasons::kLocked);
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
        EXPECT_EQ(keyringReason(error), keyring_reasons::kLocked) << i;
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
        QString refusal;  // a D-Bus error the keyring answers each store with
        QString reason;
        const char* kind;
    } refusals[] = {
        {"no keyring daemon",
         false,
         {},
         ": no Secret Service answers on the session bus",
         keyring_reasons::kNoService},
        {"no default or login collection",
         true,
         {},
         ": it has no default or login collection",
         keyring_reasons::kNoCollection},
        // The bus's error name stays in the message (for the console); the kind says what it means.
        {"access denied", true, "org.freedesktop.DBus.Error.AccessDenied",
         ": org.freedesktop.DBus.Error.AccessDenied: not for you", keyring_reasons::kDenied},
        {"another error", true, "org.example.Error.Odd", ": org.example.Error.Odd: not for you",
         keyring_reasons::kFailed},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        keyring.reset();
        if (refusal.running) startKeyring(!refusal.refusal.isEmpty());
        if (!refusal.refusal.isEmpty()) keyring->refuseStores(refusal.refusal, "not for you");
        const PlatformException error = failureOf<PlatformException>(storage.write("access_token", "ya29.a"));
        EXPECT_EQ(error.code, QString::fromLatin1(kSecureStorageError));
        // The first step that meets the refusal is named: the plug-in's list of keys, or the key itself.
        EXPECT_TRUE(error.message.startsWith("the desktop keyring could not "))
            << error.message.toStdString();
        EXPECT_TRUE(error.message.endsWith(refusal.reason)) << error.message.toStdString();
        EXPECT_EQ(keyringReason(error), refusal.kind);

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
    EXPECT_EQ(keyringReason(error), keyring_reasons::kDismissed);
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

// Nobody answers the keyring's prompt: after its time the prompt is closed through the keyring (not left on
// the screen) and the store fails saying that it timed out; a later prompt that is answered works.
TEST_F(SecretServiceStorageTest, APromptNobodyAnswersIsClosedAfterItsTimeAndSaidSo) {
    FakeClock clock;
    const ScopedClock scopedClock(clock);
    startKeyring(true);
    keyring->setLocked(true);
    keyring->setUserAway(true);
    auto writing = storage.write("refresh_token", "1//first");
    ASSERT_TRUE(test::waitUntil([&] { return keyring->promptsShown() == 1; }));
    clock.advance(SecretServiceStore::kPromptTimeout - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(keyring->promptsDismissed(), 0);
    clock.advance(std::chrono::milliseconds(1));
    const PlatformException error = failureOf<PlatformException>(std::move(writing));
    EXPECT_TRUE(error.message.endsWith(": nobody answered its prompt in 2 minutes; the prompt was closed"))
        << error.message.toStdString();
    EXPECT_EQ(keyringReason(error), keyring_reasons::kTimedOut);
    EXPECT_EQ(keyring->promptsDismissed(), 1);
    EXPECT_TRUE(keyring->items().isEmpty());

    keyring->setUserAway(false);
    wait(storage.write("refresh_token", "1//second"));
    EXPECT_EQ(storedValue("refresh_token"), std::optional<QString>("1//second"));
}

// Earlier builds kept each key through another keyring library, as an item of its own attributes. Reading a
// key moves such an item to this build's item once; deleting a key (as a sign-out does for the Google tokens)
// deletes such an item too, whether it was read or not. Items of other programs stay.
TEST_F(SecretServiceStorageTest, ItemsOfEarlierBuildsAreMovedWhenReadAndDeletedWithTheirKey) {
    const auto earlier = [](int n, const QString& key, const QByteArray& value, const QString& type,
                            const QString& server = "Norvendale") {
        FakeSecretService::Item item;
        item.path = QStringLiteral("/org/freedesktop/secrets/collection/login/earlier%1").arg(n);
        item.label = key + "@" + server;
        item.attributes = {
            {"xdg:schema", "org.qt.keychain"}, {"user", key}, {"server", server}, {"type", type}};
        item.value = value;
        item.contentType = "text/plain";
        return item;
    };
    startKeyring(true, {earlier(1, "access_token", "ya29.old", "plaintext"),
                        earlier(2, "refresh_token", "1//old", "plaintext"),
                        earlier(3, "expires_in", "MzU5OQ==", "base64"),
                        earlier(4, SecureStoragePlugin::kIndexKey,
                                R"(["access_token","refresh_token","expires_in"])", "plaintext"),
                        earlier(5, "refresh_token", "someone else's", "plaintext", "Other")});
    const auto earlierItems = [&](const QString& server) {
        QStringList keys;
        for (const FakeSecretService::Item& item : keyring->items())
            if (item.attributes.value("server") == server) keys.append(item.attributes.value("user"));
        return keys;
    };

    EXPECT_EQ(wait(storage.read("refresh_token")), std::optional<QString>("1//old"));
    EXPECT_EQ(storedValue("refresh_token"), std::optional<QString>("1//old"));
    EXPECT_FALSE(earlierItems("Norvendale").contains("refresh_token"));
    EXPECT_EQ(wait(storage.read("refresh_token")), std::optional<QString>("1//old"));
    EXPECT_EQ(wait(storage.read("expires_in")), std::optional<QString>("3599"));
    EXPECT_EQ(storedValue("expires_in"), std::optional<QString>("3599"));

    // Signing out deletes the three tokens, the one never read included.
    for (const char* key : {"access_token", "refresh_token", "expires_in"}) wait(storage.remove(key));
    EXPECT_EQ(earlierItems("Norvendale"), QStringList());
    EXPECT_EQ(storedValue("access_token"), std::nullopt);
    EXPECT_EQ(storedValue("refresh_token"), std::nullopt);
    EXPECT_EQ(storedValue("expires_in"), std::nullopt);
    EXPECT_EQ(earlierItems("Other"), QStringList({"refresh_token"}));
    wait(storage.removeAll());
    ASSERT_EQ(keyring->items().size(), 1);
    EXPECT_EQ(keyring->items().first().value, "someone else's");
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
