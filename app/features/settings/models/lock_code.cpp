#include "app/features/settings/models/lock_code.h"

#include <limits>

namespace app {

std::optional<qint64> parseLockCode(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    const bool hex = digits.size() > 2 && digits.front() == u'0' && (digits[1] == u'x' || digits[1] == u'X');
    if (hex) digits = digits.mid(2);
    if (digits.isEmpty()) return std::nullopt;

    const quint64 base = hex ? 16 : 10;
    // Decimal text must stay within the signed range (one more for the magnitude of the most negative value).
    const quint64 limit = hex ? std::numeric_limits<quint64>::max()
                              : static_cast<quint64>(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 magnitude = 0;
    for (const QChar c : digits) {
        // Only ASCII digits count: other scripts' digits are not part of a typed code.
        int value = -1;
        if (c >= u'0' && c <= u'9')
            value = c.unicode() - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            value = 10 + (c.unicode() - u'a');
        else if (hex && c >= u'A' && c <= u'F')
            value = 10 + (c.unicode() - u'A');
        if (value < 0) return std::nullopt;
        if (magnitude > (limit - quint64(value)) / base) return std::nullopt;
        magnitude = magnitude * base + quint64(value);
    }
    // Unsigned negation and the cast give two's complement, also for the top hexadecimal values.
    return static_cast<qint64>(negative ? 0 - magnitude : magnitude);
}

}  // namespace app
