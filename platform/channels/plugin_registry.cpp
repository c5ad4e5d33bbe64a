/*
 * Hands out one registrar per registration name and owns the registrars in a vector, whose order
 * is the registration order. Name lookups scan that vector, and the messenger and view pointers
 * are passed on to the registrars without being owned here.
 */
#include "platform/channels/plugin_registry.h"

#include <algorithm>
#include <stdexcept>

namespace norv {

PluginRegistry::PluginRegistry(BinaryMessenger* messenger, QWidget* view)
    : messenger_(messenger), view_(view) {}

// Pops from the back one at a time, since a vector's own destructor promises no order among its
// elements.
PluginRegistry::~PluginRegistry() {
    while (!registrars_.empty()) registrars_.pop_back();
}

PluginRegistrar* PluginRegistry::registrarFor(const QString& registrationName) {
    if (registrationName.isEmpty()) throw std::logic_error("A plug-in registration name must not be empty");
    if (hasPlugin(registrationName))
        throw std::logic_error(QStringLiteral("Plug-in registration name \"%1\" is already taken")
                                   .arg(registrationName)
                                   .toStdString());
    // The registrar lives on the heap, so the returned pointer stays valid when the vector grows.
    registrars_.push_back(std::make_unique<PluginRegistrar>(registrationName, messenger_, view_));
    return registrars_.back().get();
}

bool PluginRegistry::hasPlugin(const QString& registrationName) const {
    return std::any_of(registrars_.begin(), registrars_.end(),
                       [&](const auto& registrar) { return registrar->name() == registrationName; });
}

QStringList PluginRegistry::registrationNames() const {
    QStringList names;
    for (const auto& registrar : registrars_) names << registrar->name();
    return names;
}

}  // namespace norv
