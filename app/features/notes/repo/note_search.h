#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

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
QString textForm(const QJsonValue& value);

// True when the question (particles dropped) is contained in title or content, or at least 30% of its
// words occur in "title content". A question of particles only fails; an empty question holds.
bool containsUserQuery(const QString& title, const QString& content, const QString& question);
// Keyword as an ASCII whole word, keyword contained ignoring whitespace, or the question test.
bool isRelevant(const QString& title, const QString& content, const QString& keyword,
                const QString& question);

// isRelevant for one keyword and question over many notes: the expression and the question's words are
// prepared once, and each note's text is lowered once for all three tests.
class RelevanceTest {
public:
    RelevanceTest(const QString& keyword, const QString& question);
    bool matches(QString title, QString content) const;
    // containsUserQuery on text already lowered.
    bool questionMatches(const QString& lowerTitle, const QString& lowerContent, const QString& compactTitle,
                         const QString& compactContent) const;

private:
    QRegularExpression wholeWord_;
    QString compactKeyword_;
    QString compactQuestion_;
    QStringList questionWords_;
};

// A row of the search's select with `likes_count` taken from its embedded `note_likes` count.
QJsonObject withEmbeddedLikes(QJsonObject row);

QString withoutWhitespace(const QString& text);

}  // namespace app::note_search
