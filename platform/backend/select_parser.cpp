/*
 * Parses a select list into a tree of items and writes such a tree back as text. Whitespace
 * outside quotes is removed first, then a recursive descent parser walks the rest with a single
 * position that its methods share and advance. Embedded resources hold their own lists, so
 * parsing, writing and comparing all recurse through the children. The first error throws a
 * BackendError with status 400, and no partial result is returned.
 */
#include "platform/backend/select_parser.h"

#include "platform/backend/backend_error.h"
#include "platform/backend/query.h"

namespace norv::backend {

namespace {

const QStringList kAggregates = {QStringLiteral("count"), QStringLiteral("sum"), QStringLiteral("avg"),
                                 QStringLiteral("min"), QStringLiteral("max")};

QString stripWhitespace(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes a backslash is copied together with the character after it, so an escaped
        // quote does not end the quoted name and the spaces after it survive.
        if (quoted && c == u'\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c == u'"') quoted = !quoted;
        if (!quoted && c.isSpace()) continue;
        out += c;
    }
    return out;
}

// The parser and quoteNameIfNeeded share this test, so a name written without quotes can be read
// back without them. Letters and digits of any script count.
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

class SelectParser {
public:
    SelectParser(const QString& original, QString text) : original_(original), text_(std::move(text)) {}

    QList<SelectItem> parseAll() {
        // An empty select list is valid and gives no items, whereas an empty entry between commas
        // is an error.
        if (text_.isEmpty()) return {};
        QList<SelectItem> items = parseList();
        // parseList stops at the first character it cannot use. At the top level that must be the
        // end, so the stray bracket in `a)` is reported here.
        if (pos_ < text_.size()) fail(QStringLiteral("\",\" or end of input"));
        return items;
    }

private:
    // Each comma must be followed by an item, so `a,` and `a,,b` fail in parseName.
    QList<SelectItem> parseList() {
        QList<SelectItem> items;
        items.append(parseItem());
        while (peek() == u',') {
            ++pos_;
            items.append(parseItem());
        }
        return items;
    }

    SelectItem parseItem() {
        SelectItem item;
        // A star returns at once and takes no alias or cast; in `*::text` the colons are left over
        // and parseAll rejects them.
        if (peek() == u'*') {
            ++pos_;
            item.kind = SelectItem::Kind::Star;
            return item;
        }
        if (text_.mid(pos_, 3) == QStringLiteral("...")) {
            pos_ += 3;
            item.spread = true;
        }
        QString first = parseName();
        // One colon ends an alias and two begin a cast: `n:id` is column id under the name n,
        // while `id::text` is column id cast to text. The second character must therefore be
        // looked at before the first is consumed.
        if (!item.spread && peek() == u':' && peek(1) != u':') {
            ++pos_;
            item.alias = first;
            first = parseName();
        }
        item.name = first;
        if (peek() == u'!' || peek() == u'(') {
            // A bare `count()` counts rows and belongs to no column. Its name is cleared because
            // itemToString tells it from `price.sum()` by the empty name. Something like
            // `count(id)` goes on to parseResource as a resource called count.
            if (first == QStringLiteral("count") && peek() == u'(' && peek(1) == u')' && !item.spread) {
                pos_ += 2;
                item.kind = SelectItem::Kind::Aggregate;
                item.aggregate = first;
                item.name.clear();
                parseCast(item);
                return item;
            }
            parseResource(item);
            return item;
        }
        // Spreading applies to resources alone, so `...title` without a bracket or modifier after
        // it is refused.
        if (item.spread) fail(QStringLiteral("\"(\" after a spread resource name"));
        item.kind = SelectItem::Kind::Column;
        item.path.column = first;
        parsePathSteps(item.path);
        // In `price.sum()` the path keeps price and the aggregate becomes sum. The dot is looked
        // for after the JSON steps, so a value inside a document can be aggregated as well.
        if (peek() == u'.') {
            ++pos_;
            const QString function = parseName();
            if (!kAggregates.contains(function) || peek() != u'(' || peek(1) != u')')
                fail(QStringLiteral("an aggregate function (count, sum, avg, min, max) followed by \"()\""));
            pos_ += 2;
            item.kind = SelectItem::Kind::Aggregate;
            item.aggregate = function;
        }
        // A cast comes last and applies to the aggregate when there is one, as in
        // `price.sum()::text`.
        parseCast(item);
        return item;
    }

    // Modifiers may come in either order: `users!author_fkey!inner(name)` sets the hint to
    // author_fkey and asks for an inner join. There is room for one hint, so a second unknown
    // modifier fails.
    void parseResource(SelectItem& item) {
        item.kind = SelectItem::Kind::Resource;
        while (peek() == u'!') {
            ++pos_;
            const QString modifier = parseName();
            if (modifier == QStringLiteral("left"))
                item.leftJoin = true;
            else if (modifier == QStringLiteral("inner"))
                item.innerJoin = true;
            else if (item.hint.isEmpty())
                item.hint = modifier;
            else
                fail(QStringLiteral("\"left\" or \"inner\""));
        }
        if (item.leftJoin && item.innerJoin) fail(QStringLiteral("only one of \"left\" and \"inner\""));
        // The depth is checked before parseList recurses, so nested text cannot exhaust the stack:
        // 32 open resources pass and the 33rd throws.
        if (++depth_ > kMaxQueryNesting)
            fail(QStringLiteral("resources embedded at most %1 levels deep").arg(kMaxQueryNesting));
        expect(u'(');
        // Empty brackets are accepted and leave the resource without children.
        if (peek() != u')') {
            // The legacy `rel(count)` form: a lone `count` child counts the related rows.
            if (text_.mid(pos_, 6) == QStringLiteral("count)")) {
                // Steps over `count` alone and leaves the bracket for expect below.
                pos_ += 5;
                SelectItem count;
                count.kind = SelectItem::Kind::Aggregate;
                count.aggregate = QStringLiteral("count");
                item.children.append(count);
            } else {
                item.children = parseList();
            }
        }
        expect(u')');
        --depth_;
    }

    void parsePathSteps(JsonPath& path) {
        while (peek() == u'-' && peek(1) == u'>') {
            pos_ += 2;
            const bool asText = peek() == u'>';
            if (asText) ++pos_;
            // A minus is not a name character, so it is taken separately and joined to the key
            // again: `tags->-1` gives the key `-1` with index -1. After a minus the key must be an
            // integer, so `tags->-a` fails.
            const bool negative = peek() == u'-';
            if (negative) ++pos_;
            const JsonPath::Step step =
                JsonPath::Step::fromKey((negative ? QStringLiteral("-") : QString()) + parseName(), asText);
            if (negative && !step.isIndex) fail(QStringLiteral("a digit after \"-\""));
            path.steps.append(step);
        }
    }

    void parseCast(SelectItem& item) {
        if (peek() == u':' && peek(1) == u':') {
            pos_ += 2;
            item.cast = parseName();
        }
    }

    QString parseName() {
        if (peek() == u'"') return parseQuoted();
        const qsizetype start = pos_;
        while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
        if (pos_ == start) fail(QStringLiteral("a name"));
        return text_.mid(start, pos_ - start);
    }

    // A name in double quotes; an empty one names nothing and could not be written back.
    QString parseQuoted() {
        // The start is kept so that the error for `""` points at the opening quote and not past
        // the closing one.
        const qsizetype start = pos_;
        ++pos_;
        QString out;
        while (pos_ < text_.size() && text_[pos_] != u'"') {
            // The backslash is dropped and the next character taken literally, so `"a\"b"` names
            // `a"b`.
            if (text_[pos_] == u'\\' && pos_ + 1 < text_.size()) ++pos_;
            out += text_[pos_++];
        }
        if (pos_ >= text_.size()) fail(QStringLiteral("a closing \"\\\"\""));
        ++pos_;
        if (out.isEmpty()) {
            pos_ = start;
            fail(QStringLiteral("a name"));
        }
        return out;
    }

    void expect(QChar c) {
        if (peek() != c) fail(QStringLiteral("\"%1\"").arg(c));
        ++pos_;
    }

    // Past the end this gives a null character, which equals none of the characters the parser
    // looks for, so callers need no bounds check of their own.
    QChar peek(qsizetype ahead = 0) const {
        const qsizetype at = pos_ + ahead;
        return at < text_.size() ? text_[at] : QChar();
    }

    // Reports the character at pos_ and its position counted from 1, so pos_ must stand at the
    // place to be blamed when this is called.
    [[noreturn]] void fail(const QString& expecting) const {
        const QString unexpected = pos_ < text_.size() ? QStringLiteral("unexpected \"%1\"").arg(text_[pos_])
                                                       : QStringLiteral("unexpected end of input");
        throw BackendError(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)")
                               .arg(original_)
                               .arg(pos_ + 1),
                           QStringLiteral("PGRST100"), unexpected + QStringLiteral(" expecting ") + expecting,
                           {}, 400);
    }

    // Held by reference for error messages, so the caller's string must outlive the parser;
    // parseSelect creates and uses it within one expression.
    const QString& original_;
    QString text_;
    qsizetype pos_ = 0;
    int depth_ = 0;
};

QString quoteNameIfNeeded(const QString& name) {
    for (QChar c : name) {
        if (!isNameChar(c)) {
            QString escaped = name;
            // Backslashes are doubled before quotes are escaped; the other way round, the
            // backslashes added for the quotes would be doubled too.
            escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            return u'"' + escaped + u'"';
        }
    }
    return name;
}

QString pathToString(const JsonPath& path) {
    QString out = quoteNameIfNeeded(path.column);
    // Integer keys are written bare, so `-1` stays `->-1` although the minus is not a name
    // character.
    for (const JsonPath::Step& step : path.steps)
        out += (step.asText ? QStringLiteral("->>") : QStringLiteral("->")) +
               (step.isIndex ? step.key : quoteNameIfNeeded(step.key));
    return out;
}

QString itemToString(const SelectItem& item) {
    QString out;
    if (!item.alias.isEmpty()) out += quoteNameIfNeeded(item.alias) + u':';
    switch (item.kind) {
        case SelectItem::Kind::Star:
            return QStringLiteral("*");
        case SelectItem::Kind::Column:
            out += pathToString(item.path);
            break;
        case SelectItem::Kind::Aggregate:
            // An empty name marks the bare `count()`; otherwise the column path goes before the
            // function.
            out += item.name.isEmpty()
                       ? item.aggregate + QStringLiteral("()")
                       : pathToString(item.path) + u'.' + item.aggregate + QStringLiteral("()");
            break;
        case SelectItem::Kind::Resource:
            if (item.spread) out += QStringLiteral("...");
            out += quoteNameIfNeeded(item.name);
            if (!item.hint.isEmpty()) out += u'!' + quoteNameIfNeeded(item.hint);
            if (item.leftJoin) out += QStringLiteral("!left");
            if (item.innerJoin) out += QStringLiteral("!inner");
            // A lone count child without alias or cast is written in the short form, so
            // `note_likes(count)` comes back as it was read. With an alias or cast it needs the
            // full list form, which can carry them.
            if (item.children.size() == 1 && item.children.first().kind == SelectItem::Kind::Aggregate &&
                item.children.first().name.isEmpty() && item.children.first().alias.isEmpty() &&
                item.children.first().cast.isEmpty())
                out += QStringLiteral("(count)");
            else
                out += u'(' + selectToString(item.children) + u')';
            // Returns before the cast is added, since parseResource does not read one.
            return out;
    }
    if (!item.cast.isEmpty()) out += QStringLiteral("::") + quoteNameIfNeeded(item.cast);
    return out;
}

}  // namespace

// The alias wins; without one, `price.sum()` appears as `sum` and a column under its path's last
// key that is not an index.
QString SelectItem::outputName() const {
    if (!alias.isEmpty()) return alias;
    switch (kind) {
        case Kind::Column:
            return path.outputName();
        case Kind::Aggregate:
            return aggregate;
        default:
            return name;
    }
}

bool SelectItem::operator==(const SelectItem& other) const {
    // The sizes must match before the loop indexes both lists. Children are compared in order, so
    // the same columns in another order make a different item.
    if (children.size() != other.children.size()) return false;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (!(children[i] == other.children[i])) return false;
    }
    return kind == other.kind && name == other.name && alias == other.alias && path == other.path &&
           cast == other.cast && hint == other.hint && leftJoin == other.leftJoin &&
           innerJoin == other.innerJoin && spread == other.spread && aggregate == other.aggregate;
}

// The parser does not skip whitespace itself, so it must get the stripped text; the original goes
// along for error messages.
QList<SelectItem> parseSelect(const QString& text) {
    return SelectParser(text, stripWhitespace(text)).parseAll();
}

// Calls itemToString, which calls back here for a resource's children. The result has no spaces
// after commas, so `a, b` comes back as `a,b`.
QString selectToString(const QList<SelectItem>& items) {
    QStringList parts;
    for (const SelectItem& item : items) parts.append(itemToString(item));
    return parts.join(u',');
}

}  // namespace norv::backend
