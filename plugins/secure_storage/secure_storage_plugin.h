#pragma once

#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "plugins/method_call_plugin.h"
#include "plugins/secure_storage/secret_store.h"

namespace norv {

class PluginRegistrar;

// Secrets kept in the desktop keyring (the Secret Service) under the service "Norvendale".
// Methods (arguments are maps): read {key} → the text or null; write {key, value} → null;
// delete {key} → null; readAll → {key: value}; deleteAll → null. A keyring failure answers the error
// code kSecureStorageError with the keyring's message and the details {reason} (one of keyring_reasons).
// Calls are carried out one after another in the order they arrived, so a read after a write sees the
// written value.
// A keyring cannot list its entries, so the keys written through the plug-in are kept in one more entry
// (kIndexKey), which readAll and deleteAll go through.
class SecureStoragePlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static constexpr char kServiceName[] = "Norvendale";
    static constexpr char kIndexKey[] = "norvendale.secure_storage.keys";

    static void registerWith(PluginRegistrar* registrar);

    // Keeps its secrets in `store` (the desktop keyring on the session bus when none is given).
    explicit SecureStoragePlugin(BinaryMessenger* messenger, std::shared_ptr<SecretStore> store = {},
                                 QObject* parent = nullptr);
    ~SecureStoragePlugin() override;

private:
    using Step = std::function<void(std::function<void()> done)>;

    void handle(const MethodCall& call, MethodResult result) override;
    void enqueue(Step step);
    void runNext();

    // Reads the index once; later calls use the copy in memory.
    void withIndex(std::function<void(SecretStoreError error)> then);
    void saveIndex(std::function<void(SecretStoreError error)> then);

    void read(const QString& key, MethodResult result, std::function<void()> done);
    void write(const QString& key, const QString& value, MethodResult result, std::function<void()> done);
    void remove(const QString& key, MethodResult result, std::function<void()> done);
    void readAll(MethodResult result, std::function<void()> done);
    void removeAll(MethodResult result, std::function<void()> done);

    std::shared_ptr<SecretStore> store_;
    std::optional<QStringList> index_;
    std::deque<Step> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norv
