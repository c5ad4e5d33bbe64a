#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

namespace norv::owner_only {

// Files and folders holding tokens, password hashes, keys, sign-in mails and uploads: the user alone may
// read them, whatever the umask.
inline constexpr QFile::Permissions kFilePermissions = QFile::ReadOwner | QFile::WriteOwner;
inline constexpr QFile::Permissions kFolderPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the folder and its missing parents, each created one owner-only; existing ones are left as they
// are. True when the folder exists afterwards.
bool makeFolder(const QString& path);

// Opens `file` for writing and makes it owner-only before anything is written to it (a QSaveFile's
// temporary file included, so the committed file keeps the mode).
bool open(QFileDevice& file, QIODevice::OpenMode mode);

// Creates an empty owner-only file when it is missing, or makes an existing one owner-only.
bool touch(const QString& path);

// Makes an existing file or folder owner-only; a missing one is left missing. Symbolic links are not
// followed.
bool tighten(const QString& path);

// Makes a folder and everything below it owner-only: data written by earlier versions with the umask's
// mode.
void tightenTree(const QString& root);

}  // namespace norv::owner_only
