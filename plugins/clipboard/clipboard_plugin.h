#pragma once

#include <QObject>

#include "plugins/method_call_plugin.h"

namespace norv {

class PluginRegistrar;

// The system clipboard, plain text only: setData {text}; getData {format: "text/plain"} → the text, or null
// when the clipboard holds no text; hasStrings → whether it holds non-empty text.
class ClipboardPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    explicit ClipboardPlugin(BinaryMessenger* messenger, QObject* parent = nullptr);

private:
    void handle(const MethodCall& call, MethodResult result) override;
};

}  // namespace norv
