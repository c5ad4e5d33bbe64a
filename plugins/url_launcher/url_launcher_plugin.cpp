/*
 * Turns method calls into requests to the desktop to open a link or a file, after checking the
 * argument. Links go through one scheme test that serves both the query and the launch; files go
 * through a chain of path and permission tests that yields a resolved path or nothing. A refused
 * launch or file gets an error reply, while the desktop's own yes or no travels back as a
 * successful bool.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/opened_files.h"

namespace norv {
namespace {

// A missing or non-string url becomes an empty QUrl, which is invalid and so fails isAllowed.
// Strict parsing refuses malformed text instead of repairing it.
QUrl urlArgument(const MethodCall& call) {
    const QVariant url = call.arguments.toMap().value(QStringLiteral("url"));
    if (url.typeId() != QMetaType::QString) return {};
    return QUrl(url.toString(), QUrl::StrictMode);
}

constexpr QFile::Permissions kAnyExec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;

}  // namespace

std::optional<QString> UrlLauncherPlugin::openableFile(const QString& path) {
    const QFileInfo file(path);
    // isFile() follows links, so a link as the last path component needs its own test.
    if (path.isEmpty() || !file.isAbsolute() || file.isSymLink() || !file.isFile()) return std::nullopt;
    const QString root = QFileInfo(openedFilesFolder()).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    // The added slash keeps siblings out: with root /data/opened, /data/opened-old/a.pdf would
    // match the bare prefix.
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    if (file.permissions() & kAnyExec) return std::nullopt;
    if (isRunnableFile(real)) return std::nullopt;
    return real;
}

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
    // The address sits in the path, so mailto:?subject=x has none and is refused.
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
    if (call.method == QLatin1StringView("openFile")) {
        const QVariant path = call.arguments.toMap().value(QStringLiteral("path"));
        const std::optional<QString> file =
            path.typeId() == QMetaType::QString ? openableFile(path.toString()) : std::nullopt;
        if (!file) {
            result.error(QString::fromLatin1(error_codes::kFileRefused),
                         QStringLiteral("only plain files of the opened-files folder can be opened"));
            return;
        }
        // fromLocalFile keeps characters such as # part of the file name.
        result.success(QDesktopServices::openUrl(QUrl::fromLocalFile(*file)));
        return;
    }
    result.notImplemented();
}

}  // namespace norv
