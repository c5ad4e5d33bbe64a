/*
 * Turns parsed HTML into plain text. elementText walks an element and puts line feeds around block
 * tags, flattenTable writes a table as lines of joined cells, and flattenNestedTables swaps inner
 * tables in the tree for that text. Only the last of these changes the tree.
 */
#include "platform/html/text_extraction.h"

#include <QStringList>
#include <exception>
#include <memory>
#include <vector>

#include "platform/html/selector.h"

namespace norv::html {

namespace {

bool breaksBefore(const Node& node) {
    const QString& tag = node.tag();
    return tag == u"p" || tag == u"div" || tag == u"li" || tag == u"br" ||
           (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6');
}

bool breaksAfter(const Node& node) {
    // A list item or line break breaks only before itself; the line after it comes from whatever
    // block tag follows.
    return breaksBefore(node) && node.tag() != u"li" && node.tag() != u"br";
}

void addLineFeed(QString& text) {
    if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
}

// Trimmed, line feeds turned into spaces and whitespace runs folded. Tables inside the cell are left out:
// their rows are written on lines of their own, and would otherwise appear twice.
QString cellText(const Node& cell) {
    QString text;
    const Node* node = cell.firstChild();
    while (node) {
        if (node->isElement(u"table")) {
            node = node->nextSkippingChildren(&cell);
            continue;
        }
        if (node->isText()) text += node->data();
        node = node->nextInTree(&cell);
    }
    return text.simplified();
}

// Finds the row a cell belongs to. An outer row's selection also holds the cells of tables nested
// in it, and flattenTable drops those whose nearest row is another one.
const Node* nearestRow(const Node& cell) {
    for (const Node* node = cell.parent(); node; node = node->parent())
        if (node->isElement(u"tr")) return node;
    return nullptr;
}

}  // namespace

QString elementText(const Node& element) {
    // The joined pieces: the only question asked of them is whether the last one ends a line.
    QString text;
    const Node* node = &element;
    while (node) {
        if (node->isText()) {
            const QString piece = node->data().trimmed();
            if (!piece.isEmpty()) text += piece;
        } else if (node->isElement() && breaksBefore(*node)) {
            addLineFeed(text);
        }
        if (node->firstChild() && node->type() != NodeType::Text) {
            node = node->firstChild();
            continue;
        }
        // Leaving `node` and every ancestor that ends with it.
        while (node) {
            // Closing breaks are added on the way up: a div holding a p "a" and then the text "b"
            // gives "a", a line feed, "b", a line feed.
            if (node->isElement() && breaksAfter(*node)) addLineFeed(text);
            // Tested before the sibling step, or the walk would run on into the siblings of
            // `element`.
            if (node == &element) {
                node = nullptr;
                break;
            }
            if (node->nextSibling()) {
                node = node->nextSibling();
                break;
            }
            node = node->parent();
        }
    }
    return text;
}

QString flattenTable(const Node& table) {
    const Selector rows = Selector::parse(u"tr");
    const Selector cells = Selector::parse(u"td, th");
    QString out;
    bool first = true;
    for (const Node* row : rows.selectAll(table)) {
        QStringList texts;
        bool header = false;
        for (const Node* cell : cells.selectAll(*row)) {
            if (nearestRow(*cell) != row) continue;
            const QString text = cellText(*cell);
            if (cell->tag() == u"th") header = true;
            if (!text.isEmpty()) texts << text;
        }
        const bool isFirst = first;
        // Cleared before the empty check, so an empty first row uses up the header's chance and a
        // later header row is written as a plain line.
        first = false;
        if (texts.isEmpty()) continue;
        if (isFirst && header) {
            // Header cells A and B give "**A | B**", then "--- | ---".
            out += u"**"_qs + texts.join(u" | ") + u"**\n"_qs;
            out += QStringList(texts.size(), u"---"_qs).join(u" | ") + u'\n';
        } else {
            out += texts.join(u" | ") + u'\n';
        }
    }
    return out.trimmed();
}

int flattenNestedTables(Node& scope) {
    const Selector nested = Selector::parse(u"table table");
    int replaced = 0;
    Node* node = scope.firstChild();
    while (node) {
        if (!nested.matches(*node)) {
            node = node->nextInTree(&scope);
            continue;
        }
        auto flat = Node::element(u"div"_qs);
        flat->setAttribute(u"class"_qs, u"flattened-table"_qs);
        QString text;
        try {
            text = flattenTable(*node);
        } catch (const std::exception&) {
            text = u"[복잡한 표 구조]"_qs;
        }
        flat->appendChild(Node::textNode(text));
        // Found before the replacement, which destroys `node`. Its children are skipped because
        // their rows are already in the flattened text, so a table inside a nested table is not
        // counted on its own.
        Node* following = node->nextSkippingChildren(&scope);
        node->replaceWith(std::move(flat)).reset();
        ++replaced;
        node = following;
    }
    return replaced;
}

}  // namespace norv::html
