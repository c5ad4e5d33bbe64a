#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include "platform/system/safe_file_name.h"

namespace norv::web {

// Names a page suggests are kept inside the folder the user picked.
using norv::safeFileName;

// `folder` + "/" + the safe form of `name`.
QString pathInside(const QString& folder, const QString& name);

// Writes `bytes` as the safe form of `name` inside `folder`, replacing a file of that name, off the
// window's thread; answers the file's path. Throws std::runtime_error when it cannot be written.
QCoro::Task<QString> writeFileInside(QString folder, QString name, QByteArray bytes);

}  // namespace norv::web
