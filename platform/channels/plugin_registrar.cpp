#include "platform/channels/plugin_registrar.h"

namespace norv {

PluginRegistrar::PluginRegistrar(QString name, BinaryMessenger* messenger, QWidget* view)
    : name_(std::move(name)), messenger_(messenger), view_(view) {}

PluginRegistrar::~PluginRegistrar() {
    // Later objects may depend on earlier ones, as with members.
    while (!kept_.empty()) kept_.pop_back();
}

void PluginRegistrar::own(std::shared_ptr<void> keeper) {
    if (keeper) kept_.push_back(std::move(keeper));
}

}  // namespace norv
