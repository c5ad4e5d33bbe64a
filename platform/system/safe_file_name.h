#pragma once

#include <QString>

namespace norv {

// The last path component of a name that came from elsewhere (a page, a stored row), so that a file
// written under it can never land outside the folder meant for it ("../x.txt" becomes "x.txt"; `/` and
// `\` both separate, control characters are dropped); `fallback` when nothing usable is left.
QString safeFileName(const QString& suggested, const QString& fallback = QStringLiteral("download"));

}  // namespace norv
