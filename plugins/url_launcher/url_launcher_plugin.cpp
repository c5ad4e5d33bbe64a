#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"

namespace norv {
namespace {

QUrl urlArgument(const MethodCall& call) {
    const QVariant url = call.arguments.toMap().value(QStringLiteral("url"));
    if (url.typeId() != QMetaType::QString) return {};
    return QUrl(url.toString(), QUrl::StrictMode);
}

}  // namespace

void UrlLauncherPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<UrlLauncherPlugin>(registrar->messenger()));
}

UrlLauncherPlugin::UrlLauncherPlugin(BinaryMessenger* messenger, QObject* parent)
    : MethodCallPlugin(channel_names::kUrlLauncher, messenger, parent) {}

bool UrlLauncherPlugin::isAllowed(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();  // QUrl lowers the scheme
    if (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1StringView("mailto")) return !url.path().isEmpty();
    return false;
}

void UrlLauncherPlugin::handle(const MethodCall& call, MethodResult result) {
    if (call.method == QLatin1StringView("canLaunch")) {
        result.success(isAllowed(urlArgument(call)));
        return;
    }
    if (call.method == QLatin1StringView("launch")) {
        const QUrl url = urlArgument(call);
        if (!isAllowed(url)) {
            result.error(QString::fromLatin1(error_codes::kUnsupportedScheme),
                         QStringLiteral("only http, https and mailto links can be opened"));
            return;
        }
        result.success(QDesktopServices::openUrl(url));
        return;
    }
    result.notImplemented();
}

}  // namespace norv
