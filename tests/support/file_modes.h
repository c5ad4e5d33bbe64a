#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace norv::test {

// The permission bits of a file or folder (0644, 0700, ...); -1 when it is missing.
inline int fileMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

// Runs with a umask that leaves new files readable by everyone, as most desktops do, and restores the
// previous one.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// `root` and everything below it, relative to root's parent, with a mode that is not owner-only
// ("data/keys.json 644"): empty when folders are 0700 and files 0600.
inline QStringList notOwnerOnly(const QString& root) {
    QStringList loose;
    const QDir base = QFileInfo(root).dir();
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) paths.append(it.next());
    for (const QString& path : paths) {
        const int mode = fileMode(path);
        if (mode != (QFileInfo(path).isDir() ? 0700 : 0600))
            loose.append(QStringLiteral("%1 %2").arg(base.relativeFilePath(path)).arg(mode, 0, 8));
    }
    return loose;
}

// Gives `root` and everything below it the modes an earlier version left: 0755 folders, 0644 files.
inline void loosenTree(const QString& root) {
    const auto loosen = [](const QString& path) {
        ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
    };
    loosen(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) loosen(it.next());
}

}  // namespace norv::test
