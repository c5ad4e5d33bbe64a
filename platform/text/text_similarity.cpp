/*
 * Reads each text into a table of lower-cased words and their counts, then compares the two tables
 * as vectors. similarity() calls wordCounts() once for each text, and no state is kept between
 * calls. Word order is lost in the tables, so the same words in another order score 1.
 */
#include "platform/text/text_similarity.h"

#include <algorithm>
#include <cmath>

namespace norv {

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

}  // namespace

QHash<QString, int> TextSimilarity::wordCounts(const QString& text) {
    QHash<QString, int> counts;
    const QString lowered = text.toLower();
    qsizetype start = -1;
    // Runs one step past the end, where inWord stays false, so a word that reaches the end is
    // still counted.
    for (qsizetype i = 0; i <= lowered.size(); ++i) {
        // Surrogate pairs: a letter outside the BMP is judged by its code point, both halves kept together.
        bool inWord = false;
        qsizetype step = 1;
        if (i < lowered.size()) {
            const QChar c = lowered[i];
            if (c.isHighSurrogate() && i + 1 < lowered.size() && lowered[i + 1].isLowSurrogate()) {
                const char32_t ucs = QChar::surrogateToUcs4(c, lowered[i + 1]);
                inWord = QChar::isLetterOrNumber(ucs) || QChar::isMark(ucs);
                step = 2;
            } else {
                inWord = isWordChar(c);
            }
        }
        if (inWord && start < 0) start = i;
        if (!inWord && start >= 0) {
            counts[lowered.mid(start, i - start)] += 1;
            start = -1;
        }
        // The loop adds the other 1, so a surrogate pair moves two units.
        i += step - 1;
    }
    return counts;
}

double TextSimilarity::similarity(const QString& a, const QString& b) const {
    const QHash<QString, int> left = wordCounts(a);
    const QHash<QString, int> right = wordCounts(b);
    // Also keeps both norms above zero for the division below.
    if (left.isEmpty() || right.isEmpty()) return 0.0;
    double dot = 0.0;
    double leftNorm = 0.0;
    double rightNorm = 0.0;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        leftNorm += double(it.value()) * it.value();
        const auto other = right.constFind(it.key());
        if (other != right.cend()) dot += double(it.value()) * other.value();
    }
    for (auto it = right.cbegin(); it != right.cend(); ++it) rightNorm += double(it.value()) * it.value();
    // "a a b" against "a b": dot is 2*1 + 1*1 = 3, the norms are 5 and 2, and 3 / sqrt(10) = 0.949
    // is returned as 0.95.
    const double cosine = dot / (std::sqrt(leftNorm) * std::sqrt(rightNorm));
    // Rounding cannot push past 1, but floating error in the square roots can.
    return std::min(1.0, std::round(cosine * 100.0) / 100.0);
}

}  // namespace norv
