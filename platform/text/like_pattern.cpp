#include "platform/text/like_pattern.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <cstdint>
#include <cstring>

namespace norv {

namespace {

// Case folding of each BMP character as QString::toCaseFolded does it (which folds character by
// character, each to one character); 0 for surrogates. `changes` marks the characters folding does not
// leave as they are, in a table small enough to stay in cache: most text (all of Hangul) is copied.
struct FoldTable {
    std::vector<char16_t> folded;
    std::vector<bool> changes;
};

const FoldTable& foldTable() {
    static const FoldTable table = [] {
        FoldTable t{std::vector<char16_t>(0x10000, 0), std::vector<bool>(0x10000, true)};
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000) continue;
            const QString one = QString(QChar(char16_t(c))).toCaseFolded();
            if (one.size() == 1) t.folded[c] = one[0].unicode();
            t.changes[c] = t.folded[c] != c;
        }
        return t;
    }();
    return table;
}

char* writeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

QByteArray likeInput(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0) utf8.truncate(nul);
    return utf8;
}

QString likeString(std::string_view utf8) {
    // QString::fromUtf8 drops a byte-order mark at the start; LIKE compares it like any character.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

bool likeMatch(const QString& text, qsizetype ti, const QString& pattern, qsizetype pi) {
    // One pass with a single backtrack point, the last `%` seen: retrying earlier ones can never match
    // where retrying the last one fails. Time grows with text × pattern at worst, never exponentially.
    qsizetype starPattern = -1;
    qsizetype starText = -1;
    while (ti < text.size()) {
        if (pi < pattern.size() && pattern[pi] == u'%') {
            while (pi < pattern.size() && pattern[pi] == u'%') ++pi;
            starPattern = pi;
            starText = ti;
            continue;
        }
        if (pi < pattern.size()) {
            const bool any = pattern[pi] == u'_';
            QChar literal = pattern[pi];
            qsizetype next = pi + 1;
            if (literal == u'\\' && pi + 1 < pattern.size()) {
                literal = pattern[pi + 1];
                next = pi + 2;
            }
            if (any || text[ti] == literal) {
                ++ti;
                pi = next;
                continue;
            }
        }
        if (starPattern < 0) return false;
        pi = starPattern;
        ti = ++starText;
    }
    while (pi < pattern.size() && pattern[pi] == u'%') ++pi;
    return pi == pattern.size();
}

void likeText(const char* text, qsizetype size, bool fold, std::string& out) {
    // A folded character takes at most one byte more than the character it replaces.
    out.resize(size_t(size) * 3 / 2 + 1);
    char* write = out.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const FoldTable& table = foldTable();
    auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    constexpr std::uint64_t ones = 0x0101010101010101u;
    for (qsizetype i = 0; i < size;) {
        // Eight ASCII bytes at a time, `A`..`Z` lowered by setting bit 5: no byte exceeds 0x7F, so the
        // additions that find the range never carry into the next byte.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & ones * 0x80) == 0) {
                if (fold) {
                    const std::uint64_t atLeastA = word + ones * (0x80 - 'A');
                    const std::uint64_t beyondZ = word + ones * (0x80 - 'Z' - 1);
                    word |= ((atLeastA & ~beyondZ) & ones * 0x80) >> 2;
                }
                std::memcpy(write, &word, sizeof word);
                write += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            *write++ = char(fold && b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t c = 0;
        qsizetype length = 0;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < size && continuation(bytes[i + 1])) {
            c = char32_t(b & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < size && continuation(bytes[i + 1]) &&
                   continuation(bytes[i + 2])) {
            c = char32_t(b & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            length = 3;
            // Overlong forms, surrogates and noncharacters are left to QString's reading.
            if (c < 0x800 || (c >= 0xD800 && c < 0xE000) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE)
                length = 0;
        }
        if (length != 0 && (!fold || !table.changes[c])) {
            // Well formed and shortest, so its own bytes are what writing it back would give.
            std::memcpy(write, bytes + i, size_t(length));
            write += length;
            i += length;
            continue;
        }
        const char32_t folded = length == 0 ? 0 : table.folded[c];
        if (folded == 0) {
            QString whole = likeString(std::string_view(text, size_t(size)));
            if (fold) whole = whole.toCaseFolded();
            const QByteArray utf8 = whole.toUtf8();
            out.assign(utf8.constData(), size_t(utf8.size()));
            return;
        }
        write = writeUtf8(write, folded);
        i += length;
    }
    out.resize(size_t(write - out.data()));
}

LikePattern::LikePattern(const char* text, qsizetype size, bool fold) : fold_(fold) {
    std::string normalized;
    likeText(text, size, fold_, normalized);
    pattern_ = likeString(normalized);
    pieces_.emplace_back();
    for (size_t i = 0; i < normalized.size(); ++i) {
        const char c = normalized[i];
        if (c == '_') {
            general_ = true;
            return;
        }
        if (c == '%') {
            pieces_.emplace_back();
            continue;
        }
        if (c == '\\' && i + 1 < normalized.size()) {
            // The escaped character may take several bytes; all of them are literal.
            pieces_.back() += normalized[++i];
            continue;
        }
        pieces_.back() += c;
    }
}

bool LikePattern::matches(std::string_view text, std::optional<QString>& general) const {
    if (general_) {
        if (!general) general = likeString(text);
        return likeMatch(*general, 0, pattern_, 0);
    }
    const std::string& prefix = pieces_.front();
    if (pieces_.size() == 1) return text == prefix;
    const std::string& suffix = pieces_.back();
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
        return false;
    std::string_view rest = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // Leftmost occurrences in order: any later placement leaves less room for what follows.
    for (size_t i = 1; i + 1 < pieces_.size(); ++i) {
        if (pieces_[i].empty()) continue;
        // memmem skips ahead far better than find(), which stops at every match of the first byte (a
        // piece that starts with a space would stop at every word).
        const void* at = memmem(rest.data(), rest.size(), pieces_[i].data(), pieces_[i].size());
        if (!at) return false;
        rest.remove_prefix(size_t(static_cast<const char*>(at) - rest.data()) + pieces_[i].size());
    }
    return true;
}

}  // namespace norv
