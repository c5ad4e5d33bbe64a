/*
 * Finds hashtags in plain text or in a note's operations, brings them to one normal form and gives
 * each form a colour. Matching is generous and takes anything up to a blank or another "#";
 * normalising then drops the characters a tag may not hold. Lists and colours both rest on the
 * normal form, so spellings that differ only in case or punctuation count as one tag.
 */
#include "app/common/utils/tag_utils.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace app {

// colorForTag() picks by position, so reordering or resizing this list changes the colours of
// existing tags. The first entry also serves tags with nothing left after normalising.
const std::array<QRgb, 10> kTagPalette = {0xFF5F7FFF, 0xFF40DCA5, 0xFFFFB74D, 0xFFEA80FC, 0xFF64B5F6,
                                          0xFFFF8A80, 0xFFFFD54F, 0xFF81C784, 0xFF4DD0E1, 0xFFBA68C8};

namespace {

const QRegularExpression& tagPattern() {
    // A "#" at the start or after whitespace, then characters that are neither whitespace nor "#".
    // Unicode properties make \s cover the same blanks as the editor's script engine.
    static const QRegularExpression pattern(QStringLiteral(R"((?<!\S)#([^\s#]+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool keptInTag(QChar c) {
    const char16_t u = c.unicode();
    // The last range is the precomposed Hangul syllables; single jamo and accented letters fall
    // outside and are dropped.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || (u >= 0xAC00 && u <= 0xD7A3);
}

// Steps after trimming: keep the allowed characters, lower-case, prefix "#".
QString normalizeTrimmed(const QString& text) {
    // A "#" in the text is dropped like other marks and one is put back at the end, so normalising
    // twice changes nothing: "C++_Tip" gives "#c_tip", and so does "#c_tip".
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!keptInTag(c)) continue;
        const char16_t u = c.unicode();
        kept += (u >= 'A' && u <= 'Z') ? QChar(u + ('a' - 'A')) : c;
    }
    return kept.isEmpty() ? QString() : QStringLiteral("#") + kept;
}

}  // namespace

QString normalizeTag(const QString& text) {
    return normalizeTrimmed(text.trimmed());
}

QList<TagMatch> findTagMatches(const QString& text) {
    QList<TagMatch> matches;
    auto it = tagPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The range includes the "#", the body does not: "hi #a#b" gives one match, 3 to 5 with
        // body "a", as the second "#" follows a letter.
        matches.append(TagMatch{match.capturedStart(0), match.capturedEnd(0), match.captured(1)});
    }
    return matches;
}

QStringList extractTagsFromDelta(const QJsonArray& operations) {
    QStringList tags;
    QSet<QString> seen;
    for (const QJsonValue& operation : operations) {
        if (!operation.isObject()) continue;
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        // Inserts that are not text, such as embedded objects, hold no tags.
        if (!insert.isString()) continue;
        for (const TagMatch& match : findTagMatches(insert.toString())) {
            const QString tag = normalizeTrimmed(match.body.trimmed());
            // Duplicates are judged after normalising, so "#Foo #foo!" adds "#foo" once. The set
            // answers the lookup while the list keeps the order.
            if (tag.isEmpty() || seen.contains(tag)) continue;
            seen.insert(tag);
            tags.append(tag);
        }
    }
    return tags;
}

QRgb colorForTag(const QString& tag) {
    if (tag.isEmpty()) return kTagPalette[0];
    const QString body = normalizeTag(tag).mid(1);
    if (body.isEmpty()) return kTagPalette[0];
    quint64 h = 0;
    // The mask keeps the hash below 2^31, so the multiplication can't overflow 64 bits. For "ab":
    // 97 * 37 + 98 = 3687, and 3687 % 10 picks entry 7.
    for (const QChar c : body) h = (h * 37 + c.unicode()) & 0x7FFFFFFF;
    return kTagPalette[h % kTagPalette.size()];
}

}  // namespace app
