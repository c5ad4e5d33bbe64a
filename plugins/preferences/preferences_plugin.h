#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "platform/async/worker_thread.h"
#include "platform/channels/method_channel.h"
#include "plugins/preferences/json_file_writer.h"
#include "plugins/preferences/preferences_entry.h"

namespace norv {

class PluginRegistrar;

// Key-value preferences kept in preferences.json in the user's configuration folder.
// Methods (arguments are maps): getAll → {key: value}; setBool/setInt/setDouble/setString/setStringList
// {key, value} → true; remove {key} → true; clear → true. A change replies only once it is on disk.
// Calls are decoded and handled on a thread of the plug-in's own, in the order they arrive: a value may be
// megabytes of text (the open note's temporary copy), too much to decode and store on the GUI thread.
class PreferencesPlugin : public QObject {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);
    // Same, with the file somewhere else (tests, portable installs).
    static void registerWith(PluginRegistrar* registrar, const QString& filePath);

    // `<configuration folder>/preferences.json`.
    static QString defaultFilePath();

    PreferencesPlugin(BinaryMessenger* messenger, const QString& filePath, QObject* parent = nullptr);
    // Waits for the calls already taken and the pending saves, and answers their callers.
    ~PreferencesPlugin() override;

private:
    void load();
    void handle(const MethodCall& call, MethodResult result);
    void set(preferences_entry::Type type, const QVariantMap& arguments, MethodResult result);
    void saveThenReply(MethodResult result);
    QVariantMap all() const;

    BinaryMessenger* messenger_;
    JsonFileWriter writer_;
    // Only the calls' thread touches it once the plug-in is constructed.
    QJsonObject entries_;
    // Goes first: the calls it still runs use the writer and the entries.
    WorkerThread<QObject> calls_;
};

}  // namespace norv
