#include "platform/system/opened_files.h"

#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace norv {

namespace {

// Types that run code when opened, and their descendants (shell, Python and other scripts descend from
// application/x-executable in the shared MIME database).
constexpr const char* kRunnableTypes[] = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.appimage",
    "application/x-java-archive",
    "application/x-perl",
    "application/x-ruby",
    "application/javascript",
    "text/javascript",
    "text/x-python",
    "text/x-python3",
    "application/x-php",
    "application/x-csh",
    "application/x-bat",
    "application/x-ms-shortcut",
    "application/x-object",
    // Pages and pictures that carry scripts of their own: a browser given one as a local file runs them
    // with the reach of a local page.
    "text/html",
    "application/xhtml+xml",
    "image/svg+xml",
    "image/svg+xml-compressed",
    "application/x-mimearchive",
    "multipart/related",
};

bool runnable(const QMimeType& type) {
    if (!type.isValid()) return false;
    for (const char* name : kRunnableTypes)
        if (type.inherits(QString::fromLatin1(name))) return true;
    return false;
}

}  // namespace

QString openedFilesFolder() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/opened-files"));
}

bool isRunnableFile(const QString& path) {
    const QMimeDatabase types;
    return runnable(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
           runnable(types.mimeTypeForFile(path, QMimeDatabase::MatchContent)) ||
           runnable(types.mimeTypeForFile(path, QMimeDatabase::MatchDefault));
}

}  // namespace norv
