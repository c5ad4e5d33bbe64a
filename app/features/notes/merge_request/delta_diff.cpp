/*
 * Compares two note contents line by line and builds one content that shows both, with removed and
 * added text coloured. Each content is cut into lines, each line's text becomes a number, and an
 * edit script over those numbers says which lines stay, go or come. diffLines turns the script
 * into lines with their kinds, and compareDeltaContents flattens these into operations, marking
 * the changed ones. Nothing is shared between calls apart from constants.
 */
#include "app/features/notes/merge_request/delta_diff.h"

#include <QHash>
#include <QJsonDocument>
#include <algorithm>
#include <vector>

#include "app/common/console.h"

namespace app {

namespace {

const QString kDiffInsert = QStringLiteral("insert");
const QString kDiffAttributes = QStringLiteral("attributes");
const QString kDiffNewline = QStringLiteral("\n");

QJsonObject diffTextPiece(const QString& text, const QJsonValue& attributes) {
    QJsonObject piece{{kDiffInsert, text}};
    // Missing and empty attributes both leave the key out, so a plain piece holds nothing but its
    // text.
    if (attributes.isObject() && !attributes.toObject().isEmpty()) piece.insert(kDiffAttributes, attributes);
    return piece;
}

// The marks win over attributes of the same name: blue bold text marked as added stays bold but
// turns green. The result is built from the text and attributes alone.
QJsonObject diffMarked(const QJsonObject& operation, const QJsonObject& marks) {
    if (!operation.value(kDiffInsert).isString()) return operation;
    QJsonObject attributes = operation.value(kDiffAttributes).toObject();
    for (auto it = marks.begin(); it != marks.end(); ++it) attributes.insert(it.key(), it.value());
    return QJsonObject{{kDiffInsert, operation.value(kDiffInsert)}, {kDiffAttributes, attributes}};
}

QString diffContentText(const QJsonArray& operations) {
    return QString::fromUtf8(QJsonDocument(operations).toJson(QJsonDocument::Compact));
}

// One step of an edit script over two lists of line ids.
enum class DiffStep { Equal, Delete, Insert };

// Myers' O(ND) shortest edit script of a against b, or false when it costs more than maxCost steps.
// The steps come back in order.
bool shortestLineEdit(const std::vector<int>& a, const std::vector<int>& b, int maxCost,
                      std::vector<DiffStep>& out) {
    const int n = int(a.size());
    const int m = int(b.size());
    // n + m steps always suffice (delete all of a, insert all of b), so the search can fail only
    // when maxCost is the smaller of the two.
    const int bound = std::min(n + m, maxCost);
    // Furthest x reached on each diagonal k after d steps, for every d: entry d*d + (k + d).
    std::vector<int> trace;
    std::vector<int> v(size_t(2 * bound + 3), 0);
    // Diagonals run from -bound to bound; the offset shifts them to valid indices.
    const int offset = bound + 1;
    int found = -1;
    for (int d = 0; d <= bound && found < 0; ++d) {
        // After d edits only diagonals of d's parity can be reached, hence the step of 2. The
        // others still hold the values of round d - 1, which this round reads.
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            // A diagonal is k = x - y: a deletion moves to k + 1, an insertion to k - 1, and equal
            // lines stay on it at no cost.
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) ++x, ++y;
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) found = d;
        }
        // Round d adds 2d + 1 entries, so the rounds before it take d * d: round 3 starts at entry
        // 9. With maxCost 2000 the trace can grow to 2001 * 2001 = 4,004,001 entries.
        for (int k = -d; k <= d; ++k) trace.push_back(v[size_t(offset + k)]);
    }
    if (found < 0) return false;

    std::vector<DiffStep> reversed;
    int x = n;
    int y = m;
    // Walks back from the end, one edit per round. For a = {1, 2} and b = {1, 3} it collects
    // Insert, Delete, Equal, which reversed reads Equal, Delete, Insert.
    for (int d = found; d > 0; --d) {
        const size_t previous = size_t(d - 1) * size_t(d - 1);
        const auto at = [&](int k) { return trace[previous + size_t(k + d - 1)]; };
        const int k = x - y;
        // Must be the same choice as in the forward loop, ties included, or the walk leaves the
        // path that was found.
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int previousK = down ? k + 1 : k - 1;
        const int previousX = at(previousK);
        const int previousY = previousX - previousK;
        // Takes back the equal lines that followed this round's edit; it stops one step short of
        // the previous point, and that step is the edit itself.
        while (x > previousX && y > previousY) {
            reversed.push_back(DiffStep::Equal);
            --x, --y;
        }
        reversed.push_back(down ? DiffStep::Insert : DiffStep::Delete);
        x = previousX;
        y = previousY;
    }
    // What remains is the run of equal lines matched before the first edit.
    for (; x > 0 && y > 0; --x, --y) reversed.push_back(DiffStep::Equal);
    out.assign(reversed.rbegin(), reversed.rend());
    return true;
}

}  // namespace

QJsonArray contentAsMaps(const QJsonArray& content) {
    QJsonArray maps;
    for (const QJsonValue& element : content) {
        if (!element.isObject()) {
            // A string is quoted as it is. Other values are written as a one-element array whose
            // brackets are then cut off: 5 becomes "[5]" and then "5".
            const QString text = element.isString() ? element.toString()
                                                    : diffContentText(QJsonArray{element}).mid(1).chopped(1);
            throw ContentFormatError(("Content item is not a Map: " + text).toStdString());
        }
        maps.append(element);
    }
    return maps;
}

// "a\n\nb" gives three lines: "a" with its newline, a newline alone, and "b". A line may also
// gather pieces from several operations, since it is closed only by a newline or by the end of the
// content.
QList<DeltaDiff::Line> DeltaDiff::_splitIntoLines(const QJsonArray& operations) {
    QList<Line> lines;
    Line current;
    const auto close = [&] {
        lines.append(current);
        current.clear();
    };
    for (const QJsonValue& value : operations) {
        const QJsonObject operation = value.toObject();
        const QJsonValue insert = operation.value(kDiffInsert);
        if (!insert.isString()) {
            current.append(operation);
            continue;
        }
        const QString text = insert.toString();
        if (!text.contains(u'\n')) {
            current.append(operation);
            continue;
        }
        const QJsonValue attributes = operation.value(kDiffAttributes);
        qsizetype start = 0;
        while (start < text.size()) {
            const qsizetype newline = text.indexOf(u'\n', start);
            if (newline < 0) {
                current.append(diffTextPiece(text.mid(start), attributes));
                break;
            }
            if (newline > start) current.append(diffTextPiece(text.mid(start, newline - start), attributes));
            current.append(diffTextPiece(kDiffNewline, attributes));
            close();
            start = newline + 1;
        }
    }
    // Keeps a last line that has no newline; content ending in one gets no extra empty line.
    if (!current.isEmpty()) close();
    return lines;
}

QString DeltaDiff::_extractText(const Line& line) {
    QString text;
    for (const QJsonObject& operation : line) {
        const QJsonValue insert = operation.value(kDiffInsert);
        if (insert.isString()) text += insert.toString();
    }
    return text;
}

QJsonObject DeltaDiff::markRemoved(const QJsonObject& operation) {
    static const QJsonObject marks{{QStringLiteral("color"), QStringLiteral("#FF0000")},
                                   {QStringLiteral("background"), QStringLiteral("#FFECEC")},
                                   {QStringLiteral("strike"), true}};
    return diffMarked(operation, marks);
}

QJsonObject DeltaDiff::markAdded(const QJsonObject& operation) {
    static const QJsonObject marks{{QStringLiteral("color"), QStringLiteral("#008000")},
                                   {QStringLiteral("background"), QStringLiteral("#EAFFEA")}};
    return diffMarked(operation, marks);
}

QList<DeltaDiff::DiffLine> DeltaDiff::diffLines(const QJsonArray& previous, const QJsonArray& forked) {
    const QList<Line> before = _splitIntoLines(previous);
    const QList<Line> after = _splitIntoLines(forked);

    // Lines are compared by text only; each distinct text gets an id so the matching compares numbers.
    QHash<QString, int> ids;
    const auto idsOf = [&](const QList<Line>& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const Line& line : lines) {
            const QString text = _extractText(line);
            auto found = ids.constFind(text);
            // The size before the insertion is the new id, so ids count up from 0. Both sides
            // share the table, which is what makes equal ids mean equal texts.
            if (found == ids.constEnd()) found = ids.insert(text, int(ids.size()));
            out.push_back(found.value());
        }
        return out;
    };
    ids.reserve(before.size() + after.size());
    const std::vector<int> a = idsOf(before);
    const std::vector<int> b = idsOf(after);

    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    // The tail may use only lines the head left over. For {x} against {x, x} the head takes one
    // line and the tail none; otherwise the single line would count twice and the middle range
    // would run backwards.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const std::vector<int> middleA(a.begin() + qsizetype(head), a.end() - qsizetype(tail));
    const std::vector<int> middleB(b.begin() + qsizetype(head), b.end() - qsizetype(tail));
    std::vector<DiffStep> steps;
    if (!shortestLineEdit(middleA, middleB, kMaxEditCost, steps)) {
        // Too far apart to match: the whole middle is one run of changed lines.
        steps.assign(middleA.size(), DiffStep::Delete);
        // With all deletions before all insertions, the whole middle forms one run, which flushRun
        // then pairs by position.
        steps.insert(steps.end(), middleB.size(), DiffStep::Insert);
    }

    QList<DiffLine> result;
    result.reserve(qsizetype(std::max(a.size(), b.size()) + 16));
    qsizetype i = 0;  // next line of `before`
    qsizetype j = 0;  // next line of `after`
    for (; i < qsizetype(head); ++i, ++j) result.append({LineKind::Same, after[j]});
    std::vector<qsizetype> removed;
    std::vector<qsizetype> added;
    // Writes out the collected run. With removed lines r1, r2 and added line a1 the order is r1,
    // a1, r2.
    const auto flushRun = [&] {
        const size_t paired = std::min(removed.size(), added.size());
        for (size_t p = 0; p < paired; ++p) {
            result.append({LineKind::Removed, before[removed[p]]});
            result.append({LineKind::Added, after[added[p]]});
        }
        for (size_t p = paired; p < removed.size(); ++p)
            result.append({LineKind::Removed, before[removed[p]]});
        for (size_t p = paired; p < added.size(); ++p) result.append({LineKind::Added, after[added[p]]});
        removed.clear();
        added.clear();
    };
    for (const DiffStep step : steps) {
        switch (step) {
            case DiffStep::Equal:
                flushRun();
                // Equal text can still differ in formatting, so the forked side's line is the one
                // kept.
                result.append({LineKind::Same, after[j]});
                ++i, ++j;
                break;
            case DiffStep::Delete:
                removed.push_back(i++);
                break;
            case DiffStep::Insert:
                added.push_back(j++);
                break;
        }
    }
    // A run that reaches the end of the script has no equal line after it to flush it.
    flushRun();
    // Only the common tail is left at this point, and it too is taken from the forked side.
    for (; j < after.size(); ++i, ++j) result.append({LineKind::Same, after[j]});
    return result;
}

QJsonArray DeltaDiff::compareDeltaContents(const QJsonArray& previous, const QJsonArray& forked) {
    printLine("Previouse Line : " + diffContentText(previous));
    printLine("forkedLines Line : " + diffContentText(forked));
    QJsonArray result;
    for (const DiffLine& line : diffLines(previous, forked)) {
        for (const QJsonObject& operation : line.operations) {
            switch (line.kind) {
                case LineKind::Same:
                    result.append(operation);
                    break;
                case LineKind::Removed:
                    result.append(markRemoved(operation));
                    break;
                case LineKind::Added:
                    result.append(markAdded(operation));
                    break;
            }
        }
    }
    return result;
}

}  // namespace app
