#pragma once

#include <QString>

namespace norv::web {

// The last path component of a name a page suggested, so that a file it sends can never land outside
// the folder the user picked ("../x.txt" becomes "x.txt"); `fallback` when nothing usable is left.
QString safeFileName(const QString& suggested, const QString& fallback = QStringLiteral("download"));

// `folder` + "/" + the safe form of `name`.
QString pathInside(const QString& folder, const QString& name);

}  // namespace norv::web
