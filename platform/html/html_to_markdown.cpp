/*
 * Converts HTML to Markdown in passes over a private copy of the tree: ignored elements are
 * removed, whitespace is folded in place, a recursive writer builds the text, and a last pass over
 * the lines settles line breaks. The writer works bottom up: an element's children are turned into
 * strings first, then wrapped in the element's own syntax. Blocks ask for blank lines by putting
 * line feeds around themselves, and join() merges these requests where two pieces meet. The order
 * matters, since the writer expects text whose spaces have already been folded.
 */
#include "platform/html/html_to_markdown.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/html/document.h"

namespace norv::html {

namespace {

// Marks a hard line break until the end, where trailing spaces are trimmed from every other line.
constexpr QChar kHardBreak(0xE000);
// Deeper elements are written as their text: the parser bounds the depth already, this guards other trees.
constexpr int kMaxNesting = 512;

// `br` and `hr` are in the set so that folding drops the spaces on both sides of them; the writer
// handles both before it reaches its general block case.
const QSet<QString>& blockTags() {
    static const QSet<QString> tags{
        "address", "article", "aside",  "blockquote", "body",  "caption", "center",   "dd",
        "details", "dialog",  "dir",    "div",        "dl",    "dt",      "fieldset", "figcaption",
        "figure",  "footer",  "form",   "h1",         "h2",    "h3",      "h4",       "h5",
        "h6",      "header",  "hgroup", "hr",         "html",  "legend",  "li",       "main",
        "menu",    "nav",     "ol",     "p",          "pre",   "section", "summary",  "table",
        "tbody",   "td",      "tfoot",  "th",         "thead", "tr",      "ul",       "br"};
    return tags;
}

bool isBlock(const Node& node) {
    return node.isElement() && blockTags().contains(node.tag());
}

// Gives 3 for "h3" and 0 for anything that is not a heading; "hr" fails on its second character.
int headingLevel(const Node& node) {
    const QString& tag = node.tag();
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6') return tag[1].unicode() - '0';
    return 0;
}

// A no-break space is not in the list, so folding does not merge it with its neighbours.
bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// "a \n b" becomes "a b". A run at either edge also leaves one space, because whether it may go
// depends on the neighbouring nodes, which Folder knows.
QString foldSpaces(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (isHtmlSpace(c)) {
            if (!space) out += u' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    return out;
}

// Folds whitespace as a browser lays text out: runs become one space, and spaces at the edges of a
// block or next to another space go. Text inside pre is kept as it is.
class Folder {
public:
    // Inline elements are entered without ending the line, so a space is compared with the text
    // before it even across tags. A block ends the line before and after itself, which trims the
    // spaces at its edges.
    void fold(Node& parent, int depth) {
        for (Node* child = parent.firstChild(); child; child = child->nextSibling()) {
            if (child->isText()) {
                foldText(*child);
            } else if (child->isElement()) {
                const bool block = isBlock(*child);
                if (block) endLine();
                if (child->tag() == u"pre") {
                    endLine();
                } else if (depth < kMaxNesting) {
                    fold(*child, depth + 1);
                }
                if (block) {
                    endLine();
                } else if (child->tag() == u"img") {
                    // An image counts as content on the line: a space after it is kept, and the
                    // text before it is no longer the line's end, so its trailing space stays too.
                    atLineStart_ = false;
                    lastText_ = nullptr;
                }
            }
        }
    }

    // Must follow the outermost fold(), since the last line may have no block after it to trim its
    // trailing space.
    void finish() { endLine(); }

private:
    // The text "one " followed by " two" in another node becomes "one " and "two", so one space
    // remains between them. A node left empty does not become the last text, so the next node is
    // still compared with the real text before it.
    void foldText(Node& node) {
        QString text = foldSpaces(node.data());
        if (text.startsWith(u' ') && (atLineStart_ || (lastText_ && lastText_->data().endsWith(u' '))))
            text.remove(0, 1);
        node.setData(text);
        if (!text.isEmpty()) {
            lastText_ = &node;
            atLineStart_ = false;
        }
    }

    // One character is enough to chop, because folding has already reduced any trailing run to a
    // single space.
    void endLine() {
        if (lastText_ && lastText_->data().endsWith(u' ')) lastText_->setData(lastText_->data().chopped(1));
        lastText_ = nullptr;
        atLineStart_ = true;
    }

    // The last non-empty text on the current line, or null at its start and right after an image.
    // It points into the tree being folded, which must therefore stay unchanged in structure
    // during the pass.
    Node* lastText_ = nullptr;
    bool atLineStart_ = true;
};

// Characters with a meaning anywhere in a line are escaped first, then a block marker at the start
// of the text. "# x" becomes "\# x", and "1. x" becomes "1\. x" because a backslash before a digit
// would not escape anything. "3.5" is left alone, as its dot is followed by neither a space nor
// the end. The caller does not say whether the text starts a line, so the marker is escaped in
// either case.
QString escapeText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
            case '*':
            case '_':
            case '`':
            case '[':
            case ']':
                out += u'\\';
                break;
            default:
                break;
        }
        out += c;
    }
    // Text that would open a block where it starts a line.
    // One per thread: pages are converted on several worker threads at once, and QRegularExpression is only
    // reentrant.
    static thread_local const QRegularExpression kLineStart(
        QStringLiteral(R"(^(#{1,6}(?= |$)|>|[-+](?= |$)|=+|~~~)|^(\d+)(\.(?= |$)))"));
    const QRegularExpressionMatch match = kLineStart.match(out);
    if (match.hasMatch()) {
        if (!match.captured(2).isEmpty())
            out.insert(match.capturedEnd(2), u'\\');
        else
            out.insert(0, u'\\');
    }
    return out;
}

int leadingLineFeeds(const QString& text) {
    int n = 0;
    while (n < text.size() && text[n] == u'\n') ++n;
    return n;
}

int trailingLineFeeds(const QString& text) {
    int n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == u'\n') ++n;
    return n;
}

// Joins two written pieces so that the line feeds between them are the larger of the two sides, at most
// two: blocks are separated by exactly one blank line.
void join(QString& out, const QString& next) {
    // An empty piece must not touch the line feeds already written. Otherwise, "a\n\n" joined with
    // "\n\nb" gives "a\n\nb", one line feed against none stays one, and two inline pieces meet
    // with nothing between them.
    if (next.isEmpty()) return;
    if (out.isEmpty()) {
        out = next;
        return;
    }
    const int left = trailingLineFeeds(out);
    const int right = leadingLineFeeds(next);
    out.chop(left);
    out += QString(std::min(2, std::max(left, right)), u'\n');
    out += QStringView(next).sliced(right);
}

QString trimLineFeeds(const QString& text) {
    const int head = leadingLineFeeds(text);
    // Text made of line feeds alone would be counted from both ends, and the length below would
    // turn negative.
    if (head == text.size()) return {};
    return text.sliced(head, text.size() - head - trailingLineFeeds(text));
}

// Leading and trailing whitespace of inline content stays outside its delimiters.
QString wrapInline(const QString& content, const QString& delimiter) {
    // " x " in `strong` becomes " **x** " with "**" as delimiter, since a delimiter next to a
    // space on its inner side would not open or close emphasis. Blank content is returned bare,
    // because delimiters with nothing between them would show as text.
    const QString inner = content.trimmed();
    if (inner.isEmpty()) return content;
    const qsizetype head = content.indexOf(inner.front());
    const QString before = content.left(head);
    const QString after = content.mid(head + inner.size());
    return before + delimiter + inner + delimiter + after;
}

// The first class with a known prefix wins: "language-cpp" gives "cpp". The numbers 9 and 5 are
// the lengths of the two prefixes.
QString codeLanguage(const Node& node) {
    const QStringList classes = node.attribute(u"class").split(u' ', Qt::SkipEmptyParts);
    for (const QString& name : classes) {
        if (name.startsWith(u"language-")) return name.mid(9);
        if (name.startsWith(u"lang-")) return name.mid(5);
    }
    return {};
}

// Looks at direct children and does not descend, so an element nested further down is not found.
Node* firstElementChild(const Node& node, QStringView tag) {
    for (Node* child = node.firstChild(); child; child = child->nextSibling())
        if (child->isElement(tag)) return child;
    return nullptr;
}

// The longest run of `c` in `text`.
int longestRun(const QString& text, QChar c) {
    int best = 0;
    int run = 0;
    for (const QChar x : text) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The address is written between plain parentheses, where a space or an unbalanced parenthesis
// would end it early.
QString escapeUrl(QString url) {
    url.replace(u'(', u"%28"_qs).replace(u')', u"%29"_qs).replace(u' ', u"%20"_qs);
    return url;
}

// The result brings its own leading space, so the callers can append it straight after the
// address. Inner quotes are escaped because the title is itself quoted.
QString titlePart(const Node& node) {
    const QString title = node.attribute(u"title");
    if (title.isEmpty()) return {};
    QString escaped = title;
    escaped.replace(u'"', u"\\\""_qs);
    return u" \""_qs + foldSpaces(escaped) + u'"';
}

// Keeps a reference to the options, so it must not outlive them. Its methods are const and return
// strings; `depth` is passed down to bound the recursion.
class Writer {
public:
    explicit Writer(const HtmlToMarkdown::Options& options) : options_(options) {}

    QString content(const Node& parent, int depth) const {
        QString out;
        for (const Node* child = parent.firstChild(); child; child = child->nextSibling())
            join(out, write(*child, depth + 1));
        return out;
    }

private:
    QString write(const Node& node, int depth) const {
        if (node.isText()) return escapeText(node.data());
        if (!node.isElement()) return {};
        // Folding stops at the same nesting constant, so text this deep may still hold raw
        // whitespace and is folded here.
        if (depth > kMaxNesting) return escapeText(foldSpaces(node.textContent()));
        // The order of the tests matters: specific tags come first, then other blocks get blank
        // lines around them, and what remains is treated as inline and adds nothing of its own.
        const QString& tag = node.tag();
        if (const int level = headingLevel(node)) return heading(node, level, depth);
        if (tag == u"p") return u"\n\n"_qs + content(node, depth) + u"\n\n"_qs;
        // The marker stands in for the two trailing spaces of a Markdown line break, which
        // finish() would trim if they were written here.
        if (tag == u"br") return QString(kHardBreak) + u'\n';
        if (tag == u"hr") return u"\n\n* * *\n\n"_qs;
        if (tag == u"blockquote") return blockquote(node, depth);
        if (tag == u"ul" || tag == u"ol") return list(node, depth);
        if (tag == u"li") return listItem(node, depth);
        if (tag == u"pre") return codeBlock(node);
        if (tag == u"code" || tag == u"kbd" || tag == u"samp" || tag == u"tt") return codeSpan(node);
        if (tag == u"em" || tag == u"i") return wrapInline(content(node, depth), options_.emDelimiter);
        if (tag == u"strong" || tag == u"b")
            return wrapInline(content(node, depth), options_.strongDelimiter);
        if (tag == u"a") return link(node, depth);
        if (tag == u"img") return image(node);
        if (tag == u"table") return table(node, depth);
        if (isBlock(node)) return u"\n\n"_qs + content(node, depth) + u"\n\n"_qs;
        return content(node, depth);
    }

    // A heading has to fit on one line, so breaks inside it become spaces. Setext has underlines
    // for levels 1 and 2 only, and deeper levels use # signs even in that style. "Hi" at level 1
    // becomes "Hi" over "==".
    QString heading(const Node& node, int level, int depth) const {
        QString text = content(node, depth);
        text.replace(QString(kHardBreak) + u'\n', u" "_qs).replace(u'\n', u' ');
        text = text.trimmed();
        if (text.isEmpty()) return {};
        if (options_.headingStyle == HtmlToMarkdown::HeadingStyle::Setext && level <= 2)
            return u"\n\n"_qs + text + u'\n' + QString(text.size(), level == 1 ? u'=' : u'-') + u"\n\n"_qs;
        return u"\n\n"_qs + QString(level, u'#') + u' ' + text + u"\n\n"_qs;
    }

    QString blockquote(const Node& node, int depth) const {
        const QString text = trimLineFeeds(content(node, depth));
        if (text.isEmpty()) return {};
        QStringList lines = text.split(u'\n');
        // Blank lines get a bare ">" so that the paragraphs stay in one quote. Inner quotes were
        // prefixed already while writing the content, so their lines come out as "> > ".
        for (QString& line : lines) line = line.isEmpty() ? u">"_qs : u"> "_qs + line;
        return u"\n\n"_qs + lines.join(u'\n') + u"\n\n"_qs;
    }

    // A list that ends its list item starts on the next line without a blank one, which keeps the
    // outer list tight. If an element or non-blank text follows it in the item, it is set off by
    // blank lines like any other block.
    QString list(const Node& node, int depth) const {
        const QString text = content(node, depth);
        const Node* parent = node.parent();
        if (parent && parent->isElement(u"li")) {
            bool last = true;
            for (const Node* after = node.nextSibling(); after; after = after->nextSibling())
                if (after->isElement() || (after->isText() && !after->data().trimmed().isEmpty()))
                    last = false;
            if (last) return u'\n' + text;
        }
        return u"\n\n"_qs + text + u"\n\n"_qs;
    }

    QString listItem(const Node& node, int depth) const {
        QString prefix = options_.bulletListMarker + u"   "_qs;
        const Node* parent = node.parent();
        if (parent && parent->isElement(u"ol")) {
            bool ok = false;
            // Without a readable `start`, counting begins at 1. With start="5", the third item has
            // two `li` before it and gets 7.
            int number = parent->attribute(u"start").toInt(&ok);
            if (!ok) number = 1;
            for (const Node* before = node.previousSibling(); before; before = before->previousSibling())
                if (before->isElement(u"li")) ++number;
            prefix = QString::number(number) + u'.';
            // Pads to four characters, as wide as a one-character bullet with its three spaces:
            // "1." gets two spaces and "10." gets one. "100." is already four long but still needs
            // a space for the marker to count.
            prefix += QString(std::max<qsizetype>(1, 4 - prefix.size()), u' ');
        }
        QString text = content(node, depth);
        text.remove(0, leadingLineFeeds(text));
        const int tail = trailingLineFeeds(text);
        if (tail > 0) text = text.chopped(tail) + u'\n';
        text.replace(u'\n', u"\n    "_qs);
        bool more = false;
        for (const Node* after = node.nextSibling(); after && !more; after = after->nextSibling())
            more = after->isElement(u"li");
        return prefix + text + (more && !text.endsWith(u"\n    ") ? u"\n"_qs : QString());
    }

    QString codeBlock(const Node& node) const {
        const Node* code = firstElementChild(node, u"code");
        // Reads the raw text without going through write(), because backslash escapes would appear
        // literally inside code.
        QString text = (code ? *code : node).textContent();
        // The closing fence goes on a line of its own, so keeping this line feed would add an
        // empty line to the block.
        if (text.endsWith(u'\n')) text.chop(1);
        if (options_.codeBlockStyle == HtmlToMarkdown::CodeBlockStyle::Indented) {
            if (text.isEmpty()) return {};
            return u"\n\n    "_qs + text.replace(u'\n', u"\n    "_qs) + u"\n\n"_qs;
        }
        QString language = code ? codeLanguage(*code) : QString();
        if (language.isEmpty()) language = codeLanguage(node);
        const QChar fenceChar = options_.fence.isEmpty() ? u'`' : options_.fence.front();
        // The fence must be longer than any run of its character in the code, or that run could
        // close it. With a fence of three backticks, code containing three gets four, while code
        // containing one keeps three.
        const int size = std::max<int>(int(options_.fence.size()), longestRun(text, fenceChar) + 1);
        const QString fence(size, fenceChar);
        return u"\n\n"_qs + fence + language + u'\n' + text + u'\n' + fence + u"\n\n"_qs;
    }

    QString codeSpan(const Node& node) const {
        QString text = node.textContent();
        text.replace(u'\n', u' ');
        if (text.trimmed().isEmpty()) return text;
        // One backtick more than the longest run inside: a`b is wrapped in two. If the text starts
        // or ends with a backtick, a space keeps it from merging with the delimiter.
        const QString delimiter(longestRun(text, u'`') + 1, u'`');
        const bool pad = text.startsWith(u'`') || text.endsWith(u'`');
        const QString space = pad ? u" "_qs : QString();
        return delimiter + space + text + space + delimiter;
    }

    QString link(const Node& node, int depth) const {
        const QString text = content(node, depth);
        const QString href = node.attribute(u"href").trimmed();
        // Without an address the text stays as plain content. With an address but no visible text
        // the link is dropped, since nothing would be left to click.
        if (href.isEmpty()) return text;
        if (text.trimmed().isEmpty()) return {};
        return u"["_qs + text.trimmed() + u"]("_qs + escapeUrl(href) + titlePart(node) + u')';
    }

    QString image(const Node& node) const {
        const QString src = node.attribute(u"src").trimmed();
        // Embedded data: images are left out together with their alt text, which keeps their long
        // payloads out of the Markdown.
        if (src.isEmpty() || src.startsWith(u"data:", Qt::CaseInsensitive)) return {};
        return u"!["_qs + escapeText(foldSpaces(node.attribute(u"alt"))) + u"]("_qs + escapeUrl(src) +
               titlePart(node) + u')';
    }

    QString cell(const Node& node, int depth) const {
        QString text = content(node, depth);
        // A table row must stay on one line, so breaks become spaces. A bare pipe would start a
        // new cell and is escaped after the spaces are collapsed.
        text.replace(QString(kHardBreak) + u'\n', u" "_qs).replace(u'\n', u' ');
        return text.simplified().replace(u'|', u"\\|"_qs);
    }

    QString table(const Node& node, int depth) const {
        // The rows of this table, not those of tables inside its cells.
        std::vector<std::pair<const Node*, bool>> rows;  // row, in thead
        for (const Node* child = node.firstChild(); child; child = child->nextSibling()) {
            if (child->isElement(u"tr")) rows.push_back({child, false});
            if (child->isElement(u"thead") || child->isElement(u"tbody") || child->isElement(u"tfoot"))
                for (const Node* row = child->firstChild(); row; row = row->nextSibling())
                    if (row->isElement(u"tr")) rows.push_back({row, child->isElement(u"thead")});
        }
        std::vector<QStringList> cells;
        qsizetype columns = 0;
        for (const auto& [row, head] : rows) {
            QStringList texts;
            for (const Node* c = row->firstChild(); c; c = c->nextSibling())
                if (c->isElement(u"td") || c->isElement(u"th")) texts << cell(*c, depth + 1);
            // A row without cells is skipped, so it can neither become the header nor appear as an
            // empty line.
            if (texts.isEmpty()) continue;
            columns = std::max(columns, texts.size());
            cells.push_back(texts);
        }
        QString out;
        if (const Node* caption = firstElementChild(node, u"caption"))
            out = u"\n\n"_qs + trimLineFeeds(content(*caption, depth)) + u"\n\n"_qs;
        if (cells.empty()) return out;
        // Rows shorter than the widest one are filled with empty cells: with three columns, a row
        // of two gets one more.
        auto line = [columns](QStringList texts) {
            while (texts.size() < columns) texts << QString();
            return u"| "_qs + texts.join(u" | ") + u" |\n"_qs;
        };
        // The first row with cells becomes the header whichever section it came from, because a
        // pipe table needs a header above its dashes.
        QString body = line(cells.front()) + line(QStringList(columns, u"---"_qs));
        for (size_t i = 1; i < cells.size(); ++i) body += line(cells[i]);
        join(out, u"\n\n"_qs + body + u'\n');
        return out;
    }

    const HtmlToMarkdown::Options& options_;
};

void removeIgnored(Node& scope, const QStringList& tags) {
    Node* node = scope.firstChild();
    while (node) {
        if (node->isElement() && tags.contains(node->tag())) {
            // The successor is found before detaching, while the node still has its links. It
            // skips the node's children, which are destroyed with it.
            Node* following = node->nextSkippingChildren(&scope);
            node->detach().reset();
            node = following;
        } else {
            node = node->nextInTree(&scope);
        }
    }
}

QString finish(const QString& written) {
    QStringList lines = written.split(u'\n');
    // Trailing blanks go first, so that a break marker can be recognised at the end of its line.
    // There it turns into two spaces, or into an empty line if nothing else stands on it; markers
    // anywhere else are removed.
    for (QString& line : lines) {
        qsizetype end = line.size();
        while (end > 0 && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
        line.truncate(end);
        if (line.endsWith(kHardBreak))
            line = line.chopped(1).trimmed().isEmpty() ? QString() : line.chopped(1) + u"  "_qs;
        line.remove(kHardBreak);
    }
    QString out = lines.join(u'\n');
    static thread_local const QRegularExpression kBlankRuns(QStringLiteral("\n{3,}"));
    out.replace(kBlankRuns, QStringLiteral("\n\n"));
    return out.trimmed();
}

}  // namespace

// `body` points into `document`, which has to stay alive until the conversion returns. A page
// without a body is converted from its root.
QString HtmlToMarkdown::convert(const QString& html) const {
    const Document document = Document::parse(html);
    const Node* body = document.body();
    return convert(body ? *body : *document.root());
}

QString HtmlToMarkdown::convert(const Node& node) const {
    // Folding writes into the text nodes: work on a copy under a scratch root.
    Node scratch(NodeType::Document);
    // The copy has the scratch root as its parent, so the result does not depend on where the node
    // stood: an `li` taken from an `ol` is written with a bullet.
    scratch.appendChild(node.clone());
    // Removal comes before folding so that the spaces on both sides of a removed element meet and
    // merge into one.
    removeIgnored(scratch, options_.ignoredTags);
    Folder folder;
    folder.fold(scratch, 0);
    folder.finish();
    return finish(Writer(options_).content(scratch, 0));
}

}  // namespace norv::html
