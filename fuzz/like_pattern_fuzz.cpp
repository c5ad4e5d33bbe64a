// LIKE patterns come from keywords people type and from filters of any caller. The first byte picks case
// folding; the rest is the pattern, a newline, and the text. The prepared pattern must agree with a plain
// table-filling reading of LIKE, and the folded text with what QString makes of the bytes.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/like_pattern.h"

namespace {

// Whether text[ti...] matches pattern[pi...], filled from the ends: no backtracking to get wrong.
bool referenceLike(const QString& text, const QString& pattern) {
    // Tokens: -1 any run, -2 one character, else a literal.
    std::vector<int> tokens;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%')
            tokens.push_back(-1);
        else if (c == u'_')
            tokens.push_back(-2);
        else if (c == u'\\' && i + 1 < pattern.size())
            tokens.push_back(pattern[++i].unicode());
        else
            tokens.push_back(c.unicode());
    }
    const size_t n = size_t(text.size()), m = tokens.size();
    std::vector<char> next(n + 1, 0), current(n + 1, 0);
    next[n] = 1;  // the empty pattern matches the empty rest
    for (size_t p = m; p-- > 0;) {
        for (size_t t = n + 1; t-- > 0;) {
            const int token = tokens[p];
            if (token == -1)
                current[t] = next[t] || (t < n && current[t + 1]);
            else
                current[t] = t < n && (token == -2 || text[qsizetype(t)].unicode() == token) && next[t + 1];
        }
        std::swap(next, current);
    }
    return next[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const bool fold = data[0] & 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t rest = size - 1;
    // The engine reads both as C strings.
    if (const void* nul = std::memchr(bytes, 0, rest)) rest = size_t(static_cast<const char*>(nul) - bytes);
    const void* split = std::memchr(bytes, '\n', rest);
    const size_t patternSize = split ? size_t(static_cast<const char*>(split) - bytes) : rest;
    const char* text = bytes + patternSize + (split ? 1 : 0);
    const size_t textSize = rest - patternSize - (split ? 1 : 0);

    std::string normalizedText;
    norv::likeText(text, qsizetype(textSize), fold, normalizedText);
    // QString drops a byte-order mark at the very start; LIKE keeps it, as the database does. A letter in
    // front keeps QString from dropping it.
    QString expected = QString::fromUtf8(QByteArray("a") + QByteArray(text, qsizetype(textSize))).mid(1);
    if (fold) expected = expected.toCaseFolded();
    if (QByteArray(normalizedText.data(), qsizetype(normalizedText.size())) != expected.toUtf8())
        __builtin_trap();

    std::string normalizedPattern;
    norv::likeText(bytes, qsizetype(patternSize), fold, normalizedPattern);
    const QString textForm = norv::likeString(normalizedText);
    const QString patternForm = norv::likeString(normalizedPattern);
    const bool reference = referenceLike(textForm, patternForm);
    if (norv::likeMatch(textForm, 0, patternForm, 0) != reference) __builtin_trap();
    const norv::LikePattern prepared(bytes, qsizetype(patternSize), fold);
    std::optional<QString> general;
    if (prepared.matches(normalizedText, general) != reference) __builtin_trap();
    return 0;
}
