#include "platform/llm/openai_piece.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonValue>
#include <utility>

namespace norv::llm {
namespace {

// Past these the scan leaves the piece to QJsonDocument: it refuses numbers out of a double's range, and no
// real piece nests deeper or carries longer numbers.
constexpr int kDeepest = 64;
constexpr qsizetype kLongestNumber = 24;
constexpr qsizetype kLongestExponent = 2;

// Measured at compile time: a literal compared as it stands is measured on every comparison.
constexpr QStringView kError(u"error");
constexpr QStringView kChoices(u"choices");
constexpr QStringView kDelta(u"delta");
constexpr QStringView kFinishReason(u"finish_reason");
constexpr QStringView kContent(u"content");
constexpr QStringView kReasoningContent(u"reasoning_content");
constexpr QStringView kReasoning(u"reasoning");

QString textOf(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Strict JSON (RFC 8259) over UTF-16 text, one pass, nothing built but the strings asked for. Every
// function returns false both for text that is not strict JSON and for forms QJsonDocument might read
// differently (lone surrogates, control characters in strings); the scan then gives up.
class Scanner {
public:
    explicit Scanner(QStringView text) : at_(text.utf16()), end_(text.utf16() + text.size()) {}

    bool next(char16_t c) {
        skipSpace();
        return at_ != end_ && *at_ == c;
    }

    // The key just handed to a member had escapes.
    bool keyEscaped() const { return lastEscaped_; }

    bool atEnd() {
        skipSpace();
        return at_ == end_;
    }

    // Any value, checked and passed over.
    bool skipValue() {
        skipSpace();
        if (at_ == end_) return false;
        switch (*at_) {
            case u'{':
                return object([this](QStringView) { return skipValue(); });
            case u'[':
                return array([this](int) { return skipValue(); });
            case u'"':
                return string(nullptr);
            case u't':
                return word(u"true");
            case u'f':
                return word(u"false");
            case u'n':
                return word(u"null");
            default:
                return number();
        }
    }

    // A value that is read as a text: a string into `out`, anything else passed over (out stays empty).
    bool text(QString& out) { return next(u'"') ? string(&out) : skipValue(); }

    // An object at the next '{': `member` gets each key as written (escapes undecoded) and reads its value.
    template <typename Member>
    bool object(Member&& member) {
        if (!enter()) return false;
        if (next(u'}')) return leave();
        while (true) {
            if (!next(u'"')) return false;
            const char16_t* keyStart = at_ + 1;
            if (!string(nullptr)) return false;
            const QStringView key(keyStart, at_ - 1 - keyStart);
            if (!next(u':')) return false;
            ++at_;
            if (!member(key)) return false;
            if (next(u',')) {
                ++at_;
                continue;
            }
            return next(u'}') && leave();
        }
    }

    // An array at the next '[': `element` reads each element, given its index.
    template <typename Element>
    bool array(Element&& element) {
        if (!enter()) return false;
        if (next(u']')) return leave();
        for (int index = 0;; ++index) {
            if (!element(index)) return false;
            if (next(u',')) {
                ++at_;
                continue;
            }
            return next(u']') && leave();
        }
    }

private:
    void skipSpace() {
        while (at_ != end_ && (*at_ == u' ' || *at_ == u'\t' || *at_ == u'\n' || *at_ == u'\r')) ++at_;
    }

    bool enter() {
        ++at_;  // the opening bracket
        return ++depth_ <= kDeepest;
    }

    bool leave() {
        ++at_;  // the closing bracket
        --depth_;
        return true;
    }

    bool word(QStringView literal) {
        if (end_ - at_ < literal.size() || QStringView(at_, literal.size()) != literal) return false;
        at_ += literal.size();
        return true;
    }

    bool digits() {
        const char16_t* start = at_;
        while (at_ != end_ && isDigit(*at_)) ++at_;
        return at_ != start;
    }

    bool number() {
        const char16_t* start = at_;
        if (*at_ == u'-') ++at_;
        if (at_ == end_ || !isDigit(*at_)) return false;
        if (*at_ == u'0')
            ++at_;
        else
            digits();
        if (at_ != end_ && *at_ == u'.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ != end_ && (*at_ == u'e' || *at_ == u'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == u'+' || *at_ == u'-')) ++at_;
            const char16_t* exponent = at_;
            if (!digits() || at_ - exponent > kLongestExponent) return false;
        }
        return at_ - start <= kLongestNumber;
    }

    // A string at the opening quote, decoded into `out` when given.
    bool string(QString* out) {
        ++at_;
        const char16_t* run = at_;  // characters not yet copied to `out`
        bool escaped = false;
        while (true) {
            // The plain characters, all that most strings hold, in a tight loop.
            const char16_t* plain = at_;
            while (plain != end_ && *plain >= 0x20 && *plain != u'"' && *plain != u'\\' &&
                   (*plain < 0xD800 || *plain > 0xDFFF))
                ++plain;
            at_ = plain;
            if (at_ == end_) return false;
            const char16_t c = *at_;
            if (c == u'"') break;
            if (c < 0x20) return false;
            if (QChar::isSurrogate(c)) {
                if (!QChar::isHighSurrogate(c) || end_ - at_ < 2 || !QChar::isLowSurrogate(at_[1]))
                    return false;
                at_ += 2;
                continue;
            }
            if (out) out->append(QStringView(run, at_ - run));
            escaped = true;
            if (++at_ == end_) return false;
            char16_t decoded = 0;
            switch (*at_) {
                case u'"':
                case u'\\':
                case u'/':
                    decoded = *at_;
                    break;
                case u'b':
                    decoded = u'\b';
                    break;
                case u'f':
                    decoded = u'\f';
                    break;
                case u'n':
                    decoded = u'\n';
                    break;
                case u'r':
                    decoded = u'\r';
                    break;
                case u't':
                    decoded = u'\t';
                    break;
                case u'u': {
                    if (end_ - at_ < 5) return false;
                    int code = 0;
                    for (int i = 1; i <= 4; ++i) {
                        const int digit = hexValue(at_[i]);
                        if (digit < 0) return false;
                        code = code * 16 + digit;
                    }
                    if (QChar::isSurrogate(char32_t(code))) return false;
                    decoded = char16_t(code);
                    at_ += 4;
                    break;
                }
                default:
                    return false;
            }
            if (out) out->append(QChar(decoded));
            run = ++at_;
        }
        lastEscaped_ = escaped;
        if (out) {
            if (escaped)
                out->append(QStringView(run, at_ - run));
            else
                *out = QStringView(run, at_ - run).toString();
        }
        ++at_;  // the closing quote
        return true;
    }

    const char16_t* at_;
    const char16_t* end_;
    int depth_ = 0;
    bool lastEscaped_ = false;  // the last string read had an escape
};

// The scan acts only on keys written without escapes (an escaped key could spell a name the kit reads) and
// met once (QJsonDocument keeps the last of repeated keys).
bool firstTime(bool& seen) {
    return !std::exchange(seen, true);
}

}  // namespace

OpenAIPieceFields openAIPieceFields(const QJsonObject& piece) {
    const QJsonArray choices = piece.value(u"choices").toArray();
    if (choices.isEmpty()) return {};  // the usage piece
    const QJsonObject choice = choices.first().toObject();
    const QJsonObject delta = choice.value(u"delta").toObject();
    return {textOf(delta.value(u"content")), textOf(delta.value(u"reasoning_content")),
            textOf(delta.value(u"reasoning")), textOf(choice.value(u"finish_reason"))};
}

std::optional<OpenAIPieceFields> scanOpenAIPiece(QStringView json) {
    Scanner scan(json);
    OpenAIPieceFields fields;
    auto readDelta = [&] {
        QString* const targets[] = {&fields.content, &fields.reasoningContent, &fields.reasoning};
        bool seen[] = {false, false, false};
        return scan.object([&](QStringView key) {
            if (scan.keyEscaped()) return false;
            const int which = key == kContent ? 0 : key == kReasoningContent ? 1 : key == kReasoning ? 2 : -1;
            if (which < 0) return scan.skipValue();
            return firstTime(seen[which]) && scan.text(*targets[which]);
        });
    };
    auto readChoice = [&] {
        bool seenDelta = false;
        bool seenFinish = false;
        return scan.object([&](QStringView key) {
            if (scan.keyEscaped()) return false;
            if (key == kFinishReason) return firstTime(seenFinish) && scan.text(fields.finishReason);
            if (key != kDelta) return scan.skipValue();
            if (!firstTime(seenDelta)) return false;
            return scan.next(u'{') ? readDelta() : scan.skipValue();
        });
    };
    bool seenChoices = false;
    if (!scan.next(u'{')) return std::nullopt;
    const bool read = scan.object([&](QStringView key) {
        // A piece that reports an error is read the slow way, which throws it with the provider's words.
        if (scan.keyEscaped() || key == kError) return false;
        if (key != kChoices) return scan.skipValue();
        if (!firstTime(seenChoices)) return false;
        if (!scan.next(u'[')) return scan.skipValue();  // not a list: no choice
        return scan.array(
            [&](int index) { return index == 0 && scan.next(u'{') ? readChoice() : scan.skipValue(); });
    });
    if (!read || !scan.atEnd()) return std::nullopt;
    return fields;
}

}  // namespace norv::llm
