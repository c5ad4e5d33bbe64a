#pragma once

#include <QObject>

#include "plugins/method_call_plugin.h"

namespace norv {

class PluginRegistrar;

// Answers the standard folders as absolute paths. The application's own folders (support, cache) are
// created when missing; the user's folders (documents, downloads) are answered as the desktop names them.
// getLibraryDirectory fails with UNSUPPORTED: Linux has no such folder.
class PathProviderPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    explicit PathProviderPlugin(BinaryMessenger* messenger, QObject* parent = nullptr);

private:
    void handle(const MethodCall& call, MethodResult result) override;
};

}  // namespace norv
