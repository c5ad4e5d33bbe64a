/*
 * Validates text that is meant to stand in a header: parse() for content types,
 * isPlainHeaderValue() for other values. parse() walks the text once with a single index, which
 * each reader moves past what it accepted. The first character that does not fit ends the parse
 * with nothing, so no partial result is returned.
 */
#include "platform/backend/embedded/content_type.h"

namespace norv::backend::embedded {

namespace {

// The token characters of the HTTP header grammar. Slash, semicolon, equals sign, quote and blanks
// are outside the set and therefore end a token.
bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return true;
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')) return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Reads a token at `at` and moves past it; false when there is none.
bool readToken(QStringView value, qsizetype& at) {
    const qsizetype start = at;
    while (at < value.size() && isTokenChar(value[at])) ++at;
    return at > start;
}

// Reads a quoted string at `at` (on its opening quote) and moves past its closing quote.
bool readQuoted(QStringView value, qsizetype& at) {
    ++at;
    while (at < value.size()) {
        const char16_t u = value[at].unicode();
        if (u == u'"') {
            ++at;
            return true;
        }
        // A backslash covers the character after it, so an escaped quote does not close the
        // string. A backslash as the last character leaves the string unclosed and fails.
        if (u == u'\\') {
            ++at;
            if (at >= value.size()) return false;
            const char16_t escaped = value[at].unicode();
            if (escaped != u'\t' && (escaped < 0x20 || escaped > 0x7E)) return false;
        } else if (u != u'\t' && (u < 0x20 || u > 0x7E)) {
            return false;
        }
        ++at;
    }
    return false;
}

void skipBlanks(QStringView value, qsizetype& at) {
    while (at < value.size() && isBlank(value[at])) ++at;
}

}  // namespace

std::optional<ContentType> ContentType::parse(QStringView value) {
    value = value.trimmed();
    if (value.isEmpty() || value.size() > kMaxLength) return std::nullopt;
    qsizetype at = 0;
    if (!readToken(value, at) || at >= value.size() || value[at] != u'/') return std::nullopt;
    ++at;
    if (!readToken(value, at)) return std::nullopt;
    ContentType type;
    // Taken while the index stands just past the subtype: "Text/HTML; charset=utf-8" gives
    // "text/html", while text keeps the spelling as given.
    type.essence = value.first(at).toString().toLower();
    skipBlanks(value, at);
    // Each round reads one parameter. A semicolon must be followed by one, so "text/plain;" is
    // refused, and so is "a/b; c = d", because blanks are not skipped around the equals sign.
    while (at < value.size()) {
        if (value[at] != u';') return std::nullopt;
        ++at;
        skipBlanks(value, at);
        if (!readToken(value, at) || at >= value.size() || value[at] != u'=') return std::nullopt;
        ++at;
        if (at < value.size() && value[at] == u'"') {
            if (!readQuoted(value, at)) return std::nullopt;
        } else if (!readToken(value, at)) {
            return std::nullopt;
        }
        skipBlanks(value, at);
    }
    type.text = value.toString();
    return type;
}

bool isPlainHeaderValue(QStringView value, int maxLength) {
    // Blanks are refused at both ends and allowed inside; a tab is refused everywhere, unlike in a
    // quoted parameter.
    if (value.isEmpty() || value.size() > maxLength || value.front() == u' ' || value.back() == u' ')
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

}  // namespace norv::backend::embedded
