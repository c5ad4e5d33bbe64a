/*
 * Holds the list of plug-ins and walks it once to hook them up to a registry. The table is plain
 * data, a name paired with a function pointer, so a plug-in is added by its include and one row
 * here. Registration follows the order of the rows.
 */
#include "host/generated_plugin_registrant.h"

#include "platform/channels/plugin_registry.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/lifecycle/lifecycle_plugin.h"
#include "plugins/notifications/local_notifications_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/updater/auto_updater_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

namespace norv::host {

const std::vector<PluginEntry>& pluginTable() {
    // Built on the first call and then kept until the program ends, so the reference handed out
    // stays valid and no QString is made before main starts.
    static const std::vector<PluginEntry> table = {
        {QStringLiteral("LifecyclePlugin"), &LifecyclePlugin::registerWith},
        {QStringLiteral("PathProviderPlugin"), &PathProviderPlugin::registerWith},
        {QStringLiteral("PreferencesPlugin"), &PreferencesPlugin::registerWith},
        {QStringLiteral("ClipboardPlugin"), &ClipboardPlugin::registerWith},
        {QStringLiteral("UrlLauncherPlugin"), &UrlLauncherPlugin::registerWith},
        {QStringLiteral("WindowManagerPlugin"), &WindowManagerPlugin::registerWith},
        {QStringLiteral("LocalNotificationsPlugin"), &LocalNotificationsPlugin::registerWith},
        {QStringLiteral("AutoUpdaterPlugin"), &AutoUpdaterPlugin::registerWith},
        {QStringLiteral("SecureStoragePlugin"), &SecureStoragePlugin::registerWith},
        {QStringLiteral("FileSelectorPlugin"), &FileSelectorPlugin::registerWith},
    };
    return table;
}

void registerGeneratedPlugins(PluginRegistry& registry) {
    // The registrar is asked for by the row's own name and passed straight to that row's function.
    for (const auto& entry : pluginTable()) entry.registerWith(registry.registrarFor(entry.registrationName));
}

}  // namespace norv::host
