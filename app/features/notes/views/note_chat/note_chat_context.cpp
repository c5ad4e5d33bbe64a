/*
 * Builds the opening text that tells an assistant about a note, a PDF or neither, pulls plain text
 * and link ids out of a note's operations, and condenses a drawing into a short summary. The
 * summary sorts the scene's elements first and labels shapes afterwards, by bound text, then by a
 * grid search for the nearest text, then by a fallback. Malformed scene data travels as SceneError
 * up to summarizeScene, which turns it into text, while the label functions let it reach their
 * caller. carriedOver recognises earlier openings by their wording, so wording and markers must
 * change together.
 */
#include "app/features/notes/views/note_chat/note_chat_context.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_content.h"

namespace app::note_chat {

namespace {

// Both markers must stay substrings of the sentences written by noteContextText and
// pdfContextText, because carriedOver searches for them literally.
const QString kNoteTextMarker = QStringLiteral("You are an AI assistant helping with a note");
const QString kPdfTextMarker = QStringLiteral("You are an AI assistant helping with a PDF");

// Each row ends in a line break, the last one too, so text appended to the result starts on a
// fresh line. The rows are read as UTF-8, which the emoji need.
QString lines(std::initializer_list<const char*> rows) {
    QString text;
    for (const char* row : rows) {
        text += QString::fromUtf8(row);
        text += u'\n';
    }
    return text;
}

// An empty id counts as no id, so contextId and contextTypeOf treat both alike.
bool present(const std::optional<QString>& id) {
    return id.has_value() && !id->isEmpty();
}

// A value as the summary reads it as text: text itself, numbers and flags written out, null as empty.
QString asText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers go through qint64 because QString::number keeps six significant digits
            // of a double: 1234567 would become "1.23457e+06". The finite test and the bound keep
            // the cast within range.
            if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e15)
                return QString::number(qint64(number));
            return QString::number(number);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        // Null and undefined end here, so a missing field reads as empty text.
        default:
            return {};
    }
}

double number(const QJsonObject& element, const char* key) {
    const QJsonValue value = element.value(QLatin1String(key));
    // A missing or null coordinate counts as 0, so a shape without width and height is a point at
    // its x and y. A string such as "12" is not converted and throws.
    if (value.isUndefined() || value.isNull()) return 0;
    if (!value.isDouble()) throw SceneError("a coordinate is not a number");
    return value.toDouble();
}

struct Centre {
    double x = 0;
    double y = 0;
};

Centre centreOf(const QJsonObject& element) {
    const double x = number(element, "x"), y = number(element, "y");
    const double width = number(element, "width"), height = number(element, "height");
    // x 10 with width 40 gives 30. A negative width works too: 10 with -40 gives -10.
    return {x + width / 2, y + height / 2};
}

QString trimmedText(const QJsonObject& element) {
    return asText(element.value(QLatin1String("text"))).trimmed();
}

QString idPrefix(const QString& id) {
    return id.left(6);
}

// The labels that need no coordinates: bound text, then type, id start, "도형" after the text search.
QString fallbackLabel(const QJsonObject& shape) {
    const QString type = asText(shape.value(QLatin1String("type")));
    if (!type.isEmpty()) return type;
    const QString id = asText(shape.value(QLatin1String("id")));
    if (!id.isEmpty()) return idPrefix(id);
    return QStringLiteral("도형");
}

// Passes over blank bound texts, so a later one with content still counts for the same container.
// Ids are compared in their text form. ShapeLabeller answers the same question from a hash; the
// two must agree.
std::optional<QString> boundText(const QJsonObject& shape, const QList<QJsonObject>& texts) {
    const QString id = asText(shape.value(QLatin1String("id")));
    for (const QJsonObject& text : texts) {
        const QJsonValue container = text.value(QLatin1String("containerId"));
        if (container.isUndefined() || container.isNull() || asText(container) != id) continue;
        const QString label = trimmedText(text);
        if (!label.isEmpty()) return label;
    }
    return std::nullopt;
}

// Grows by one with each Best::consider on this thread and is never reset, so a caller has to
// compare two readings.
thread_local qint64 textsCompared = 0;

// The texts with something to say and their centres, filed in a grid of cells over the centres' extent
// (about one text a cell), so that a search looks at the texts near the shape and not at every one.
class TextIndex {
public:
    explicit TextIndex(const QList<QJsonObject>& texts) {
        for (const QJsonObject& text : texts) {
            QString label = trimmedText(text);
            // Blank texts are dropped before their coordinates are read, so a malformed blank text
            // fails nothing.
            if (label.isEmpty()) continue;
            Centre centre;
            bool valid = true;
            // A bad coordinate is remembered and not thrown here, so that shapes with a bound text
            // can still be labelled. The entry keeps the centre 0, 0, which no search gets to see
            // because check throws first.
            try {
                centre = centreOf(text);
            } catch (const SceneError&) {
                valid = false;
            }
            if (!valid) malformed_ = true;
            // One centre that is not finite is enough to give up the grid, as cell numbers could
            // not be computed from it.
            if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) finite_ = false;
            entries_.append({std::move(label), centre});
        }
        if (!entries_.isEmpty() && finite_) buildGrid();
    }

    // The text whose centre lies in the shape (edges included) closest to the shape's centre, the earlier
    // on a tie; then the closest anywhere. Throws when a coordinate is not a number.
    std::optional<QString> nearest(const QJsonObject& shape) const {
        // Runs before the test for an empty index, so a malformed shape throws even when there is
        // no text to find.
        check(shape);
        const double x = number(shape, "x"), y = number(shape, "y");
        const double width = number(shape, "width"), height = number(shape, "height");
        if (entries_.isEmpty()) return std::nullopt;
        const Centre centre{x + width / 2, y + height / 2};
        if (!finite_ || !std::isfinite(centre.x) || !std::isfinite(centre.y))
            return byPairs(x, y, width, height);
        // A shape with negative width or height skips the inside pass, as no centre could lie
        // between its edges.
        Best best;
        // Inside: the texts of the cells the shape covers.
        if (x <= x + width && y <= y + height) {
            // With the grid starting at 0 and cells of 50, a shape at x 60 with width 100 covers
            // columns 1 to 3. Clamping keeps the loops on the grid for a shape that lies partly or
            // wholly outside it.
            const int left = column(x), right = column(x + width);
            const int top = row(y), bottom = row(y + height);
            for (int r = top; r <= bottom; ++r) {
                for (int c = left; c <= right; ++c) {
                    for (int index : cell(c, r)) {
                        const Centre& t = entries_[index].centre;
                        // The outer cells can reach past the shape, so each centre is still tested
                        // against the real edges.
                        if (t.x >= x && t.x <= x + width && t.y >= y && t.y <= y + height)
                            best.consider(index, distance(index, centre));
                    }
                }
            }
        }
        // A text inside wins even over a closer one outside. For a shape 200 by 20 at 0, 0, a text
        // at 5, 10 is chosen over one at 100, 40, although their squared distances are 9025 and
        // 900.
        if (best.index >= 0) return entries_[best.index].label;
        // Anywhere: rings of cells outwards from the centre's cell, until no ring can hold a text as close.
        const int c0 = column(centre.x), r0 = row(centre.y);
        // Ring 0 is the centre's own cell. The largest ring reaches the whole grid from whichever
        // cell the search starts in.
        for (int ring = 0; ring <= std::max(columns_, rows_); ++ring) {
            // At least ring - 1 whole cells lie between the centre and a cell of this ring. With
            // cells of 50, ring 3 is at least 100 away, so a best squared distance of 8100 ends
            // the search. The comparison is strict because an equally distant text with a lower
            // index must still win.
            const double reach = std::max(0, ring - 1) * cellSize_;
            if (best.index >= 0 && reach * reach > best.distance) break;
            for (int r = r0 - ring; r <= r0 + ring; ++r) {
                if (r < 0 || r >= rows_) continue;
                const bool edgeRow = r == r0 - ring || r == r0 + ring;
                // The top and bottom rows of a ring are walked in full, the rows between only at
                // their two ends: ring 2 steps by 4 there. Inner cells belong to earlier rings and
                // would be compared twice.
                for (int c = c0 - ring; c <= c0 + ring; c += edgeRow ? 1 : 2 * std::max(ring, 1)) {
                    if (c < 0 || c >= columns_) continue;
                    for (int index : cell(c, r)) best.consider(index, distance(index, centre));
                }
            }
        }
        // There is at least one entry and the rings cover the grid, so an index has been found by
        // here.
        return entries_[best.index].label;
    }

    // Throws where nearest would for `shape`, without searching.
    void check(const QJsonObject& shape) const {
        // Called for the throw alone; the values are dropped.
        for (const char* key : {"x", "y", "width", "height"}) number(shape, key);
        // One malformed text fails each shape that needs a search, however far apart they are, so
        // the outcome does not depend on which cells a search visits.
        if (!entries_.isEmpty() && malformed_) throw SceneError("a coordinate is not a number");
    }

private:
    struct Entry {
        QString label;
        Centre centre;
    };
    // The closest text so far, the earlier on a tie.
    struct Best {
        int index = -1;
        double distance = 0;
        void consider(int candidate, double d) {
            ++textsCompared;
            // Comparing indexes on a tie makes the result independent of the order in which cells
            // are visited.
            if (index < 0 || d < distance || (d == distance && candidate < index)) {
                index = candidate;
                distance = d;
            }
        }
    };

    // Needs at least one entry and finite centres; the constructor tests both.
    void buildGrid() {
        double left = entries_[0].centre.x, right = left, top = entries_[0].centre.y, bottom = top;
        for (const Entry& entry : entries_) {
            left = std::min(left, entry.centre.x);
            right = std::max(right, entry.centre.x);
            top = std::min(top, entry.centre.y);
            bottom = std::max(bottom, entry.centre.y);
        }
        const double width = right - left, height = bottom - top;
        // Two finite centres can still be too far apart for a double, for example -1e308 and
        // 1e308.
        if (!std::isfinite(width) || !std::isfinite(height)) {
            finite_ = false;  // an extent past the double range: the plain comparison
            return;
        }
        // About one text a cell, no more than kMostCells cells along a side, and never many more cells than
        // texts (an extent whose area passes the double range included).
        constexpr double kMostCells = 4096;
        const double count = double(entries_.size());
        // A hundred texts over 1000 by 1000 give cells of 100. When the centres share one line the
        // area is 0, so the length is divided instead: nine texts over 900 give 100 as well.
        double size =
            width > 0 && height > 0 ? std::sqrt(width * height / count) : std::max(width, height) / count;
        size = std::max(size, std::max(width, height) / kMostCells);
        // If the area overflows, the size is infinite and the longer side decides instead. That
        // could give 4096 cells each way for a handful of texts; the doubling below cuts the grid
        // to at most 4 * count + 16 cells.
        if (!std::isfinite(size) || size <= 0) size = std::max(width, height) / kMostCells;
        // Reached with 0 when the centres all coincide. A size of 1 then avoids dividing by zero
        // and gives a single cell.
        if (!std::isfinite(size) || size <= 0) size = 1;
        while ((width / size + 1) * (height / size + 1) > 4 * count + 16) size *= 2;
        cellSize_ = size;
        left_ = left;
        top_ = top;
        // The extra column holds the centres on the far edge: a width of 1000 with cells of 100
        // gives 11 columns, and a centre at the right edge falls in column 10.
        columns_ = int(std::min(width / cellSize_, kMostCells)) + 1;
        rows_ = int(std::min(height / cellSize_, kMostCells)) + 1;
        // A counting sort by cell. Counts are stored one place further on, so that summing turns
        // them into starts: cells with 2, 0 and 1 texts give 0, 2, 0, 1 and then 0, 2, 2, 3. Cell
        // 1 is empty because its start equals the next one.
        starts_.assign(std::size_t(columns_) * rows_ + 1, 0);
        std::vector<int> cellOf(entries_.size());
        for (int i = 0; i < entries_.size(); ++i) {
            cellOf[i] = row(entries_[i].centre.y) * columns_ + column(entries_[i].centre.x);
            ++starts_[cellOf[i] + 1];
        }
        std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
        filed_.resize(entries_.size());
        // The next free place in each cell. It is a copy because filling moves it forward, while
        // starts_ has to keep the beginnings for cell().
        std::vector<int> next(starts_.begin(), starts_.end() - 1);
        for (int i = 0; i < entries_.size(); ++i) filed_[next[cellOf[i]]++] = i;
    }

    // The cell a coordinate falls in, clamped to the grid (and computed in doubles, so that a coordinate
    // far outside never overflows an int).
    int column(double x) const {
        return int(std::clamp(std::floor((x - left_) / cellSize_), 0.0, double(columns_ - 1)));
    }
    int row(double y) const {
        return int(std::clamp(std::floor((y - top_) / cellSize_), 0.0, double(rows_ - 1)));
    }
    // The caller keeps c and r within the grid; there is no test here. The extra last entry of
    // starts_ gives the final cell its end.
    std::span<const int> cell(int c, int r) const {
        const std::size_t at = std::size_t(r) * columns_ + c;
        return std::span<const int>(filed_).subspan(starts_[at], starts_[at + 1] - starts_[at]);
    }

    // Squared, which orders the texts as the true distance would without a root. Whatever is
    // compared with it, such as reach in nearest, must be squared too.
    double distance(int index, const Centre& to) const {
        const double dx = entries_[index].centre.x - to.x, dy = entries_[index].centre.y - to.y;
        return dx * dx + dy * dy;
    }

    // Coordinates past the double range: the plain comparison of every text, in order.
    std::optional<QString> byPairs(double x, double y, double width, double height) const {
        const Centre centre{x + width / 2, y + height / 2};
        // Same rule as the grid search: the texts inside first, and all of them only if none was
        // inside.
        for (bool inside : {true, false}) {
            Best best;
            for (int i = 0; i < entries_.size(); ++i) {
                const Centre& c = entries_[i].centre;
                if (inside && !(c.x >= x && c.x <= x + width && c.y >= y && c.y <= y + height)) continue;
                // Infinite coordinates can make the distance NaN. Comparisons with NaN are false,
                // so the first text considered then stays.
                best.consider(i, distance(i, centre));
            }
            if (best.index >= 0) return entries_[best.index].label;
        }
        return std::nullopt;
    }

    QList<Entry> entries_;
    bool malformed_ = false;
    // False sends each search that has texts to byPairs, and the grid fields below keep their
    // defaults.
    bool finite_ = true;
    double left_ = 0, top_ = 0, cellSize_ = 1;
    int columns_ = 1, rows_ = 1;
    std::vector<int> starts_;  // where each cell's texts begin in filed_ (one more at the end)
    std::vector<int> filed_;   // text indexes, cell after cell
};

// The labels of shapes among the given texts: a shape's bound text, else the nearest text, else the
// fallback.
class ShapeLabeller {
public:
    explicit ShapeLabeller(const QList<QJsonObject>& texts) : index_(texts) {
        // Bound texts by container, the first non-empty one each.
        for (const QJsonObject& text : texts) {
            const QJsonValue container = text.value(QLatin1String("containerId"));
            if (container.isUndefined() || container.isNull()) continue;
            const QString id = asText(container);
            if (bound_.contains(id)) continue;
            const QString label = trimmedText(text);
            if (!label.isEmpty()) bound_.insert(id, label);
        }
    }

    QString label(const QJsonObject& shape) const {
        // A bound text settles the label before any coordinate is read, so such a shape is
        // labelled even if its own x is malformed.
        if (const auto found = bound_.constFind(shapeId(shape)); found != bound_.constEnd()) return *found;
        // Empty only when no text has any content. A text far away is still preferred to the
        // fallback.
        if (auto label = index_.nearest(shape)) return *label;
        return fallbackLabel(shape);
    }

    // Throws where label would for `shape`, without searching.
    void check(const QJsonObject& shape) const {
        // Must test bound_ first, as label does; otherwise a shape with a bound text could fail
        // here and yet be labelled there.
        if (!bound_.contains(shapeId(shape))) index_.check(shape);
    }

private:
    static QString shapeId(const QJsonObject& shape) { return asText(shape.value(QLatin1String("id"))); }

    QHash<QString, QString> bound_;
    TextIndex index_;
};

struct Counts {
    int texts = 0, rectangles = 0, ellipses = 0, diamonds = 0, arrows = 0, lines = 0, connections = 0;
};

// An absent binding, or one without an element id, means that this end is loose. A binding of
// another type throws, which fails the whole summary.
std::optional<QString> boundId(const QJsonObject& arrow, const char* key) {
    const QJsonValue binding = arrow.value(QLatin1String(key));
    if (binding.isUndefined() || binding.isNull()) return std::nullopt;
    if (!binding.isObject()) throw SceneError("a binding is not a map");
    const QJsonValue id = binding.toObject().value(QLatin1String("elementId"));
    if (id.isUndefined() || id.isNull()) return std::nullopt;
    return asText(id);
}

QString summarizeElements(const QJsonObject& scene) {
    const QJsonValue elementsValue = scene.value(QLatin1String("elements"));
    // Absent and null pass, and toArray below turns them into an empty list.
    if (!elementsValue.isUndefined() && !elementsValue.isNull() && !elementsValue.isArray())
        throw SceneError("\"elements\" is not a list");
    Counts counts;
    QStringList samples;
    QList<QJsonObject> texts;
    QList<QJsonObject> arrows;
    // Shapes by id in filing order; a later shape with the same id takes the earlier one's place.
    QList<QString> shapeOrder;
    QHash<QString, QJsonObject> shapes;
    for (const QJsonValue& item : elementsValue.toArray()) {
        // Items that are not maps are skipped without being counted.
        if (!item.isObject()) continue;
        const QJsonObject element = item.toObject();
        const QString type = asText(element.value(QLatin1String("type")));
        if (type == u"text") {
            ++counts.texts;
            const QString text = trimmedText(element);
            // The samples are the first three texts with content. Each text element is counted and
            // kept for the labels, blank ones included.
            if (!text.isEmpty() && samples.size() < 3) samples.append(text);
            texts.append(element);
        } else if (type == u"rectangle" || type == u"ellipse" || type == u"diamond") {
            (type == u"rectangle" ? counts.rectangles
             : type == u"ellipse" ? counts.ellipses
                                  : counts.diamonds)++;
            const QString id = asText(element.value(QLatin1String("id")));
            // Two shapes with one id are both counted above, but just the later one is checked and
            // used for labels.
            if (!shapes.contains(id)) shapeOrder.append(id);
            shapes.insert(id, element);
        } else if (type == u"arrow") {
            ++counts.arrows;
            arrows.append(element);
        } else if (type == u"line") {
            ++counts.lines;
        }
    }
    // Built after the loop because a text may follow the shapes it labels.
    const ShapeLabeller labeller(texts);
    // A shape whose label cannot be read fails the summary whether or not a sample shows it.
    for (const QString& id : shapeOrder) labeller.check(shapes.value(id));
    // Only the few shapes that the sampled connections name are labelled: a label is a search among the
    // texts, which for a text far from every shape goes through all of them.
    QHash<QString, QString> labels;
    // An arrow can name an element that is not among the shapes, for example a text; its id then
    // stands in, "abcdefgh" as "abcdef".
    const auto labelOf = [&](const QString& id) {
        const auto shape = shapes.constFind(id);
        if (shape == shapes.constEnd()) return idPrefix(id);
        auto known = labels.find(id);
        if (known == labels.end()) known = labels.insert(id, labeller.label(*shape));
        return *known;
    };

    QStringList connections;
    // The loop goes on after five samples: the rest still count as connections, and a malformed
    // binding among them still throws.
    for (const QJsonObject& arrow : arrows) {
        const std::optional<QString> start = boundId(arrow, "startBinding");
        const std::optional<QString> end = boundId(arrow, "endBinding");
        if (!start || !end) continue;
        ++counts.connections;
        if (connections.size() < 5)
            connections.append(labelOf(*start) + QStringLiteral(" -> ") + labelOf(*end));
    }

    QStringList countParts;
    const std::pair<const char*, int> named[] = {
        {"텍스트:", counts.texts},        {"사각형:", counts.rectangles}, {"타원:", counts.ellipses},
        {"다이아몬드:", counts.diamonds}, {"화살표:", counts.arrows},     {"선:", counts.lines},
        {"연결:", counts.connections}};
    // Zero counts are left out; the order is that of the table above.
    for (const auto& [label, count] : named)
        if (count != 0) countParts.append(QString::fromUtf8(label) + QString::number(count));
    QStringList parts;
    if (!countParts.isEmpty()) parts.append(countParts.join(QStringLiteral(", ")));
    if (!samples.isEmpty()) {
        QStringList quoted;
        for (const QString& sample : samples) quoted.append(u'"' + sample + u'"');
        // This break and the one from the join below leave an empty line between the sections.
        parts.append(QStringLiteral("\n예시 텍스트: ") + quoted.join(QStringLiteral(" · ")));
    }
    if (!connections.isEmpty())
        parts.append(QStringLiteral("\n연결 샘플: ") + connections.join(QStringLiteral(", ")));
    // Reached when the scene holds none of the element types counted above, an empty scene
    // included.
    if (parts.isEmpty()) return QStringLiteral("요약 불가");
    return parts.join(u'\n');
}

QStringList linkIds(const QJsonArray& operations, note_content::LinkKind kind) {
    QStringList ids;
    QSet<QString> seen;
    for (const note_content::DocumentLink& link : note_content::findLinks(operations)) {
        if (link.kind != kind) continue;
        const note_content::LinkTarget target = note_content::readLinkPayload(link.payload);
        // Keeps the first mention of each id, in document order. The id is dereferenced only after
        // isLegacy has said no, so the order of these tests matters.
        if (target.isLegacy() || target.id->isEmpty() || seen.contains(*target.id)) continue;
        seen.insert(*target.id);
        ids.append(*target.id);
    }
    return ids;
}

QString linkedBlock(const char* heading, const QList<LinkedItem>& items) {
    // With no items the heading goes too, so the text does not announce an empty section.
    if (items.isEmpty()) return {};
    QString block = QStringLiteral("\n") + QString::fromUtf8(heading) + QStringLiteral("\n---\n");
    for (const LinkedItem& item : items)
        block += QStringLiteral("- ") + item.title + QStringLiteral(": ") + item.text + u'\n';
    block += QStringLiteral("---\n");
    return block;
}

}  // namespace

QString contextId(const std::optional<QString>& noteId, const std::optional<QString>& pdfId) {
    // The note wins when both ids are given: note 42 and PDF 7 give "note:42". contextTypeOf must
    // keep the same order, or id and type would disagree.
    if (present(noteId)) return QStringLiteral("note:") + *noteId;
    if (present(pdfId)) return QStringLiteral("pdf:") + *pdfId;
    return QStringLiteral("none");
}

ContextType contextTypeOf(const std::optional<QString>& noteId, const std::optional<QString>& pdfId) {
    if (present(noteId)) return ContextType::note;
    if (present(pdfId)) return ContextType::pdf;
    return ContextType::none;
}

QString generalContextText() {
    return lines({
        "🌟 **General Assistant Mode**",
        "",
        "Hello! I'm your versatile AI assistant ready to help with a wide range of tasks.",
        "",
        "**Instructions:**",
        "🤝 **Engage**: Respond with clarity and enthusiasm.",
        "🛠️ **Support**: Answer questions, brainstorm ideas, and explain concepts.",
        "🔄 **Be Flexible**: Adapt from casual conversation to complex problem solving.",
        "😊 **Stay Friendly**: Keep a warm, approachable tone.",
        "🎨 **Use Emojis**: Keep the conversation lively and engaging.",
        "💬 **Be Natural**: Be conversational, not overly formal.",
        "✨ **Stay Positive**: Keep an optimistic, helpful attitude.",
        "📝 **Use Markdown**: Always format with proper Markdown: headers, bold, italic, lists and code "
        "blocks.",
        "",
        "How can I help you today? 🌈 Feel free to ask me anything!",
    });
}

QString pdfContextText(const QString& fileName) {
    // Neighbouring literals without a comma between them form one row, so a comma added or lost
    // below changes the line breaks.
    return lines({"📚 **PDF Assistant Mode**", ""}) +
           QStringLiteral("You are an AI assistant helping with a PDF document titled \"") + fileName +
           QStringLiteral("\".\n") +
           lines({
               "",
               "**Document Information:**",
               "This PDF is stored in a vector database. Relevant content will be retrieved automatically "
               "via "
               "vector search when you ask questions.",
               "",
               "**Instructions:**",
               "❓ **Answer Questions**: Give accurate, concise answers from the PDF.",
               "📋 **Summarize**: Summarize sections or the whole document.",
               "💭 **Explain**: Explain the concepts and terms of the PDF.",
               "🔎 **Locate Information**: Find details in the document.",
               "🎯 **Stay Relevant**: Tie every answer to the PDF and the question.",
               "✨ **Use Emojis**: Keep the conversation lively and engaging.",
               "💬 **Be Natural**: Be conversational, not overly formal.",
               "📝 **Use Markdown**: Always format with proper Markdown.",
               "",
               "Ready to dive in! 🚀 What would you like to know about this document?",
           });
}

QString noteContextText(const QString& title, const QString& plainText, const QList<LinkedItem>& notes,
                        const QList<LinkedItem>& diagrams) {
    // plainText is the parameter here and hides the function of the same name. The linked blocks
    // bring their own breaks and rules and vanish when their lists are empty.
    return lines({"📝 **Note Assistant Mode**", ""}) +
           QStringLiteral("You are an AI assistant helping with a note titled \"") + title +
           QStringLiteral("\".\n") + lines({"", "**Current Note Content:**", "---"}) + plainText +
           QStringLiteral("\n---\n") + linkedBlock("**Linked Notes:**", notes) + u'\n' +
           linkedBlock("**Linked Diagrams:**", diagrams) + QStringLiteral("\n\n**Instructions:**\n") +
           lines({
               "✨ **Understand**: Analyse the note's content and context.",
               "🔍 **Assist**: Give insights, improvements and answers about the note.",
               "💡 **Enhance**: Suggest rephrasing and added structure.",
               "🎯 **Stay Focused**: Stay with the note and the question.",
               "😊 **Be Friendly**: Keep a warm, approachable tone.",
               "🎨 **Use Emojis**: Keep the conversation lively and engaging.",
               "📝 **Use Markdown**: Always format with proper Markdown.",
               "",
               "Ready to help! 📚 How can I assist you with this note?",
           });
}

std::optional<QString> plainText(const QJsonArray& operations) {
    QString text;
    for (const QJsonValue& operation : operations) {
        // One operation that is not a map voids the whole text, which lets callers tell a
        // malformed note from an empty one.
        if (!operation.isObject()) return std::nullopt;
        const QJsonValue insert = operation.toObject().value(QLatin1String("insert"));
        // Inserts that are not strings, such as embedded objects, add nothing.
        if (insert.isString()) text += insert.toString();
    }
    // Runs of line breaks become one space.
    QString joined;
    joined.reserve(text.size());
    // The state runs over the joined text, so breaks split between operations still make one run:
    // "a\n" and "\nb" give "a b". Spaces beside a break are kept.
    bool inBreaks = false;
    for (const QChar c : text) {
        if (c == u'\n') {
            if (!inBreaks) joined += u' ';
            inBreaks = true;
        } else {
            joined += c;
            inBreaks = false;
        }
    }
    return joined.trimmed();
}

QString plainTextOrEmpty(const QJsonArray& operations) {
    // Malformed and empty notes look the same from here on; use plainText where the difference
    // matters.
    return plainText(operations).value_or(QString());
}

QStringList noteLinkIds(const QJsonArray& operations) {
    return linkIds(operations, note_content::LinkKind::Note);
}

QStringList canvasLinkIds(const QJsonArray& operations) {
    return linkIds(operations, note_content::LinkKind::Canvas);
}

QString inferShapeLabel(const QJsonObject& shape, const QList<QJsonObject>& texts) {
    // Indexes all the texts for a single shape. For several shapes shapeLabels shares one index.
    return ShapeLabeller(texts).label(shape);
}

QStringList shapeLabels(const QList<QJsonObject>& shapes, const QList<QJsonObject>& texts) {
    QStringList labels;
    // Returns before the texts are indexed, as there is nothing to label.
    if (shapes.isEmpty()) return labels;
    const ShapeLabeller labeller(texts);
    for (const QJsonObject& shape : shapes) labels.append(labeller.label(shape));
    return labels;
}

qint64 textsComparedForLabels() {
    return textsCompared;
}

// Picks labels by the same rules as shapeLabels but compares every shape that has no bound text
// with the texts one by one. It bypasses Best, so these comparisons do not show up in
// textsComparedForLabels.
QStringList shapeLabelsByPairs(const QList<QJsonObject>& shapes, const QList<QJsonObject>& texts) {
    QStringList labels;
    for (const QJsonObject& shape : shapes) {
        if (auto label = boundText(shape, texts)) {
            labels.append(*label);
            continue;
        }
        const double x = number(shape, "x"), y = number(shape, "y");
        const double width = number(shape, "width"), height = number(shape, "height");
        const Centre centre{x + width / 2, y + height / 2};
        std::optional<QString> found;
        for (bool inside : {true, false}) {
            double bestDistance = std::numeric_limits<double>::infinity();
            for (const QJsonObject& text : texts) {
                const QString label = trimmedText(text);
                if (label.isEmpty()) continue;
                // A malformed text with content throws here, once a shape without a bound text
                // comes to it.
                const Centre c = centreOf(text);
                if (inside && !(c.x >= x && c.x <= x + width && c.y >= y && c.y <= y + height)) continue;
                const double dx = c.x - centre.x, dy = c.y - centre.y;
                const double d = dx * dx + dy * dy;
                // The first candidate is taken whatever its distance, even an infinite one, and
                // the strict comparison keeps the earlier text on a tie.
                if (!found || d < bestDistance) {
                    found = label;
                    bestDistance = d;
                }
            }
            // The second pass, over texts anywhere, runs only if the first found none inside.
            if (found) break;
        }
        labels.append(found ? *found : fallbackLabel(shape));
    }
    return labels;
}

QString summarizeScene(const std::optional<QJsonObject>& scene) {
    if (!scene) return QStringLiteral("내용 없음");
    // A standard exception becomes part of the returned text, so a caller that puts the summary
    // into a larger text still gets a string for a broken drawing.
    try {
        return summarizeElements(*scene);
    } catch (const std::exception& error) {
        return QStringLiteral("요약 중 오류: ") + QString::fromUtf8(error.what());
    }
}

QString summarizeExcalidraw(const CanvasModel& canvas) {
    return summarizeScene(canvas.getExcalidrawContent());
}

QList<Pair> carriedOver(const norv::llm::ChatMessages& history) {
    qsizetype first = 0;
    // The marker is looked for in the second message only, and a match drops the first two
    // together as one opening exchange. The size test comes first because it guards history[1].
    if (history.size() >= 2 &&
        (history[1].content.contains(kNoteTextMarker) || history[1].content.contains(kPdfTextMarker)))
        first = 2;
    QList<Pair> pairs;
    // Messages are taken two by two, and a last one without a partner is dropped: seven messages
    // with an opening give the pairs 2-3 and 4-5, and message 6 is left out.
    for (qsizetype i = first; i + 1 < history.size(); i += 2)
        pairs.append({history[i].content, history[i + 1].content});
    return pairs;
}

}  // namespace app::note_chat
