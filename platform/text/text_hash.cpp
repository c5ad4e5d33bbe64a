/*
 * Folds UTF-16 units one by one into a wrapping 32-bit value; an empty text gives 1.
 */
#include "platform/text/text_hash.h"

namespace norv {

quint32 textHash(const QString& text) {
    quint32 h = 0;
    for (const QChar unit : text) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= (1u << 30) - 1;
    return h == 0 ? 1 : h;
}

}  // namespace norv
