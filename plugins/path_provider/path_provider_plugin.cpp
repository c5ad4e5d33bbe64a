/*
 * Turns a method name into an absolute folder path by looking it up in a fixed table and asking
 * QStandardPaths for the matching location. A call gets one reply: the path, an empty success
 * where the desktop defines no such folder, an error, or not implemented for a name that is not
 * known. Nothing is cached, so a call sees the locations as they are at that moment.
 */
#include "plugins/path_provider/path_provider_plugin.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/owner_only.h"

namespace norv {
namespace {

struct Folder {
    QLatin1StringView method;
    QStandardPaths::StandardLocation location;
    bool create;  // the application's own folders only, owner-only; the user's are not ours to make
};
// One row per supported method; handle() answers from the first row whose name matches, so the
// names must stay unique.
constexpr Folder kFolders[] = {
    {QLatin1StringView("getTemporaryDirectory"), QStandardPaths::TempLocation, false},
    {QLatin1StringView("getApplicationSupportDirectory"), QStandardPaths::AppDataLocation, true},
    {QLatin1StringView("getApplicationDocumentsDirectory"), QStandardPaths::DocumentsLocation, false},
    {QLatin1StringView("getApplicationCacheDirectory"), QStandardPaths::CacheLocation, true},
    {QLatin1StringView("getDownloadsDirectory"), QStandardPaths::DownloadLocation, false},
};

}  // namespace

void PathProviderPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<PathProviderPlugin>(registrar->messenger()));
}

PathProviderPlugin::PathProviderPlugin(BinaryMessenger* messenger, QObject* parent)
    : MethodCallPlugin(channel_names::kPathProvider, messenger, parent) {}

void PathProviderPlugin::handle(const MethodCall& call, MethodResult result) {
    if (call.method == QLatin1StringView("getLibraryDirectory")) {
        result.error(QString::fromLatin1(error_codes::kUnsupported),
                     QStringLiteral("There is no library directory on Linux"));
        return;
    }
    for (const Folder& folder : kFolders) {
        if (call.method != folder.method) continue;
        const QString path = QStandardPaths::writableLocation(folder.location);
        if (path.isEmpty()) {
            // The && keeps makeFolder() away from rows with create false: a missing documents
            // folder, say, is still answered by its path and is not created.
            result.success();  // the desktop defines no such folder
        } else if (folder.create && !owner_only::makeFolder(path)) {
            result.error(QString::fromLatin1(error_codes::kWriteFailed),
                         QStringLiteral("cannot create %1").arg(path));
        } else {
            result.success(QDir::cleanPath(path));
        }
        return;
    }
    result.notImplemented();
}

}  // namespace norv
