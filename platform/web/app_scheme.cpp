#include "platform/web/app_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace norv::web {

namespace {

QString& assetFolderSlot() {
    static QString folder;
    return folder;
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

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const QString root = assetFolder();
    if (!isAppOrigin(url) || root.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Resolved before the check, so that neither ".." nor a link leads out of the folder.
    const QString path =
        QFileInfo(QDir(root).filePath(QDir::cleanPath(url.path()).mid(1))).canonicalFilePath();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (path.isEmpty() || canonicalRoot.isEmpty() || !path.startsWith(canonicalRoot + u'/') ||
        !QFileInfo(path).isFile()) {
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
