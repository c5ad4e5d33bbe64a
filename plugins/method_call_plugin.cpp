#include "plugins/method_call_plugin.h"

#include "platform/system/error_codes.h"

namespace norv {

MethodCallPlugin::MethodCallPlugin(const char* channelName, BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(QString::fromLatin1(channelName), messenger) {
    // Calls arrive through the event loop, never during construction, so the override is in place.
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, std::move(result)); });
}

MethodCallPlugin::~MethodCallPlugin() {
    channel_.setMethodCallHandler(nullptr);
}

void invalidArgument(MethodResult& result, const QString& message) {
    result.error(QString::fromLatin1(error_codes::kInvalidArgument), message);
}

}  // namespace norv
