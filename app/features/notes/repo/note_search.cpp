/*
 * Builds LIKE patterns and filter text from a keyword, and decides whether a note's title and
 * content answer a keyword and a question. A RelevanceTest prepares the keyword and the question
 * once, and notes are then put to it as plain strings, as LoweredText or as PackedText. For packed
 * notes, mayMatch() looks at the signatures alone, and a note that passes is unpacked and given to
 * matches() for the real answer. A signature can rule a text out but never prove a match, so texts
 * and needles must be lowered, stripped of whitespace and hashed in the same way.
 */
#include "app/features/notes/repo/note_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/backend/filter_parser.h"

namespace app::note_search {

namespace {

const QRegularExpression& whitespaceRun() {
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// QChar::isSpace for every UTF-16 unit, looked up once: the call Qt makes for each character outside
// Latin-1 (all of Hangul) was a large part of the search over many notes.
const std::vector<bool>& spaceUnits() {
    static const std::vector<bool> table = [] {
        std::vector<bool> units(0x10000);
        // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and
        // the loop would not end. The table covers every value of QChar::unicode(), so lookups
        // need no range check.
        for (char32_t c = 0; c < 0x10000; ++c) units[c] = QChar(char16_t(c)).isSpace();
        return units;
    }();
    return table;
}

}  // namespace

QString withoutWhitespace(const QString& text) {
    // Written in place: appending character by character dominated the search over many notes.
    const std::vector<bool>& space = spaceUnits();
    // Sized for the case that nothing is dropped; at most one unit is written for each one read,
    // so the write pointer cannot pass the end.
    QString out(text.size(), Qt::Uninitialized);
    QChar* write = out.data();
    for (QChar c : text)
        if (!space[c.unicode()]) *write++ = c;
    // Cuts off the tail that was never written: "a b" takes three units, two are filled, and the
    // length becomes 2.
    out.truncate(write - out.constData());
    return out;
}

QString escapeLikePattern(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        // Backslashes are escaped in the same pass as the wildcards, so the ones added here are
        // not escaped again: `50%_a` becomes `50\%\_a`.
        if (c == u'\\' || c == u'%' || c == u'_') out.append(u'\\');
        out.append(c);
    }
    return out;
}

// For " a  b " the trimmed keyword keeps its inner spaces in word and original, while noSpace is
// "%ab%" and flexible is "%a%b%". A blank keyword gives "%%" for original and "%" for flexible,
// which match any text.
SearchPatterns searchPatterns(const QString& keyword) {
    const QString k = escapeLikePattern(keyword.trimmed());
    SearchPatterns p;
    p.word = {QStringLiteral("% ") + k + QStringLiteral(" %"), k + QStringLiteral(" %"),
              QStringLiteral("% ") + k, k};
    p.original = u'%' + k + u'%';
    p.noSpace = u'%' + escapeLikePattern(withoutWhitespace(keyword)) + u'%';
    QString flexible;
    // Splitting comes before escaping, so each piece is escaped by itself and the "%" put between
    // pieces stays a wildcard.
    for (const QString& piece : keyword.trimmed().split(whitespaceRun(), Qt::SkipEmptyParts))
        flexible += u'%' + escapeLikePattern(piece);
    p.flexible = flexible + u'%';
    return p;
}

QString titleOrFirstTextFilter(const QStringList& patterns) {
    QStringList terms;
    for (const QString& pattern : patterns) {
        // One quoted value serves both columns, so title and first text are tested against the
        // same pattern. An empty list of patterns gives an empty filter.
        const QString quoted = norv::backend::quoteFilterValue(pattern);
        terms.append(QStringLiteral("title.ilike.") + quoted +
                     QStringLiteral(", content->0->>insert.ilike.") + quoted);
    }
    return terms.join(QStringLiteral(", "));
}

QString extractContent(const QJsonValue& content) {
    if (content.isString()) return content.toString();
    if (!content.isArray()) return textForm(content);
    QString text;
    for (const QJsonValue& op : content.toArray()) {
        if (!op.isObject()) continue;
        const QJsonObject map = op.toObject();
        // Tests for the key rather than its value, so an operation without "insert" is skipped
        // while a null one still goes through textForm().
        if (!map.contains(QStringLiteral("insert"))) continue;
        const QString piece = textForm(map.value(QStringLiteral("insert")));
        // Pieces are joined with no separator, so a word split over two operations is whole again:
        // "no" and "te" give "note".
        if (!piece.isEmpty()) text += piece;
    }
    return text;
}

// Everything here is derived from the lowered text, because matches() lowers the notes before
// comparing. The strings are set before the signatures hashed from them.
RelevanceTest::RelevanceTest(const QString& keyword, const QString& question) {
    const QString k = keyword.trimmed().toLower();
    // PCRE's \b without Unicode properties counts only ASCII letters, digits and "_" as word characters.
    wholeWord_ =
        QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(k) + QStringLiteral("\\b"));
    // Compiles the expression now instead of during the first match, as one test is run over many
    // notes.
    wholeWord_.optimize();
    keyword_ = k;
    compactKeyword_ = withoutWhitespace(k);
    keywordSignature_ = TextSignature(keyword_);
    compactKeywordSignature_ = TextSignature(compactKeyword_);
    const QString q = question.toLower();
    compactQuestion_ = withoutWhitespace(q);
    // Only a word that consists of the particle alone is dropped; one attached to a noun stays
    // part of that word. compactQuestion_ keeps the particles, since it is compared as a whole.
    static const QStringList particles = {QStringLiteral("의"), QStringLiteral("이"), QStringLiteral("가"),
                                          QStringLiteral("을"), QStringLiteral("를"), QStringLiteral("에"),
                                          QStringLiteral("는"), QStringLiteral("과"), QStringLiteral("및")};
    for (const QString& word : q.split(whitespaceRun(), Qt::SkipEmptyParts))
        if (!particles.contains(word)) questionWords_.append(word);
    compactQuestionSignature_ = TextSignature(compactQuestion_);
    // Runs parallel to questionWords_: matches() uses one index for both lists, so they must keep
    // the same length and order.
    for (const QString& word : std::as_const(questionWords_))
        questionWordSignatures_.append(TextSignature(word));
}

bool RelevanceTest::questionMatches(const QString& lowerTitle, const QString& lowerContent,
                                    const QString& compactTitle, const QString& compactContent) const {
    // An empty question ends here with true, because every string contains the empty string.
    if (compactTitle.contains(compactQuestion_) || compactContent.contains(compactQuestion_)) return true;
    // Reached without words when the question held particles only and was not found as a whole;
    // this also keeps the division below from a zero divisor.
    if (questionWords_.isEmpty()) return false;
    // A word holds no whitespace, so it is found in "title content" exactly when in one of the two.
    qsizetype found = 0;
    for (const QString& word : questionWords_)
        if (lowerTitle.contains(word) || lowerContent.contains(word)) ++found;
    // One word of three passes (0.33), one of four does not (0.25), and ten words need three. A
    // word repeated in the question counts each time, in both numbers.
    return double(found) / double(questionWords_.size()) >= 0.3;
}

bool RelevanceTest::matches(QString title, QString content) const {
    // Lowered in place when the caller hands its text over: one copy less per note.
    const QString lowerTitle = std::move(title).toLower();
    const QString lowerContent = std::move(content).toLower();
    if (wholeWord_.match(lowerTitle).hasMatch() || wholeWord_.match(lowerContent).hasMatch()) return true;
    // The compact copies are made only after the whole-word test has failed, which saves two
    // passes over the text for notes that match early.
    const QString compactTitle = withoutWhitespace(lowerTitle);
    const QString compactContent = withoutWhitespace(lowerContent);
    // An empty keyword is contained in every text, so with one this function returns true whatever
    // the question is.
    if (compactTitle.contains(compactKeyword_) || compactContent.contains(compactKeyword_)) return true;
    return questionMatches(lowerTitle, lowerContent, compactTitle, compactContent);
}

// Gives the same answer as the overload on strings, but checks the signature before each search.
// Both must keep the same tests and the same 0.3 threshold, or a note's result would depend on the
// form it is held in.
bool RelevanceTest::matches(const LoweredText& title, const LoweredText& content) const {
    // The whole-word expression matches the keyword's own text; an empty keyword matches at any boundary.
    const auto wholeWord = [&](const LoweredText& text) {
        return (keyword_.isEmpty() || text.lowerSignature.mayContain(keywordSignature_)) &&
               wholeWord_.match(text.lower).hasMatch();
    };
    const auto holds = [](const LoweredText& text, bool compact, const QString& needle,
                          const TextSignature& signature) {
        // The signature must be the one of the form being searched: a compact needle may hold
        // pairs of characters that the lowered text has only with a space between them.
        return compact ? text.compactSignature.mayContain(signature) && text.compact.contains(needle)
                       : text.lowerSignature.mayContain(signature) && text.lower.contains(needle);
    };
    if (wholeWord(title) || wholeWord(content)) return true;
    if (holds(title, true, compactKeyword_, compactKeywordSignature_) ||
        holds(content, true, compactKeyword_, compactKeywordSignature_))
        return true;
    if (holds(title, true, compactQuestion_, compactQuestionSignature_) ||
        holds(content, true, compactQuestion_, compactQuestionSignature_))
        return true;
    if (questionWords_.isEmpty()) return false;
    qsizetype found = 0;
    for (qsizetype i = 0; i < questionWords_.size(); ++i) {
        const QString& word = questionWords_[i];
        const TextSignature& signature = questionWordSignatures_[i];
        if (holds(title, false, word, signature) || holds(content, false, word, signature)) ++found;
    }
    return double(found) / double(questionWords_.size()) >= 0.3;
}

namespace {

// Bits of a text: one per character and one per pair of adjacent characters.
template <typename Visit>
void signatureBits(QStringView text, Visit visit) {
    char16_t previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Shifting a 32-bit product right by 22 leaves its top ten bits, a number from 0 to 1023.
        visit((quint32(c) * 0x9E3779B1u) >> 22);
        // The two characters have different multipliers so that order counts: "ab" and "ba"
        // generally set different bits. The first character has no predecessor and sets no pair
        // bit.
        if (i > 0) visit((quint32(previous) * 0x85EBCA77u + quint32(c) * 0xC2B2AE3Du) >> 22);
        previous = c;
    }
}

}  // namespace

TextSignature::TextSignature(QStringView text) {
    signatureBits(text, [this](quint32 hash) {
        const quint32 bit = hash & 1023u;
        // The upper part of the number picks one of 16 words and the lower six bits a place in it:
        // bit 200 is place 8 of word 3.
        bits_[bit >> 6] |= quint64(1) << (bit & 63u);
    });
}

// Checks that no bit of the needle is missing here. An empty needle always passes. True is no
// proof: "abxbc" holds every character and pair of "abc" but not "abc" itself.
bool TextSignature::mayContain(const TextSignature& needle) const {
    for (size_t i = 0; i < bits_.size(); ++i)
        if ((needle.bits_[i] & ~bits_[i]) != 0) return false;
    return true;
}

void TextSignature::add(const TextSignature& other) {
    for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
}

// Members are initialised in the order of their declaration, and each one here reads an earlier
// one, so moving them in the struct would read strings that are not built yet.
LoweredText::LoweredText(const QString& text)
    : lower(text.toLower()),
      compact(withoutWhitespace(lower)),
      lowerSignature(lower),
      compactSignature(compact) {}

PackedText::PackedText(const QString& text) {
    const QString lower = text.toLower();
    // UTF-8 would lose a lone surrogate, and reading it back a byte-order mark at the start.
    utf16_ = !lower.isValidUtf16() || lower.startsWith(QChar::ByteOrderMark);
    // Both branches copy the characters, since `lower` ends with this constructor. The UTF-16 form
    // takes two bytes a unit, which unpack() divides out again.
    lower_ =
        utf16_ ? QByteArray(reinterpret_cast<const char*>(lower.utf16()), lower.size() * 2) : lower.toUtf8();
    // The conversion reserves three bytes a character.
    lower_.squeeze();
    signatures_ = std::make_shared<const Signatures>(
        Signatures{TextSignature(lower), TextSignature(withoutWhitespace(lower))});
}

void PackedText::shareSignatures(PackedText& first, PackedText& second) {
    auto both = std::make_shared<Signatures>(Signatures{first.lowerSignature(), first.compactSignature()});
    both->lower.add(second.lowerSignature());
    both->compact.add(second.compactSignature());
    // Both texts now point to the same object; mayMatch() recognises this by address and tests it
    // once.
    first.signatures_ = both;
    second.signatures_ = std::move(both);
}

const TextSignature& PackedText::lowerSignature() const {
    // A default-constructed text has no signatures; this empty one allows a reference to be
    // returned and lets only an empty needle pass.
    static const TextSignature none;
    return signatures_ ? signatures_->lower : none;
}

const TextSignature& PackedText::compactSignature() const {
    static const TextSignature none;
    return signatures_ ? signatures_->compact : none;
}

LoweredText PackedText::unpack() const {
    LoweredText text;
    text.lower = utf16_ ? QString(reinterpret_cast<const QChar*>(lower_.constData()), lower_.size() / 2)
                        : QString::fromUtf8(lower_);
    text.compact = withoutWhitespace(text.lower);
    // The stored signatures are taken over, not computed again, so after shareSignatures() they
    // cover the other text as well.
    text.lowerSignature = lowerSignature();
    text.compactSignature = compactSignature();
    return text;
}

std::string_view PackedText::lowerUtf8() const {
    // The view points into lower_ and is valid only while this text lives unchanged.
    return utf16_ ? std::string_view() : std::string_view(lower_.constData(), size_t(lower_.size()));
}

qsizetype PackedText::heapBytes() const {
    // The block's header and the terminating NUL come with the characters.
    return lower_.isEmpty() ? 0 : qsizetype(sizeof(QArrayData)) + lower_.capacity() + 1;
}

qsizetype PackedText::signaturesHeapBytes() const {
    // make_shared puts the counts beside the value, in one block.
    return signatures_ ? qsizetype(sizeof(Signatures) + 2 * sizeof(long)) : 0;
}

bool RelevanceTest::mayMatch(const PackedText& title, const PackedText& content) const {
    const auto either = [&](bool compact, const TextSignature& needle) {
        const TextSignature& inTitle = compact ? title.compactSignature() : title.lowerSignature();
        const TextSignature& inContent = compact ? content.compactSignature() : content.lowerSignature();
        // Texts that share their signatures need one test.
        return inTitle.mayContain(needle) || (&inContent != &inTitle && inContent.mayContain(needle));
    };
    // The tests of matches() in its order, each by its signature only.
    if (keyword_.isEmpty() || either(false, keywordSignature_)) return true;
    if (either(true, compactKeywordSignature_) || either(true, compactQuestionSignature_)) return true;
    // One possible word is enough to go on: matches() needs at least 30% of the words, which
    // cannot be reached with none. The exact share is left to matches().
    return std::any_of(questionWordSignatures_.cbegin(), questionWordSignatures_.cend(),
                       [&](const TextSignature& word) { return either(false, word); });
}

bool containsUserQuery(const QString& title, const QString& content, const QString& question) {
    const QString lowerTitle = title.toLower();
    const QString lowerContent = content.toLower();
    // Calls questionMatches() directly, because matches() would accept every note for the empty
    // keyword.
    return RelevanceTest(QString(), question)
        .questionMatches(lowerTitle, lowerContent, withoutWhitespace(lowerTitle),
                         withoutWhitespace(lowerContent));
}

bool isRelevant(const QString& title, const QString& content, const QString& keyword,
                const QString& question) {
    return RelevanceTest(keyword, question).matches(title, content);
}

QJsonObject withEmbeddedLikes(QJsonObject row) {
    qint64 likes = 0;
    const QJsonArray embedded = row.value(QStringLiteral("note_likes")).toArray();
    // An embedded [{"count": 3}] gives 3; a missing or empty list, or a count that is no integer,
    // gives 0.
    if (!embedded.isEmpty()) likes = embedded.first().toObject().value(QStringLiteral("count")).toInteger(0);
    row.insert(QStringLiteral("likes_count"), likes);
    return row;
}

}  // namespace app::note_search
