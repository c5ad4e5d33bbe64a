#pragma once

#include <QObject>
#include <QUrl>

#include "plugins/method_call_plugin.h"

namespace norv {

class PluginRegistrar;

// Opens web and mail links with the user's default programs. Only http(s) URLs with a host and mailto
// URLs with an address are allowed; anything else (files, scripts, other programs' schemes) could run
// code or leak data, so canLaunch {url} answers false and launch {url} fails with UNSUPPORTED_SCHEME.
class UrlLauncherPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    explicit UrlLauncherPlugin(BinaryMessenger* messenger, QObject* parent = nullptr);

    static bool isAllowed(const QUrl& url);

private:
    void handle(const MethodCall& call, MethodResult result) override;
};

}  // namespace norv
