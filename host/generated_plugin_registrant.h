#pragma once

#include <QString>
#include <vector>

namespace norv {
class PluginRegistrar;
class PluginRegistry;
}  // namespace norv

namespace norv::host {

struct PluginEntry {
    QString registrationName;
    void (*registerWith)(PluginRegistrar*);
};

// The Linux plug-ins, in registration order.
const std::vector<PluginEntry>& pluginTable();

// Registers every plug-in of pluginTable() on `registry`, each under its own registration name.
void registerGeneratedPlugins(PluginRegistry& registry);

}  // namespace norv::host
