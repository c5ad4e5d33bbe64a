#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "plugins/method_call_plugin.h"
#include "plugins/preferences/json_file_writer.h"
#include "plugins/preferences/preferences_entry.h"

namespace norv {

class PluginRegistrar;

// Key-value preferences kept in preferences.json in the user's configuration folder.
// Methods (arguments are maps): getAll → {key: value}; setBool/setInt/setDouble/setString/setStringList
// {key, value} → true; remove {key} → true; clear → true. A change replies only once it is on disk.
class PreferencesPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);
    // Same, with the file somewhere else (tests, portable installs).
    static void registerWith(PluginRegistrar* registrar, const QString& filePath);

    // `<configuration folder>/preferences.json`.
    static QString defaultFilePath();

    // Destroying the plug-in waits for pending saves and answers their callers.
    PreferencesPlugin(BinaryMessenger* messenger, const QString& filePath, QObject* parent = nullptr);

private:
    void load();
    void handle(const MethodCall& call, MethodResult result) override;
    void set(preferences_entry::Type type, const QVariantMap& arguments, MethodResult result);
    void saveThenReply(MethodResult result);
    QVariantMap all() const;

    JsonFileWriter writer_;
    QJsonObject entries_;
};

}  // namespace norv
