#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <memory>
#include <string_view>

#include "app/common/utils/json_text.h"

namespace app::note_search {

// The ilike patterns of one keyword. Every piece of the keyword is escaped (`\`, `%`, `_`), so the
// keyword's own characters match themselves and only the added `%` are wildcards.
struct SearchPatterns {
    // Keyword surrounded by spaces, at the start, at the end, the whole field.
    QStringList word;
    // "%" + keyword + "%".
    QString original;
    // The keyword without whitespace, "%" around it; printed only.
    QString noSpace;
    // "%" before each whitespace-separated piece, a final "%".
    QString flexible;
};

SearchPatterns searchPatterns(const QString& keyword);
// `\`, `%` and `_` preceded by a backslash, as LIKE reads escapes.
QString escapeLikePattern(const QString& text);
// The or-filter text "title.ilike.<p>, content->0->>insert.ilike.<p>" for each pattern, every value
// quoted so that no keyword can add filter terms.
QString titleOrFirstTextFilter(const QStringList& patterns);

// The note's searchable text: a text as it is, a list joins the text form of every "insert" value
// (empty ones skipped), anything else its text form. An embed contributes "{key: value}", so an image
// address takes part in scoring.
QString extractContent(const QJsonValue& content);
// The text form of a value as the content reader shows it.
inline QString textForm(const QJsonValue& value) {
    return jsonTextForm(value);
}

// True when the question (particles dropped) is contained in title or content, or at least 30% of its
// words occur in "title content". A question of particles only fails; an empty question holds.
bool containsUserQuery(const QString& title, const QString& content, const QString& question);
// Keyword as an ASCII whole word, keyword contained ignoring whitespace, or the question test.
bool isRelevant(const QString& title, const QString& content, const QString& keyword,
                const QString& question);

// Which characters and pairs of adjacent characters a text holds, hashed into 1024 bits. A text that
// contains a needle holds all of the needle's bits, so a text lacking one need not be searched.
class TextSignature {
public:
    TextSignature() = default;
    explicit TextSignature(QStringView text);
    // False only when `needle` cannot occur in the text.
    bool mayContain(const TextSignature& needle) const;
    // Takes in the bits of `other`: the signature of two texts, where a needle may occur in either.
    void add(const TextSignature& other);

private:
    std::array<quint64, 16> bits_{};
};

// A text as the relevance test reads it: lowered, and lowered without whitespace, each with its signature.
struct LoweredText {
    QString lower;
    QString compact;
    TextSignature lowerSignature;
    TextSignature compactSignature;

    LoweredText() = default;
    explicit LoweredText(const QString& text);
};

// A text as the search keeps it between searches: lowered, in UTF-8 (in UTF-16 when UTF-8 would not give it
// back: a lone surrogate, a byte-order mark at the start), with the two signatures of its LoweredText. A
// third of the memory of a LoweredText; unpacked only for a note that the signatures cannot rule out. Two
// texts read together (a note's title and content) may hold one pair of signatures of both.
class PackedText {
public:
    PackedText() = default;
    explicit PackedText(const QString& text);
    // Gives `first` and `second` one pair of signatures, of both texts together: each keeps every bit of its
    // own, so a needle that one of them lacks may still pass, never the reverse.
    static void shareSignatures(PackedText& first, PackedText& second);

    // The LoweredText of the text it was made from (with the signatures the text holds).
    LoweredText unpack() const;
    // The lowered text in UTF-8; empty when it is held in UTF-16.
    std::string_view lowerUtf8() const;
    const TextSignature& lowerSignature() const;
    const TextSignature& compactSignature() const;
    // Heap bytes of the text beyond sizeof(PackedText), the signatures not counted.
    qsizetype heapBytes() const;
    // Heap bytes of the signatures, which texts that share them hold once.
    qsizetype signaturesHeapBytes() const;

private:
    struct Signatures {
        TextSignature lower;
        TextSignature compact;
    };

    QByteArray lower_;
    bool utf16_ = false;
    std::shared_ptr<const Signatures> signatures_;
};

// isRelevant for one keyword and question over many notes: the expression and the question's words are
// prepared once, and each note's text is lowered once for all three tests.
class RelevanceTest {
public:
    RelevanceTest(const QString& keyword, const QString& question);
    bool matches(QString title, QString content) const;
    // matches() on texts read once: the signatures skip the searches that cannot succeed.
    bool matches(const LoweredText& title, const LoweredText& content) const;
    // False when the signatures alone show that matches() fails on the unpacked texts.
    bool mayMatch(const PackedText& title, const PackedText& content) const;
    // containsUserQuery on text already lowered.
    bool questionMatches(const QString& lowerTitle, const QString& lowerContent, const QString& compactTitle,
                         const QString& compactContent) const;

private:
    QRegularExpression wholeWord_;
    QString keyword_;
    QString compactKeyword_;
    QString compactQuestion_;
    QStringList questionWords_;
    TextSignature keywordSignature_;
    TextSignature compactKeywordSignature_;
    TextSignature compactQuestionSignature_;
    QList<TextSignature> questionWordSignatures_;
};

// A row of the search's select with `likes_count` taken from its embedded `note_likes` count.
QJsonObject withEmbeddedLikes(QJsonObject row);

QString withoutWhitespace(const QString& text);

}  // namespace app::note_search
