#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace norv::web {

// The last path component of a name a page suggested, so that a file it sends can never land outside
// the folder the user picked ("../x.txt" becomes "x.txt"); `fallback` when nothing usable is left.
QString safeFileName(const QString& suggested, const QString& fallback = QStringLiteral("download"));

// `folder` + "/" + the safe form of `name`.
QString pathInside(const QString& folder, const QString& name);

// Writes `bytes` as the safe form of `name` inside `folder`, replacing a file of that name, off the
// window's thread; answers the file's path. Throws std::runtime_error when it cannot be written.
QCoro::Task<QString> writeFileInside(QString folder, QString name, QByteArray bytes);

}  // namespace norv::web
