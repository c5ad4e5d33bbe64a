#include "platform/html/document.h"

#include <gumbo.h>

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace norv::html {

namespace {

// Every block gumbo allocates is linked into one list, so that the whole tree is freed in a loop:
// gumbo's own release walks the tree recursively and would overflow the stack on deep pages.
struct BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
};
// Keeps the blocks handed to gumbo aligned as malloc aligns them.
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

struct Arena {
    BlockHeader head{&head, &head};

    ~Arena() {
        BlockHeader* block = head.next;
        while (block != &head) {
            BlockHeader* next = block->next;
            std::free(block);
            block = next;
        }
    }
};

void* arenaAllocate(void* userdata, size_t size) {
    auto* arena = static_cast<Arena*>(userdata);
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    // No exception may cross gumbo's C frames.
    if (!block) std::abort();
    block->next = arena->head.next;
    block->previous = &arena->head;
    arena->head.next->previous = block;
    arena->head.next = block;
    return block + 1;
}

void arenaFree(void*, void* pointer) {
    if (!pointer) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    block->previous->next = block->next;
    block->next->previous = block->previous;
    std::free(block);
}

QString fromPiece(const char* data, size_t length) {
    return QString::fromUtf8(data, qsizetype(length));
}

QString tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return fromPiece(piece.data, piece.length).toLower();
}

struct Pending {
    const GumboNode* node;
    Node* parent;
    int depth;
};

void pushChildren(std::vector<Pending>& stack, const GumboVector& children, Node* parent, int depth) {
    for (unsigned i = children.length; i > 0; --i)
        stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), parent, depth});
}

// Copies gumbo's tree into ours, in a loop.
void copyTree(const GumboNode* document, Node* root) {
    std::vector<Pending> stack;
    pushChildren(stack, document->v.document.children, root, 1);
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        const GumboNode* node = item.node;
        switch (node->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& element = node->v.element;
                if (item.depth > Document::kMaxDepth) {
                    pushChildren(stack, element.children, item.parent, item.depth);
                    break;
                }
                auto copy = Node::element(tagName(element));
                for (unsigned i = 0; i < element.attributes.length; ++i) {
                    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                    copy->setAttribute(QString::fromUtf8(attribute->name).toLower(),
                                       QString::fromUtf8(attribute->value));
                }
                Node* added = item.parent->appendChild(std::move(copy));
                pushChildren(stack, element.children, added, item.depth + 1);
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE: {
                // Text cut by the depth limit joins the text before it.
                const QString text = QString::fromUtf8(node->v.text.text);
                Node* last = item.parent->lastChild();
                if (last && last->isText())
                    last->appendData(text);
                else
                    item.parent->appendChild(Node::textNode(text));
                break;
            }
            case GUMBO_NODE_COMMENT:
                item.parent->appendChild(
                    std::make_unique<Node>(NodeType::Comment, QString::fromUtf8(node->v.text.text)));
                break;
            case GUMBO_NODE_DOCUMENT:
                break;
        }
    }
}

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagNameChar(char c) {
    return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// Elements that never nest: void ones, and those the parser closes by itself when the next one opens.
bool nestsNever(const QByteArray& name) {
    static const QSet<QByteArray> kNames{
        "area",  "base",   "br",    "col",   "embed",  "hr",    "img",      "input",  "link",   "meta",
        "param", "source", "track", "wbr",   "p",      "li",    "dt",       "dd",     "option", "optgroup",
        "tr",    "td",     "th",    "tbody", "thead",  "tfoot", "colgroup", "rb",     "rt",     "rp",
        "html",  "head",   "body",  "frame", "keygen", "image", "basefont", "bgsound"};
    return kNames.contains(name);
}

// Elements whose content is text up to their closing tag.
bool holdsRawText(const QByteArray& name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
           name == "iframe" || name == "noembed" || name == "noframes" || name == "noscript" ||
           name == "plaintext";
}

qsizetype indexOfCaseless(QByteArrayView text, QByteArrayView what, qsizetype from) {
    const qsizetype last = text.size() - what.size();
    for (qsizetype i = from; i <= last; ++i)
        if (qstrnicmp(text.data() + i, what.data(), what.size()) == 0) return i;
    return -1;
}

// The end of the tag that starts at `start` (just past its '>'), honouring quoted attribute values.
qsizetype tagEnd(QByteArrayView text, qsizetype start) {
    char quote = 0;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

// The HTML5 tree builder scans its stack of open elements for many tags, so thousands of nested elements
// cost it quadratic time. Before parsing, opening tags that would nest deeper than kMaxOpenElements (and
// their closing tags) are dropped; their text stays. A page of ordinary depth passes unchanged.
QByteArray boundNesting(QByteArrayView input) {
    constexpr int kMaxOpenElements = 512;
    QByteArray out;
    out.reserve(input.size());
    int depth = 0;
    int dropped = 0;
    qsizetype i = 0;
    const qsizetype n = input.size();
    while (i < n) {
        const qsizetype open = input.indexOf('<', i);
        if (open < 0) {
            out.append(input.sliced(i));
            break;
        }
        out.append(input.sliced(i, open - i));
        i = open;
        if (input.sliced(i).startsWith("<!--")) {
            const qsizetype close = input.indexOf("-->", i + 4);
            const qsizetype end = close < 0 ? n : close + 3;
            out.append(input.sliced(i, end - i));
            i = end;
            continue;
        }
        const bool closing = i + 1 < n && input[i + 1] == '/';
        qsizetype nameStart = i + (closing ? 2 : 1);
        if (nameStart >= n || !isAsciiAlpha(input[nameStart])) {
            out.append('<');
            ++i;
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && isTagNameChar(input[nameEnd])) ++nameEnd;
        const QByteArray name = input.sliced(nameStart, nameEnd - nameStart).toByteArray().toLower();
        const qsizetype end = tagEnd(input, i);
        const QByteArrayView tag = input.sliced(i, end - i);
        const bool counted = !nestsNever(name);
        if (closing) {
            if (counted && dropped > 0) {
                --dropped;
            } else {
                if (counted && depth > 0) --depth;
                out.append(tag);
            }
            i = end;
            continue;
        }
        const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (counted && !selfClosing && depth >= kMaxOpenElements) {
            ++dropped;
        } else {
            if (counted && !selfClosing) ++depth;
            out.append(tag);
        }
        i = end;
        if (holdsRawText(name)) {
            const qsizetype close = indexOfCaseless(input, QByteArray("</" + name), i);
            const qsizetype stop = close < 0 ? n : close;
            out.append(input.sliced(i, stop - i));
            i = stop;
        }
    }
    return out;
}

Node* childElement(const Node* parent, QStringView tag) {
    if (!parent) return nullptr;
    for (Node* child = parent->firstChild(); child; child = child->nextSibling())
        if (child->isElement(tag)) return child;
    return nullptr;
}

}  // namespace

Document::Document() : root_(std::make_unique<Node>(NodeType::Document)) {}

Document Document::parseUtf8(QByteArrayView html) {
    // gumbo reads a NUL-terminated buffer only up to its length; a copy also ends it past the cap.
    const QByteArray input = boundNesting(html.first(std::min(html.size(), kMaxInputBytes)));
    Document document;
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arenaAllocate;
    options.deallocator = arenaFree;
    options.userdata = &arena;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, input.constData(), size_t(input.size()));
    if (output) copyTree(output->document, document.root_.get());
    // The arena frees gumbo's tree; gumbo_destroy_output is never called.
    return document;
}

Document Document::parse(QStringView html) {
    return parseUtf8(html.toUtf8());
}

Node* Document::documentElement() const {
    return childElement(root_.get(), u"html");
}

Node* Document::head() const {
    return childElement(documentElement(), u"head");
}

Node* Document::body() const {
    return childElement(documentElement(), u"body");
}

}  // namespace norv::html
