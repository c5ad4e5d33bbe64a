/*
 * Parses a subset of CSS selectors and finds or removes the nodes that match. Selector::parse
 * drives a Reader through complex(), compound() and attributeCondition(), each leaving the reader
 * just after what it took; bad syntax ends in a SelectorError thrown by Reader::fail. The result
 * is a list of alternatives, each a chain of compounds joined by combinators. Matching starts at
 * the candidate element, tests the last compound first and then climbs the parent links for the
 * rest. selectAll, selectFirst and removeMatching walk a scope in document order and put each node
 * to matches().
 */
#include "platform/html/selector.h"

#include <memory>
#include <utility>

namespace norv::html {

namespace {

// Long enough for any selector written by hand, short enough that matching stays cheap on odd input.
constexpr int kMaxCompounds = 32;

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Everything from 0x80 up counts, so both halves of a surrogate pair pass and characters outside
// the basic plane survive in names.
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // Gives a null character at the end, so callers can compare with an expected character without
    // testing atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    void advance() { ++pos_; }
    bool skipSpaces() {
        const qsizetype start = pos_;
        while (!atEnd() && isSpace(peek())) ++pos_;
        return pos_ > start;
    }
    [[noreturn]] void fail(const char* what) const {
        throw SelectorError(QStringLiteral("%1 at %2 in '%3'")
                                .arg(QLatin1String(what))
                                .arg(pos_)
                                .arg(text_.toString())
                                .toStdString());
    }

    // A backslash escape: hex digits (with one optional space after them) or one literal character.
    QString escape() {
        advance();  // the backslash
        if (atEnd()) fail("dangling escape");
        if (!isHex(peek())) {
            const QChar c = peek();
            advance();
            return QString(c);
        }
        // Six digits at most keep the value within 24 bits. In \31 23 the digits 31 give the
        // character 1, the space merely ends the escape, and 23 follows as ordinary name
        // characters, so the name reads 123.
        uint code = 0;
        for (int i = 0; i < 6 && !atEnd() && isHex(peek()); ++i) {
            code = code * 16 + uint(QString(peek()).toUInt(nullptr, 16));
            advance();
        }
        if (!atEnd() && isSpace(peek())) advance();
        // Zero, surrogates and values above the Unicode range are no characters of their own and
        // become the replacement character U+FFFD.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    }

    QString identifier() {
        QString name;
        const qsizetype start = pos_;
        if (!atEnd() && peek() == u'-') {
            name += u'-';
            advance();
        }
        // A name may not start with a digit, nor with a hyphen and a digit: 1a and -1a fail, while
        // --a passes. A leading digit has to be written as an escape.
        if (atEnd() || peek().isDigit()) fail("expected a name");
        while (!atEnd()) {
            const QChar c = peek();
            if (c == u'\\') {
                name += escape();
            } else if (isNameChar(c)) {
                name += c;
                advance();
            } else {
                break;
            }
        }
        // Catches a first character that no name can hold, as in "..", and a hyphen with no name
        // after it, as in "-.a".
        if (pos_ == start || name == u"-") fail("expected a name");
        return name;
    }

    // Must be called with the reader on the opening quote. Only the same quote ends the string, so
    // the other kind may stand inside it unescaped.
    QString quoted() {
        const QChar quote = peek();
        advance();
        QString value;
        while (true) {
            if (atEnd()) fail("unterminated string");
            const QChar c = peek();
            if (c == quote) {
                advance();
                return value;
            }
            if (c == u'\n') fail("line break in string");
            if (c == u'\\') {
                value += escape();
            } else {
                value += c;
                advance();
            }
        }
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

Selector::AttributeCondition attributeCondition(Reader& in) {
    in.advance();  // [
    in.skipSpaces();
    Selector::AttributeCondition condition;
    // Node attributes carry lower-case names and findAttribute compares exactly, so the name has
    // to be lowered here.
    condition.name = in.identifier().toLower();
    in.skipSpaces();
    if (in.peek() == u']') {
        in.advance();
        return condition;
    }
    const QChar op = in.peek();
    using Test = Selector::AttributeTest;
    if (op == u'=') {
        condition.test = Test::Equals;
    } else {
        switch (op.unicode()) {
            case '~':
                condition.test = Test::Word;
                break;
            case '|':
                condition.test = Test::DashPrefix;
                break;
            case '^':
                condition.test = Test::Prefix;
                break;
            case '*':
                condition.test = Test::Contains;
                break;
            case '$':
                condition.test = Test::Suffix;
                break;
            default:
                in.fail("unknown attribute operator");
        }
        // The other operators have two characters. This steps over the first, so that both
        // branches leave the reader on the equals sign.
        in.advance();
        if (in.peek() != u'=') in.fail("unknown attribute operator");
    }
    in.advance();  // =
    in.skipSpaces();
    // An unquoted value has to be a valid name: [width=10] fails because of its leading digit,
    // while [width="10"] is accepted.
    condition.value = (in.peek() == u'"' || in.peek() == u'\'') ? in.quoted() : in.identifier();
    in.skipSpaces();
    // An optional flag sets how the value is compared. After a quoted value it needs no space
    // before it; after an unquoted one it does, or the letter would be read as part of the value.
    if (in.peek() == u'i' || in.peek() == u'I' || in.peek() == u's' || in.peek() == u'S') {
        condition.ignoreCase = in.peek().toLower() == u'i';
        in.advance();
        in.skipSpaces();
    }
    if (in.peek() != u']') in.fail("expected ]");
    in.advance();
    return condition;
}

// Reads one run without combinators, such as a.b#c[d]. The type or * can only come first; the
// other parts may follow in any order and repeat. A * leaves the type empty, which compoundMatches
// takes as no condition on the tag.
Selector::Compound compound(Reader& in) {
    Selector::Compound result;
    bool any = false;
    if (in.peek() == u'*') {
        in.advance();
        any = true;
    } else if (!in.atEnd() && (isNameChar(in.peek()) || in.peek() == u'\\')) {
        result.type = in.identifier().toLower();
        any = true;
    }
    while (!in.atEnd()) {
        const QChar c = in.peek();
        if (c == u'#') {
            in.advance();
            result.ids.push_back(in.identifier());
        } else if (c == u'.') {
            in.advance();
            result.classes.push_back(in.identifier());
        } else if (c == u'[') {
            result.attributes.push_back(attributeCondition(in));
        } else {
            break;
        }
        any = true;
    }
    if (!any) in.fail("expected a selector");
    return result;
}

// combinators[i] joins compounds[i] to compounds[i + 1], so there is one combinator fewer than
// compounds. "ul > li a" gives ul, li, a with Child, Descendant.
Selector::Complex complex(Reader& in) {
    Selector::Complex result;
    in.skipSpaces();
    result.compounds.push_back(compound(in));
    while (true) {
        // White space is a combinator only if another compound follows. Before a comma, before >
        // or at the end it means nothing, so the decision waits until the next character is known.
        const bool spaced = in.skipSpaces();
        if (in.atEnd() || in.peek() == u',') break;
        Selector::Combinator combinator = Selector::Combinator::Descendant;
        if (in.peek() == u'>') {
            combinator = Selector::Combinator::Child;
            in.advance();
            in.skipSpaces();
        } else if (!spaced) {
            // Something that compound() could not take stands directly after it, such as the colon
            // in a:hover.
            in.fail("unsupported selector");
        }
        if (int(result.compounds.size()) >= kMaxCompounds) in.fail("selector too long");
        result.combinators.push_back(combinator);
        result.compounds.push_back(compound(in));
    }
    return result;
}

bool equalText(QStringView a, QStringView b, bool ignoreCase) {
    return a.compare(b, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Whether `list` (words split at whitespace) holds `word`.
bool hasWord(QStringView list, QStringView word, bool ignoreCase) {
    if (word.isEmpty()) return false;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && isSpace(list[i])) ++i;
        const qsizetype start = i;
        while (i < n && !isSpace(list[i])) ++i;
        // Whole words are compared: btn is found in "btn big" but not in "btn-big".
        if (i > start && equalText(list.sliced(start, i - start), word, ignoreCase)) return true;
    }
    return false;
}

const Attribute* findAttribute(const Node& element, QStringView name) {
    for (const Attribute& attribute : element.attributes())
        if (attribute.name == name) return &attribute;
    return nullptr;
}

bool attributeMatches(const Node& element, const Selector::AttributeCondition& condition) {
    const Attribute* attribute = findAttribute(element, condition.name);
    if (!attribute) return false;
    const QString& actual = attribute->value;
    const QString& wanted = condition.value;
    const Qt::CaseSensitivity cs = condition.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    using Test = Selector::AttributeTest;
    switch (condition.test) {
        case Test::Exists:
            return true;
        case Test::Equals:
            return equalText(actual, wanted, condition.ignoreCase);
        case Test::Word:
            return hasWord(actual, wanted, condition.ignoreCase) && !wanted.contains(u' ');
        case Test::DashPrefix:
            // The value itself or the value with a hyphen after it: en matches en and en-US, but
            // not english.
            return equalText(actual, wanted, condition.ignoreCase) || actual.startsWith(wanted + u'-', cs);
        case Test::Prefix:
            // Every string starts with the empty one, so without the first test an empty value
            // would match any element that has the attribute. The next two cases need the same
            // guard.
            return !wanted.isEmpty() && actual.startsWith(wanted, cs);
        case Test::Contains:
            return !wanted.isEmpty() && actual.contains(wanted, cs);
        case Test::Suffix:
            return !wanted.isEmpty() && actual.endsWith(wanted, cs);
    }
    return false;
}

bool compoundMatches(const Node& element, const Selector::Compound& compound) {
    // The Child step hands over parents unchecked, and the topmost may be a document node. Without
    // this test a * would match it.
    if (!element.isElement()) return false;
    if (!compound.type.isEmpty() && element.tag() != compound.type) return false;
    if (!compound.ids.empty()) {
        const Attribute* id = findAttribute(element, u"id");
        for (const QString& wanted : compound.ids)
            if (!id || id->value != wanted) return false;
    }
    if (!compound.classes.empty()) {
        const Attribute* classes = findAttribute(element, u"class");
        for (const QString& wanted : compound.classes)
            if (!classes || !hasWord(classes->value, wanted, false)) return false;
    }
    for (const Selector::AttributeCondition& condition : compound.attributes)
        if (!attributeMatches(element, condition)) return false;
    return true;
}

// Right to left over the compounds, keeping every ancestor that the part read so far can stand on. All of
// them lie on the element's ancestor chain, so each step costs at most the depth of the tree.
bool complexMatches(const Node& element, const Selector::Complex& selector) {
    const auto& compounds = selector.compounds;
    if (!compoundMatches(element, compounds.back())) return false;
    std::vector<const Node*> current{&element};  // nearest first
    std::vector<const Node*> next;
    // The index is signed because a single compound starts it at -1, which must skip the loop.
    for (auto i = qsizetype(compounds.size()) - 2; i >= 0; --i) {
        next.clear();
        if (selector.combinators[size_t(i)] == Selector::Combinator::Child) {
            for (const Node* node : current) {
                const Node* parent = node->parent();
                if (parent && compoundMatches(*parent, compounds[size_t(i)])) next.push_back(parent);
            }
        } else {
            // Starting at the nearest node is enough, since the ancestors of the others are among
            // its own. All hits are kept: for "div > p a" with a inside p, section, p, div, the
            // inner p fails the Child step because its parent is the section, and only the outer p
            // leads to the div.
            for (const Node* node = current.front()->parent(); node && node->isElement();
                 node = node->parent())
                if (compoundMatches(*node, compounds[size_t(i)])) next.push_back(node);
        }
        if (next.empty()) return false;
        std::swap(current, next);
    }
    return true;
}

}  // namespace

Selector Selector::parse(QStringView text) {
    Reader in(text);
    Selector selector;
    while (true) {
        // At least one selector is required, and one after each comma, so empty text and "a," both
        // throw.
        selector.alternatives_.push_back(complex(in));
        in.skipSpaces();
        if (in.atEnd()) break;
        if (in.peek() != u',') in.fail("unsupported selector");
        in.advance();
    }
    return selector;
}

bool Selector::matches(const Node& element) const {
    if (!element.isElement()) return false;
    for (const Complex& alternative : alternatives_)
        if (complexMatches(element, alternative)) return true;
    return false;
}

// The scope itself is not tested, but its ancestors count: matching climbs past the scope, so
// "body p" finds a p when the scope lies inside the body. A node that fits several alternatives is
// listed once. The tree keeps ownership of the nodes.
std::vector<Node*> Selector::selectAll(const Node& scope) const {
    std::vector<Node*> found;
    for (Node* node = scope.firstChild(); node; node = node->nextInTree(&scope))
        if (matches(*node)) found.push_back(node);
    return found;
}

Node* Selector::selectFirst(const Node& scope) const {
    for (Node* node = scope.firstChild(); node; node = node->nextInTree(&scope))
        if (matches(*node)) return node;
    return nullptr;
}

// Counts the matched nodes that were taken out, not the nodes that went with them.
int removeMatching(Node& scope, const Selector& selector) {
    int removed = 0;
    Node* node = scope.firstChild();
    while (node) {
        if (selector.matches(*node)) {
            // Whatever lies inside goes with it.
            Node* following = node->nextSkippingChildren(&scope);
            // detach() clears the links and reset() deletes the subtree, so the node to go on with
            // has to be fetched beforehand, and from outside that subtree.
            node->detach().reset();
            ++removed;
            node = following;
        } else {
            node = node->nextInTree(&scope);
        }
    }
    return removed;
}

}  // namespace norv::html
