/*
 * Maps URLs of the application's own scheme to files on disk and back. servedFilePath() first
 * reads the URL as a local file, looked for in the opened folders, and otherwise as a path below
 * the asset folder; both ways end in fileInside(), which decides whether the file may be served.
 * The folders are process-wide state and must be set before a request can find a file in them.
 */
#include "platform/web/app_scheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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
    // The added slash keeps /data/app2 from passing as inside /data/app.
    if (path.isEmpty() || canonicalRoot.isEmpty() || !path.startsWith(canonicalRoot + u'/') ||
        !QFileInfo(path).isFile())
        return QString();
    return path;
}

}  // namespace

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
    // For example, /tmp/a.html gets the URL path /local-files/tmp/a.html; mid(1) drops the slash
    // that appUrl() adds again.
    return appUrl(QString::fromLatin1(kLocalFilesPath).mid(1) + QDir(path).absolutePath());
}

QString localFilePath(const QUrl& url) {
    const QString path = url.path();
    if (!isAppOrigin(url) || !path.startsWith(QLatin1String(kLocalFilesPath) + u'/')) return QString();
    // sizeof counts the closing NUL, so 12 characters go and the slash after the prefix stays,
    // which keeps the path absolute.
    return QDir::cleanPath(path.mid(qsizetype(sizeof kLocalFilesPath) - 1));
}

QString servedFilePath(const QUrl& url) {
    if (const QString local = localFilePath(url); !local.isNull()) {
        for (const QString& folder : localFoldersSlot())
            if (const QString path = fileInside(folder, local); !path.isEmpty()) return path;
        // Ends here, so a local-file URL never falls through to the asset folder.
        return QString();
    }
    if (!isAppOrigin(url) || assetFolder().isEmpty()) return QString();
    const QString root = assetFolder();
    // The leading slash goes because filePath() returns an absolute path unchanged, ignoring the
    // root.
    return fileInside(root, QDir(root).filePath(QDir::cleanPath(url.path()).mid(1)));
}

}  // namespace norv::web
