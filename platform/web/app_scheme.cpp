#include "platform/web/app_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace norv::web {

namespace {

QString& assetFolderSlot() {
    static QString folder;
    return folder;
}

QStringList& localFoldersSlot() {
    static QStringList folders;
    return folders;
}

constexpr char kLocalFilesPath[] = "/local-files";

// The canonical path of `requested` when it names a file inside `root`, resolved first so that neither ".."
// nor a link leads out of the folder; empty otherwise.
QString fileInside(const QString& root, const QString& requested) {
    const QString path = QFileInfo(requested).canonicalFilePath();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (path.isEmpty() || canonicalRoot.isEmpty() || !path.startsWith(canonicalRoot + u'/') ||
        !QFileInfo(path).isFile())
        return QString();
    return path;
}

// The engine reads the scheme list when it starts, which is before any code of ours runs after main.
const bool appSchemeRegistered = [] {
    registerAppScheme();
    return true;
}();

}  // namespace

void registerAppScheme() {
    if (QWebEngineUrlScheme::schemeByName(kAppScheme).name() == kAppScheme) return;
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl appUrl(const QString& relativePath) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kAppScheme));
    url.setHost(QString::fromLatin1(kAppHost));
    url.setPath(u'/' + relativePath);
    return url;
}

bool isAppOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) &&
           url.port() == -1;
}

void setAssetFolder(const QString& folder) {
    assetFolderSlot() = QDir(folder).absolutePath();
}

QString assetFolder() {
    return assetFolderSlot();
}

void serveLocalFolder(const QString& folder) {
    const QString absolute = QDir(folder).absolutePath();
    if (!localFoldersSlot().contains(absolute)) localFoldersSlot().append(absolute);
}

QString localFileUrlPrefix() {
    return appUrl(QString::fromLatin1(kLocalFilesPath).mid(1)).toString();
}

QUrl localFileUrl(const QString& path) {
    return appUrl(QString::fromLatin1(kLocalFilesPath).mid(1) + QDir(path).absolutePath());
}

QString localFilePath(const QUrl& url) {
    const QString path = url.path();
    if (!isAppOrigin(url) || !path.startsWith(QLatin1String(kLocalFilesPath) + u'/')) return QString();
    return QDir::cleanPath(path.mid(qsizetype(sizeof kLocalFilesPath) - 1));
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    QString path;
    if (const QString local = localFilePath(url); !local.isNull()) {
        for (const QString& folder : localFoldersSlot())
            if (path = fileInside(folder, local); !path.isEmpty()) break;
    } else if (isAppOrigin(url) && !assetFolder().isEmpty()) {
        const QString root = assetFolder();
        path = fileInside(root, QDir(root).filePath(QDir::cleanPath(url.path()).mid(1)));
    }
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
}

}  // namespace norv::web
