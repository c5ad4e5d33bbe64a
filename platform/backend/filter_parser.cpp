/*
 * Converts filter text to FilterNode trees and back. The parse functions run a FilterParser over
 * one string: its methods call one another recursively and share the cursor pos_, which moves past
 * what has been read and also supplies the position in errors. Once a tree or a lone element is
 * read, requireEnd must run, or leftover text would be dropped silently. In the other direction
 * toFilterParam writes one query-string parameter and toFilterText one element of a tree; groups
 * recurse through groupBody, which joins the text of their children.
 */
#include "platform/backend/filter_parser.h"

#include <QSet>

#include "platform/backend/backend_error.h"

namespace norv::backend {

namespace {

// parseElement also uses this set to find where a dotted column path stops, so a word added here
// can no longer be a later segment of such a path: in `a.in.eq.1` the operator is `in`, and the
// parse then fails for want of a parenthesis.
const QSet<QString>& knownOperators() {
    static const QSet<QString> ops = {
        QStringLiteral("eq"),     QStringLiteral("neq"),   QStringLiteral("gt"),
        QStringLiteral("gte"),    QStringLiteral("lt"),    QStringLiteral("lte"),
        QStringLiteral("like"),   QStringLiteral("ilike"), QStringLiteral("match"),
        QStringLiteral("imatch"), QStringLiteral("is"),    QStringLiteral("isdistinct"),
        QStringLiteral("in"),     QStringLiteral("cs"),    QStringLiteral("cd"),
        QStringLiteral("ov"),     QStringLiteral("sl"),    QStringLiteral("sr"),
        QStringLiteral("nxr"),    QStringLiteral("nxl"),   QStringLiteral("adj"),
        QStringLiteral("fts"),    QStringLiteral("plfts"), QStringLiteral("phfts"),
        QStringLiteral("wfts")};
    return ops;
}

// Entries must be lower case, because checkIsValue lowers the operand before looking it up.
const QSet<QString>& isValues() {
    static const QSet<QString> values = {QStringLiteral("null"), QStringLiteral("not_null"),
                                         QStringLiteral("true"), QStringLiteral("false"),
                                         QStringLiteral("unknown")};
    return values;
}

// Operators that take a quantifier, `like(any)`, and the text searches that take a configuration,
// `fts(english)`; no other operator has a modifier.
const QSet<QString>& quantifiedOperators() {
    // For an operator in neither this set nor the text searches, parseOperator leaves a following
    // parenthesis unread, and the caller's check for a dot rejects it: `neq(any).1` fails.
    static const QSet<QString> ops = {
        QStringLiteral("eq"),    QStringLiteral("gt"),    QStringLiteral("gte"),
        QStringLiteral("lt"),    QStringLiteral("lte"),   QStringLiteral("like"),
        QStringLiteral("ilike"), QStringLiteral("match"), QStringLiteral("imatch")};
    return ops;
}

const QSet<QString>& textSearchOperators() {
    static const QSet<QString> ops = {QStringLiteral("fts"), QStringLiteral("plfts"), QStringLiteral("phfts"),
                                      QStringLiteral("wfts")};
    return ops;
}

// The operator name without a modifier: "like(any)" -> "like".
QString baseOperator(const QString& op) {
    const qsizetype paren = op.indexOf(u'(');
    return paren < 0 ? op : op.left(paren);
}

// Reads the grammar from one string; `what` names it in error messages ("filter", "logic tree").
class FilterParser {
public:
    FilterParser(QString text, QString what) : text_(std::move(text)), what_(std::move(what)) {}

    // `[not.]op[(modifier)].value` of a plain parameter; the value is verbatim except for in-lists.
    FilterNode parsePlain(const QString& column) {
        FilterNode node;
        node.column = column;
        parseOperator(node);
        expect(u'.');
        // A plain equality test is enough, since `in` takes no modifier and so node.op can't carry
        // one here.
        if (node.op == QStringLiteral("in")) {
            node.values = parseInList();
            requireEnd();
        } else {
            // Commas, quotes and parentheses are plain data here: `eq.a,b)` gives the value
            // `a,b)`.
            node.value = text_.mid(pos_);
            // The cursor moves to the end before the check, so a bad operand such as `is.maybe` is
            // reported as an unexpected end of input.
            pos_ = text_.size();
            checkIsValue(node);
        }
        return node;
    }

    // A parenthesised, comma-separated group body; the caller has set the kind.
    void parseGroupBody(FilterNode& group) {
        // Checked before descending, so the recursion between this method and parseElement stays
        // bounded on deeply nested text. The counter drops again after the closing parenthesis, so
        // sibling groups don't add up.
        if (++depth_ > kMaxQueryNesting)
            fail(QStringLiteral("groups nested at most %1 levels deep").arg(kMaxQueryNesting));
        expect(u'(');
        // Spaces are skipped just after the opening parenthesis and after a comma. A space before
        // a comma stays part of an unquoted value: `(a.eq.1 , b.eq.2)` gives a the value `1 ` with
        // its space. An empty group `()` fails, because parseElement needs a column name.
        skipSpaces();
        group.children.append(parseElement());
        while (peek() == u',') {
            ++pos_;
            skipSpaces();
            group.children.append(parseElement());
        }
        expect(u')');
        --depth_;
    }

    // Reads a nested group or a condition, leaving the cursor on whatever follows, so that the
    // caller decides whether a comma, a parenthesis or the end is acceptable.
    FilterNode parseElement() {
        FilterNode node;
        const qsizetype start = pos_;
        // A leading `not.` is taken on trial, as it negates groups alone; a condition carries its
        // negation after the column, as in `a.not.eq.1`.
        if (text_.mid(pos_, 4) == QStringLiteral("not.")) {
            pos_ += 4;
            node.negated = true;
        }
        if (text_.mid(pos_, 4) == QStringLiteral("and(") || text_.mid(pos_, 3) == QStringLiteral("or(")) {
            const bool isAnd = text_[pos_] == u'a';
            node.kind = isAnd ? FilterNode::Kind::And : FilterNode::Kind::Or;
            // Skips the name but not the parenthesis, which parseGroupBody expects to read itself.
            pos_ += isAnd ? 3 : 2;
            parseGroupBody(node);
            return node;
        }
        // No group followed, so the trial `not.` is undone and the word is read as a column:
        // `not.eq.1` compares a column named `not`.
        pos_ = start;
        node.negated = false;
        node.column = parseColumn();
        // Further dotted names before the operator address a column of an embedded resource.
        for (;;) {
            expect(u'.');
            // For `lists.title.eq.x`, parseColumn yields `lists`, `title` is no operator and is
            // appended, and `eq` ends the loop with the column `lists.title`.
            const qsizetype segmentStart = pos_;
            const QString segment = readWord();
            if (segment == QStringLiteral("not") || knownOperators().contains(segment)) {
                // Steps back so that parseOperator can read the `not.` or the operator itself.
                pos_ = segmentStart;
                break;
            }
            if (segment.isEmpty()) fail(QStringLiteral("an operator"));
            node.column += u'.' + segment;
        }
        parseOperator(node);
        expect(u'.');
        if (node.op == QStringLiteral("in")) {
            // No requireEnd as in parsePlain: inside a group a comma or closing parenthesis comes
            // next.
            node.values = parseInList();
        } else {
            node.value = parseListValue();
            checkIsValue(node);
        }
        return node;
    }

    // Rejects text after a complete parse: `(a.eq.1)x` fails at column 9.
    void requireEnd() {
        if (pos_ < text_.size()) fail(QStringLiteral("end of input"));
    }

    // Past the end this gives a null QChar, which equals none of the characters the parser tests
    // for, so callers can compare without a bounds check.
    QChar peek(qsizetype ahead = 0) const {
        const qsizetype at = pos_ + ahead;
        return at < text_.size() ? text_[at] : QChar();
    }

private:
    void parseOperator(FilterNode& node) {
        if (text_.mid(pos_, 4) == QStringLiteral("not.")) {
            pos_ += 4;
            node.negated = true;
        }
        const QString op = readWord();
        if (!knownOperators().contains(op)) fail(QStringLiteral("an operator (eq, neq, gt, in, is, ...)"));
        node.op = op;
        const bool quantified = quantifiedOperators().contains(op);
        // Returning here is not yet acceptance of what follows; the caller still expects a dot.
        if (peek() != u'(' || !(quantified || textSearchOperators().contains(op))) return;
        ++pos_;
        const QString modifier = readWord();
        if (quantified ? modifier != QStringLiteral("any") && modifier != QStringLiteral("all")
                       : modifier.isEmpty())
            fail(quantified ? QStringLiteral("\"any\" or \"all\"")
                            : QStringLiteral("a text search configuration"));
        expect(u')');
        // The modifier stays in the stored operator, `like(any)`, which is why later code compares
        // through baseOperator.
        node.op += u'(' + modifier + u')';
    }

    // Other operators pass untouched; for `is` the operand is stored in lower case, so `is.NULL`
    // becomes `null`.
    void checkIsValue(FilterNode& node) {
        if (baseOperator(node.op) != QStringLiteral("is")) return;
        const QString lowered = node.value.toLower();
        if (!isValues().contains(lowered)) fail(QStringLiteral("null, not_null, true, false or unknown"));
        node.value = lowered;
    }

    QString parseColumn() {
        if (peek() == u'"') {
            const qsizetype start = pos_;
            QString name = parseQuoted();
            if (name.isEmpty()) {
                // Back to the opening quote, so that the error points at the empty name and not
                // behind it.
                pos_ = start;
                fail(QStringLiteral("a column name"));
            }
            return name;
        }
        // Looser than readWord: a first name such as `my-col` is accepted, because reading stops
        // just at the characters that have a meaning in the grammar.
        const qsizetype start = pos_;
        while (pos_ < text_.size() && text_[pos_] != u'.' && text_[pos_] != u',' && text_[pos_] != u'(' &&
               text_[pos_] != u')' && text_[pos_] != u'"')
            ++pos_;
        if (pos_ == start) fail(QStringLiteral("a column name"));
        return text_.mid(start, pos_ - start);
    }

    // May return an empty string without failing; callers must check the result.
    QString readWord() {
        const qsizetype start = pos_;
        while (pos_ < text_.size() && (text_[pos_].isLetterOrNumber() || text_[pos_] == u'_')) ++pos_;
        return text_.mid(start, pos_ - start);
    }

    QStringList parseInList() {
        expect(u'(');
        QStringList values;
        // `()` is a valid list without values. After a comma a value is expected but may be empty,
        // so `(1,)` gives `1` and an empty string. Spaces are kept: `(1, 2)` gives `1` and ` 2`.
        if (peek() == u')') {
            ++pos_;
            return values;
        }
        values.append(parseListValue());
        while (peek() == u',') {
            ++pos_;
            values.append(parseListValue());
        }
        expect(u')');
        return values;
    }

    // A value in a list context: quoted, an array literal `{...}`, or plain text up to `,` or `)`.
    QString parseListValue() {
        if (peek() == u'"') {
            QString value = parseQuoted();
            // The end of the text is allowed too, for a lone element read by parseConditionText.
            if (pos_ < text_.size() && peek() != u',' && peek() != u')')
                fail(QStringLiteral("\",\" or \")\" after a quoted value"));
            return value;
        }
        const qsizetype start = pos_;
        // Commas between braces belong to the value, so `{1,2}` is one operand, braces included.
        if (peek() == u'{') {
            const qsizetype close = text_.indexOf(u'}', pos_);
            if (close < 0) fail(QStringLiteral("\"}\""));
            pos_ = close + 1;
            return text_.mid(start, pos_ - start);
        }
        while (pos_ < text_.size() && text_[pos_] != u',' && text_[pos_] != u')') {
            // A value containing these characters has to be quoted, otherwise the end of the
            // element would be ambiguous.
            if (text_[pos_] == u'(' || text_[pos_] == u'"') fail(QStringLiteral("a quoted value"));
            ++pos_;
        }
        return text_.mid(start, pos_ - start);
    }

    // Undoes quoteFilterValue: a backslash makes the next character literal, so `"a\"b"` reads as
    // `a"b`.
    QString parseQuoted() {
        expect(u'"');
        QString out;
        while (pos_ < text_.size() && text_[pos_] != u'"') {
            if (text_[pos_] == u'\\') {
                // A backslash as the last character leaves the loop, and the check below reports
                // the missing quote.
                if (++pos_ >= text_.size()) break;
            }
            out += text_[pos_++];
        }
        if (pos_ >= text_.size()) fail(QStringLiteral("a closing quote"));
        ++pos_;
        return out;
    }

    void skipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
    }

    void expect(QChar c) {
        if (peek() != c) fail(QStringLiteral("\"%1\"").arg(c));
        ++pos_;
    }

    // Reads pos_ for the character and column it reports, so a caller that wants an earlier place
    // blamed must set the cursor back first.
    [[noreturn]] void fail(const QString& expecting) const {
        const QString unexpected = pos_ < text_.size() ? QStringLiteral("unexpected \"%1\"").arg(text_[pos_])
                                                       : QStringLiteral("unexpected end of input");
        throw BackendError(
            QStringLiteral("\"failed to parse %1 (%2)\" (line 1, column %3)").arg(what_, text_).arg(pos_ + 1),
            QStringLiteral("PGRST100"), unexpected + QStringLiteral(" expecting ") + expecting, {}, 400);
    }

    QString text_;
    QString what_;
    // Index of the next unread character, from 0; errors add 1.
    qsizetype pos_ = 0;
    int depth_ = 0;
};

// A dot alone needs no quotes, since parseElement joins `lists.title` back into one column.
bool needsQuotedColumn(const QString& column) {
    for (QChar c : column) {
        if (c == u',' || c == u'(' || c == u')' || c == u'"' || c == u'\\' || c == u':' || c.isSpace())
            return true;
    }
    return false;
}

// quoteValue is true inside a tree, where a bare comma would end the value, and false for a plain
// parameter, which parsePlain takes verbatim: `eq."a,b"` against `eq.a,b`. In-lists are quoted
// either way, and the operand of `is` stays a bare keyword.
QString operatorAndValue(const FilterNode& node, bool quoteValue) {
    const QString negation = node.negated ? QStringLiteral("not.") : QString();
    const QString base = baseOperator(node.op);
    QString value;
    if (base == QStringLiteral("in")) {
        QStringList quoted;
        for (const QString& v : node.values) quoted.append(quoteFilterValue(v));
        value = u'(' + quoted.join(u',') + u')';
    } else if (base == QStringLiteral("is") || !quoteValue) {
        value = node.value;
    } else {
        value = quoteFilterValue(node.value);
    }
    return negation + node.op + u'.' + value;
}

// SQL finds nothing equal, unequal or ordered against NULL, negated or not: the embedded engine
// matches no row for a builder's comparison with null, and this term says the same to the REST interface.
bool comparesWithNull(const FilterNode& node) {
    return node.kind == FilterNode::Kind::Condition && node.valueIsNull;
}

// Builds `and(due.is.null,due.not.is.null)` for a column `due`, which no row satisfies. The node's
// own negation is dropped on purpose of the rule above: a negated comparison with null must match
// nothing either.
FilterNode neverTrue(const FilterNode& node) {
    FilterNode isNull;
    isNull.column = node.column;
    isNull.op = QStringLiteral("is");
    isNull.value = QStringLiteral("null");
    FilterNode notNull = isNull;
    notNull.negated = true;
    FilterNode group;
    group.kind = FilterNode::Kind::And;
    group.children = {isNull, notNull};
    // Kept so that toFilterParam still prefixes the key with the embedded resource.
    group.referencedTable = node.referencedTable;
    return group;
}

QString groupName(const FilterNode& node) {
    return (node.negated ? QStringLiteral("not.") : QString()) +
           (node.kind == FilterNode::Kind::And ? QStringLiteral("and") : QStringLiteral("or"));
}

QString groupBody(const FilterNode& node) {
    QStringList parts;
    for (const FilterNode& child : node.children) parts.append(toFilterText(child));
    return u'(' + parts.join(u',') + u')';
}

}  // namespace

QString quoteFilterValue(const QString& value) {
    QString escaped = value;
    // Backslashes go first; the other way round, those added before quotes would be doubled. `a"b`
    // becomes `"a\"b"`.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

namespace {

FilterNode parseTree(const QString& op, const QString& text, bool parenthesesOptional) {
    FilterNode node;
    QString name = op;
    if (name.startsWith(QStringLiteral("not."))) {
        node.negated = true;
        name = name.mid(4);
    }
    if (name == QStringLiteral("and"))
        node.kind = FilterNode::Kind::And;
    else if (name == QStringLiteral("or"))
        node.kind = FilterNode::Kind::Or;
    else
        throw BackendError(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(op),
                           QStringLiteral("PGRST100"),
                           QStringLiteral("unknown logic operator \"%1\"").arg(op), {}, 400);
    const QString trimmed = text.trimmed();
    // With wrapping, `a.eq.1` is parsed as `(a.eq.1)`, and error columns count the added
    // parenthesis. Without it, parseGroupBody rejects a missing one.
    const bool wrap = parenthesesOptional && !trimmed.startsWith(u'(');
    FilterParser parser(wrap ? u'(' + trimmed + u')' : trimmed, QStringLiteral("logic tree"));
    parser.parseGroupBody(node);
    parser.requireEnd();
    return node;
}

}  // namespace

FilterNode parseLogicTree(const QString& op, const QString& text) {
    return parseTree(op, text, true);
}

// Takes exactly one element: `a.eq.1,b.eq.2` fails at the comma.
FilterNode parseConditionText(const QString& text) {
    FilterParser parser(text, QStringLiteral("filter"));
    FilterNode node = parser.parseElement();
    parser.requireEnd();
    return node;
}

FilterNode parseFilterParam(const QString& key, const QString& value) {
    QStringList segments = key.split(u'.');
    // A reference into segments, so it must not be read once takeLast has run.
    const QString& last = segments.last();
    if (last == QStringLiteral("or") || last == QStringLiteral("and")) {
        QString op = segments.takeLast();
        // `lists.not.or` is taken apart from the back: `or`, then `not`, giving the operator
        // `not.or` and leaving `lists` as the referenced table.
        if (!segments.isEmpty() && segments.last() == QStringLiteral("not"))
            op = segments.takeLast() + u'.' + op;
        FilterNode node = parseTree(op, value, false);
        node.referencedTable = segments.join(u'.');
        return node;
    }
    if (key.isEmpty())
        throw BackendError(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value),
                           QStringLiteral("PGRST100"), QStringLiteral("empty column name"), {}, 400);
    return FilterParser(value, QStringLiteral("filter")).parsePlain(key);
}

std::pair<QString, QString> toFilterParam(const FilterNode& node) {
    // Must come before the kind is tested, because the replacement is a group and needs a group's
    // key and body.
    if (comparesWithNull(node)) return toFilterParam(neverTrue(node));
    const QString prefix = node.referencedTable.isEmpty() ? QString() : node.referencedTable + u'.';
    if (node.kind != FilterNode::Kind::Condition) return {prefix + groupName(node), groupBody(node)};
    return {prefix + node.column, operatorAndValue(node, false)};
}

// Leaves out referencedTable, which toFilterParam alone writes, as a key prefix.
QString toFilterText(const FilterNode& node) {
    if (comparesWithNull(node)) return toFilterText(neverTrue(node));
    if (node.kind != FilterNode::Kind::Condition) return groupName(node) + groupBody(node);
    const QString column = needsQuotedColumn(node.column) ? quoteFilterValue(node.column) : node.column;
    return column + u'.' + operatorAndValue(node, true);
}

}  // namespace norv::backend
