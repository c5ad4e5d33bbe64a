#pragma once

#include <QString>
#include <optional>

namespace app {

// The message-lock code typed by the user as a 64-bit integer: an optional sign, then decimal digits, or
// hexadecimal digits after "0x". Anything else, or a value that does not fit in 64 bits, gives none.
// Hexadecimal text may use all 64 bits (it is read as their two's-complement value), decimal text must fit
// the signed range.
std::optional<qint64> parseLockCode(const QString& text);

}  // namespace app
