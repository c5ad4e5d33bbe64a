/*
 * Turns a rich-text document into Markdown text in two passes. The first takes the document line
 * by line, picks a block kind from the line's attributes, writes its runs through an inline writer
 * that tracks open marks, and stores the outcome without its block prefix. The second walks the
 * stored lines, adds prefixes and list numbers, fences neighbouring code lines together and
 * separates blocks of different kinds. It has to come second because a fence's length and a
 * separator depend on neighbouring lines. A delta is first made into a document and then takes the
 * same path.
 */
#include "platform/richtext/delta_markdown.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace norv::richtext {

namespace {

const QString kHr = QStringLiteral("hr");
const QString kImage = QStringLiteral("image");
const QString kNoteLink = QStringLiteral("noteLink");
const QString kCanvasLink = QStringLiteral("canvasLink");
const QString kPdfLink = QStringLiteral("pdfLink");

// Decides whether a formatting attribute counts as set. A missing or null value, false, 0 and ""
// do not; a non-empty string does whatever it says, even "false", and so does an empty array or
// object.
bool isTruthy(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return value.toDouble() != 0;
        case QJsonValue::String:
            return !value.toString().isEmpty();
        case QJsonValue::Array:
        case QJsonValue::Object:
            return true;
        default:
            return false;
    }
}

// Stored numbers sometimes arrive as text ("2"); anything else, and a number no int holds, counts as
// absent.
int toInt(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bounds are exclusive and one beyond the int range because the cast drops the
        // fraction: 2147483647.5 still becomes 2147483647. Casting a number outside them would be
        // undefined behaviour, and NaN fails both comparisons, so it gives 0 too.
        const bool fits = number > double(std::numeric_limits<int>::min()) - 1 &&
                          number < double(std::numeric_limits<int>::max()) + 1;
        return fits ? static_cast<int>(number) : 0;
    }
    if (value.isString()) return value.toString().trimmed().toInt();
    return 0;
}

// Strings come back bare, without JSON quotes; objects and arrays become compact JSON. Null and
// undefined give an empty string.
QString jsonText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QJsonValue(value.toDouble()).toVariant().toString();
    return {};
}

// Title of a note or canvas link: a JSON object's "title", else the whole payload (legacy links).
QString linkTitle(const QJsonValue& payload) {
    QJsonObject object;
    bool isObject = false;
    if (payload.isString()) {
        // The payload may be an object serialised into a string. Text that does not parse to an
        // object, such as a plain title, leaves isObject false and is returned whole at the end.
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(payload.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && parsed.isObject()) {
            object = parsed.object();
            isObject = true;
        }
    } else if (payload.isObject()) {
        object = payload.toObject();
        isObject = true;
    }
    if (isObject) {
        const QJsonValue id = object.value(QStringLiteral("id"));
        // An id of another type, such as a number, means the object is not taken for a link
        // payload, so its full JSON is written instead of its title. A missing or null id is
        // accepted.
        const bool validId = id.isString() || id.isNull() || id.isUndefined();
        if (validId) {
            const QJsonValue title = object.value(QStringLiteral("title"));
            // An accepted object without a string title gives an empty text; it does not fall back
            // to the JSON.
            return title.isString() ? title.toString() : QString();
        }
    }
    return jsonText(payload);
}

// Markdown link targets may not hold blanks or unbalanced parentheses unless angle-bracketed.
QString linkTarget(const QString& url) {
    const bool needsBrackets = std::any_of(url.begin(), url.end(), [](QChar c) {
        return c.isSpace() || c == u'(' || c == u')' || c == u'<' || c == u'>';
    });
    if (!needsBrackets) return url;
    // Angle brackets would end the bracketed form early, so they are percent-encoded first: "a
    // (b>.png" becomes "<a (b%3E.png>".
    QString escaped = url;
    escaped.replace(u'<', QStringLiteral("%3C")).replace(u'>', QStringLiteral("%3E"));
    return u'<' + escaped + u'>';
}

// An empty result means the embed leaves no trace in its line: addLine skips it, so an image
// without a source does not count as content.
QString embedText(const Embed& embed) {
    if (embed.type == kImage) {
        const QString source = embed.data.isString() ? embed.data.toString() : QString();
        return source.isEmpty() ? QString() : QStringLiteral("![](%1)").arg(linkTarget(source));
    }
    if (embed.type == kNoteLink || embed.type == kCanvasLink) return linkTitle(embed.data);
    if (embed.type == kHr) return QStringLiteral("---");
    return embed.data.isString() ? embed.data.toString() : QString();
}

// The inline marks Markdown can say, in the order they nest (outermost first).
enum class Mark { Link, Bold, Italic, Strike };
constexpr Mark kMarkOrder[] = {Mark::Link, Mark::Bold, Mark::Italic, Mark::Strike};

// Equality includes the URL, so neighbouring links to different targets are not taken for one link
// that stays open.
struct OpenMark {
    Mark mark;
    QString url;  // for links
    bool operator==(const OpenMark&) const = default;
};

// Lists the marks in nesting order, which InlineWriter::add relies on to open new ones outermost
// first.
std::vector<OpenMark> marksOf(const Attributes& attributes) {
    std::vector<OpenMark> marks;
    for (Mark mark : kMarkOrder) {
        switch (mark) {
            case Mark::Link: {
                const QString url = attributes.value(keys::link).toString();
                if (!url.isEmpty()) marks.push_back({mark, url});
                break;
            }
            case Mark::Bold:
                if (isTruthy(attributes.value(keys::bold))) marks.push_back({mark, {}});
                break;
            case Mark::Italic:
                if (isTruthy(attributes.value(keys::italic))) marks.push_back({mark, {}});
                break;
            case Mark::Strike:
                if (isTruthy(attributes.value(keys::strike))) marks.push_back({mark, {}});
                break;
        }
    }
    return marks;
}

QString opener(const OpenMark& mark) {
    switch (mark.mark) {
        case Mark::Link:
            return QStringLiteral("[");
        case Mark::Bold:
            return QStringLiteral("**");
        case Mark::Italic:
            return QStringLiteral("*");
        case Mark::Strike:
            return QStringLiteral("~~");
    }
    return {};
}

// Emphasis closes with the same marker that opened it; a link carries its target only here, which
// is why OpenMark has to remember the URL.
QString closer(const OpenMark& mark) {
    if (mark.mark == Mark::Link) return QStringLiteral("](%1)").arg(linkTarget(mark.url));
    return opener(mark);
}

// Writes runs of a line with the fewest markers: marks shared by neighbouring runs stay open, and
// blanks at the edges of a run sit outside the markers that open or close there ("**a** b", never
// "**a **b"), since Markdown does not take emphasis that starts or ends with a blank.
class InlineWriter {
public:
    void add(const QString& text, const Attributes& attributes) {
        if (text.isEmpty()) return;
        qsizetype first = 0;
        qsizetype last = text.size();
        while (first < last && text[first].isSpace()) ++first;
        while (last > first && text[last - 1].isSpace()) --last;
        // Leading blanks wait in pending_ until it is known which marks close before them.
        pending_ += text.left(first);
        // A run of blanks alone neither opens nor closes anything, so bold "a", plain " " and bold
        // "b" come out as "**a b**".
        if (first == last) return;

        const std::vector<OpenMark> wanted = marksOf(attributes);
        // Keep the open marks from the bottom up while they are still wanted; close the rest.
        size_t keep = 0;
        // open_ is a stack, so only an unbroken lower part can stay. With bold and italic open and
        // only italic wanted, bold fails first: both are closed and italic is opened again.
        while (keep < open_.size() && std::find(wanted.begin(), wanted.end(), open_[keep]) != wanted.end())
            ++keep;
        while (open_.size() > keep) {
            out_ += closer(open_.back());
            open_.pop_back();
        }
        // The blanks go out after the closers and before the openers, which keeps them outside
        // both: bold "a " then plain "b" gives "**a**", then " ", then "b".
        out_ += pending_;
        pending_.clear();
        for (const OpenMark& mark : wanted) {
            if (std::find(open_.begin(), open_.end(), mark) != open_.end()) continue;
            out_ += opener(mark);
            open_.push_back(mark);
        }
        out_ += text.mid(first, last - first);
        pending_ += text.mid(last);
    }

    // Closes what is still open, innermost first, and leaves the writer empty, so addLine can use
    // it again for the next piece of the same line.
    QString finish() {
        while (!open_.empty()) {
            out_ += closer(open_.back());
            open_.pop_back();
        }
        out_ += pending_;
        pending_.clear();
        return std::exchange(out_, QString());
    }

private:
    QString out_;
    QString pending_;
    std::vector<OpenMark> open_;
};

// Selects the prefix of a line, and in join() also where blank lines and fences go.
enum class Kind { Blank, Paragraph, Heading, List, Quote, Code, Rule };

// One line of output before its prefix is added. heading is set only for headings, list and indent
// only for list items.
struct OutLine {
    Kind kind = Kind::Paragraph;
    QString text;  // without the block prefix
    int heading = 0;
    QString list;
    int indent = 0;

    static OutLine of(Kind kind, QString text) {
        OutLine line;
        line.kind = kind;
        line.text = std::move(text);
        return line;
    }
};

bool isEmbedOf(const Leaf& leaf, const QString& type) {
    return leaf.isEmbed && leaf.embed.type == type;
}

// Collects lines_ with addLine, then renders them with join. An instance serves one run(), since
// lines_ is not cleared afterwards, and the document must outlive it because only a reference is
// held.
class Writer {
public:
    explicit Writer(const Document& document) : document_(document) {}

    QString run() {
        for (qsizetype i = 0; i < document_.lineCount(); ++i) addLine(document_.line(i));
        return join();
    }

private:
    void addLine(const Line& line) {
        const Attributes& block = line.attributes;
        // Code wins over the other block attributes, and its leaves skip InlineWriter because
        // markers inside a fence would show up as literal text.
        if (isTruthy(block.value(keys::codeBlock))) {
            QString raw;
            for (const Leaf& leaf : line.leaves) raw += leaf.isEmbed ? embedText(leaf.embed) : leaf.text;
            lines_.push_back(OutLine::of(Kind::Code, raw));
            return;
        }

        OutLine shape;
        // Markdown has six heading levels: a header of 9 becomes 6, while a negative or unreadable
        // one becomes 0 and the line is no heading. A heading wins over a list, and a list over a
        // quote.
        const int heading = std::clamp(toInt(block.value(keys::header)), 0, 6);
        const QString list = block.value(keys::list).toString();
        const bool isList = list == list_values::bullet || list == list_values::ordered ||
                            list == list_values::checked || list == list_values::unchecked;
        if (heading > 0) {
            shape.kind = Kind::Heading;
            shape.heading = heading;
        } else if (isList) {
            shape.kind = Kind::List;
            shape.list = list;
            shape.indent = std::clamp(toInt(block.value(keys::indent)), 0, 16);
        } else if (isTruthy(block.value(keys::blockquote))) {
            shape.kind = Kind::Quote;
        }

        // A rule is a line of its own in Markdown: the pieces of text around it become lines of the
        // same kind, and empty pieces next to a rule vanish.
        const bool hasRule = std::any_of(line.leaves.begin(), line.leaves.end(),
                                         [](const Leaf& leaf) { return isEmbedOf(leaf, kHr); });
        InlineWriter writer;
        bool pieceHasContent = false;
        // Ends the current piece and stores it with the line's block shape. finish() runs even
        // when the piece is then dropped, so that no blanks or open marks leak into the next one.
        auto endPiece = [&](bool keepEmpty) {
            QString text = writer.finish();
            if (!pieceHasContent && !keepEmpty) return;
            OutLine out = shape;
            out.text = std::move(text);
            // Only an empty paragraph turns Blank; an empty heading, quote or list item keeps its
            // kind and still gets its prefix.
            if (out.kind == Kind::Paragraph && out.text.isEmpty()) out.kind = Kind::Blank;
            lines_.push_back(std::move(out));
            pieceHasContent = false;
        };
        for (const Leaf& leaf : line.leaves) {
            if (isEmbedOf(leaf, kHr)) {
                endPiece(false);
                lines_.push_back(OutLine::of(Kind::Rule, QStringLiteral("---")));
                continue;
            }
            const QString text = leaf.isEmbed ? embedText(leaf.embed) : leaf.text;
            if (text.isEmpty()) continue;
            writer.add(text, leaf.attributes);
            pieceHasContent = true;
        }
        // Without a rule the line is kept even when empty, so blank lines survive. With one, "a",
        // rule, nothing gives just the two lines "a" and "---".
        endPiece(!hasRule);
    }

    // Must be called once per line and in order, because numbering list items changes ordered_.
    QString prefix(const OutLine& line) {
        switch (line.kind) {
            case Kind::Heading:
                return QString(line.heading, u'#') + u' ';
            case Kind::Quote:
                return QStringLiteral("> ");
            case Kind::List: {
                const QString pad(2 * line.indent, u' ');
                // Erasing the deeper counters makes nested numbering start afresh under each new
                // item: ordered items at indents 0, 1, 1, 0, 1 are numbered 1, 1, 2, 2, 1. A new
                // map entry starts at 0, so its first item gets 1.
                if (line.list == list_values::ordered) {
                    // Numbered per run at one indent; deeper items inside the run do not break it.
                    ordered_.erase(ordered_.upper_bound(line.indent), ordered_.end());
                    return pad + QString::number(++ordered_[line.indent]) + QStringLiteral(". ");
                }
                // An unnumbered item ends the numbering at its own indent as well as deeper ones,
                // hence lower_bound here; shallower runs carry on.
                ordered_.erase(ordered_.lower_bound(line.indent), ordered_.end());
                if (line.list == list_values::checked) return pad + QStringLiteral("- [x] ");
                if (line.list == list_values::unchecked) return pad + QStringLiteral("- [ ] ");
                return pad + QStringLiteral("- ");
            }
            default:
                return {};
        }
    }

    // Looks at the lines from `from` up to but not including `to`. Code holding a run of three
    // back-quotes gets a fence of four; code with none gets the minimum of three.
    static QString fenceFor(const std::vector<OutLine>& lines, size_t from, size_t to) {
        // Longer than any run of back-quotes inside, so the code cannot end its own block.
        qsizetype longest = 0;
        for (size_t i = from; i < to; ++i) {
            qsizetype run = 0;
            for (QChar c : lines[i].text) {
                run = c == u'`' ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return QString(std::max<qsizetype>(3, longest + 1), u'`');
    }

    QString join() {
        QStringList out;
        const OutLine* previous = nullptr;
        for (size_t i = 0; i < lines_.size();) {
            const OutLine& line = lines_[i];
            // Anything between two list items, a blank line included, restarts numbering at 1.
            if (line.kind != Kind::List) ordered_.clear();
            // Markdown runs neighbouring blocks of different kinds together without a blank line.
            if (previous && previous->kind != Kind::Blank && line.kind != Kind::Blank &&
                previous->kind != line.kind)
                out << QString();
            if (line.kind == Kind::Code) {
                // Neighbouring code lines share one fence; fencing each on its own would split the
                // code into separate blocks.
                size_t end = i;
                while (end < lines_.size() && lines_[end].kind == Kind::Code) ++end;
                const QString fence = fenceFor(lines_, i, end);
                out << fence;
                for (size_t k = i; k < end; ++k) out << lines_[k].text;
                out << fence;
                // The block's last line stands for the whole block when the next line is checked
                // for a separator. Pointers into lines_ stay valid because join() does not change
                // the vector.
                previous = &lines_[end - 1];
                i = end;
                continue;
            }
            out << prefix(line) + line.text;
            previous = &line;
            ++i;
        }
        return out.join(u'\n');
    }

    const Document& document_;
    std::vector<OutLine> lines_;
    std::map<int, int> ordered_;  // indent → last number written at that indent
};

}  // namespace

QString DeltaToMarkdown::convert(const Document& document) const {
    return Writer(document).run();
}

// The temporary document lives until the inner call has returned its string, so the reference the
// Writer holds stays valid throughout.
QString DeltaToMarkdown::convert(const Delta& delta) const {
    return convert(Document(delta));
}

}  // namespace norv::richtext
