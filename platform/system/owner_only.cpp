/*
 * Makes files and folders that only their owner can use, and narrows the mode of those that exist
 * already. New entries are created with the final mode, so they have no moment of wider access;
 * existing ones go through tightenEntry, which tighten, touch and tightenTree share. Failures come
 * back as false, except in tightenTree, which ignores them and carries on.
 */
#include "platform/system/owner_only.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace norv::owner_only {

bool makeFolder(const QString& path) {
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(folder).isDir()) return true;
    const QString parent = QFileInfo(folder).path();
    // The root is its own parent, which ends the recursion. With only "/a" present, "/a/b/c" makes
    // "b" first, then "c".
    if (parent != folder && !makeFolder(parent)) return false;
    // Another process may have made it meanwhile.
    return QDir().mkdir(folder, kFolderPermissions) || QFileInfo(folder).isDir();
}

bool open(QFileDevice& file, QIODevice::OpenMode mode) {
    if (!file.open(mode)) return false;
    if (file.setPermissions(kFilePermissions)) return true;
    file.close();
    return false;
}

bool touch(const QString& path) {
    QFile file(path);
    // NewOnly fails on an existing file, which WriteOnly alone would truncate.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFilePermissions)) return true;
    return QFileInfo::exists(path) && tighten(path);
}

namespace {

// Changes the mode only where it differs: a start walks the whole data folder, and a needless change of
// mode is a metadata write per file.
bool tightenEntry(const QFileInfo& info) {
    // Setting the mode through a link would change its target.
    if (info.isSymLink() || !info.exists()) return true;
    const QFile::Permissions wanted = info.isDir() ? kFolderPermissions : kFilePermissions;
    // permissions() also reports the current user's rights as separate User flags; unmasked, they
    // would make an owner-only file look different.
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if ((info.permissions() & modeBits) == wanted) return true;
    return QFile::setPermissions(info.filePath(), wanted);
}

}  // namespace

bool tighten(const QString& path) {
    return tightenEntry(QFileInfo(path));
}

void tightenTree(const QString& root) {
    if (!QFileInfo(root).isDir()) return;
    tighten(root);
    // Hidden includes dot files; linked folders are not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) tightenEntry(it.nextFileInfo());
}

}  // namespace norv::owner_only
