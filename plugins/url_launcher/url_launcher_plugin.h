#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "plugins/method_call_plugin.h"

namespace norv {

class PluginRegistrar;

// Opens web and mail links with the user's default programs. Only http(s) URLs with a host and mailto
// URLs with an address are allowed; anything else (files, scripts, other programs' schemes) could run
// code or leak data, so canLaunch {url} answers false and launch {url} fails with UNSUPPORTED_SCHEME.
// openFile {path} opens a downloaded file with its default program, but only a plain file inside the
// application's opened-files folder that cannot run; any other path fails with FILE_REFUSED.
class UrlLauncherPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    explicit UrlLauncherPlugin(BinaryMessenger* messenger, QObject* parent = nullptr);

    static bool isAllowed(const QUrl& url);
    // The real path openFile would hand to the desktop, or none when it refuses `path`.
    static std::optional<QString> openableFile(const QString& path);

private:
    void handle(const MethodCall& call, MethodResult result) override;
};

}  // namespace norv
