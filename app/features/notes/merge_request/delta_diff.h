#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <stdexcept>

namespace app {

// A stored content element that is not an operation map.
class ContentFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies a stored note content into a list of operation maps; throws ContentFormatError
// ("Content item is not a Map: " + the element) for an element that is not a map.
QJsonArray contentAsMaps(const QJsonArray& content);

// The line diff of two note contents: the previous version against the forked one, as one content in
// which unchanged lines stand as the forked side has them, removed text is red and struck, and added text
// green. Lines are matched by their text (the longest common subsequence of the two line lists), so a
// line inserted near the top marks that line alone.
class DeltaDiff {
public:
    using Line = QList<QJsonObject>;

    // How a line of the result came about.
    enum class LineKind { Same, Removed, Added };
    struct DiffLine {
        LineKind kind;
        Line operations;  // as stored, before any mark
    };

    // Past this many inserted plus deleted lines the matching stops and the lines between the common
    // head and tail are paired by position, which bounds the time an unrelated pair of notes takes.
    static constexpr int kMaxEditCost = 2000;

    // The diff as a content ready to load into a read-only view.
    static QJsonArray compareDeltaContents(const QJsonArray& previous, const QJsonArray& forked);
    // The same as lines with their kinds: in a run of changed lines each removed line precedes the added
    // line that replaced it, the lines left over on either side follow.
    static QList<DiffLine> diffLines(const QJsonArray& previous, const QJsonArray& forked);

    // Cuts a content at every newline; each piece keeps its operation's attributes and a line ends with
    // its "\n" piece. Embeds and other non-text operations stay in the line they stand in.
    static QList<Line> _splitIntoLines(const QJsonArray& operations);
    // The texts of a line's text operations, joined; embeds and attributes do not count.
    static QString _extractText(const Line& line);

    // A text operation marked as removed or added (the marks set over a copy of its own attributes); any
    // other operation comes back as it is.
    static QJsonObject markRemoved(const QJsonObject& operation);
    static QJsonObject markAdded(const QJsonObject& operation);
};

}  // namespace app
