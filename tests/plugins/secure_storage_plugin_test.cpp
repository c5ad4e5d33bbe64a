#include "plugins/secure_storage/secure_storage_plugin.h"

#include <gtest/gtest.h>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/secure_storage.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"

namespace norv {
namespace {

using test::failureOf;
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

}  // namespace
}  // namespace norv
