#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/channels/plugin_registrar.h"

class QWidget;

namespace norv {

class BinaryMessenger;

// The plug-ins of one host window, each under its own registration name. Destroying the registry
// destroys the plug-ins, the most recently registered first.
class PluginRegistry {
public:
    explicit PluginRegistry(BinaryMessenger* messenger, QWidget* view = nullptr);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // The registrar for a new plug-in. Throws std::logic_error for an empty name or one already asked for:
    // two plug-ins must not share a registration name.
    PluginRegistrar* registrarFor(const QString& registrationName);

    bool hasPlugin(const QString& registrationName) const;
    // In registration order.
    QStringList registrationNames() const;

private:
    BinaryMessenger* messenger_;
    QWidget* view_;
    std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace norv
