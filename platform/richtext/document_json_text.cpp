/*
 * Encodes a document line by line and stitches the encoded pieces into one compact JSON list.
 * write() walks the lines and takes each line's pieces from this run, from the cache of the last
 * run, or from piecesOf(), which encodes the line and cuts the result into its operations. The
 * cache is keyed by a line's address, and each entry shares ownership of its line, so no other
 * line can take that address while the entry lives. The mutex guards the cache and the last size
 * for the whole of a write.
 */
#include "platform/richtext/document_json_text.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <utility>

namespace norv::richtext {

namespace {

constexpr QByteArrayView kTextKey = "\"insert\":\"";
constexpr QByteArrayView kTextEnd = "\"}";

// The elements of a compact JSON list's text, split at the commas outside strings and nested values.
std::vector<QByteArrayView> elementsOf(QByteArrayView list) {
    std::vector<QByteArrayView> elements;
    // An empty list "[]" has no elements; without this return the last push below would add an
    // empty one.
    if (list.size() <= 2) return elements;
    const QByteArrayView inner = list.sliced(1, list.size() - 2);
    qsizetype start = 0;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote doesn't end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            elements.push_back(inner.sliced(start, i - start));
            start = i + 1;
        }
    }
    // No comma follows the last element: in [{"a":1},{"b":2}] the only split is at index 7 of the
    // inner text, and this adds {"b":2}.
    elements.push_back(inner.sliced(start));
    return elements;
}

}  // namespace

DocumentJsonText::DocumentJsonText(LineFilter filter) : filter_(std::move(filter)) {}

std::vector<DocumentJsonText::Piece> DocumentJsonText::piecesOf(const Line& line) const {
    Delta ops;
    line.appendOps(ops);
    if (filter_) ops = filter_(ops);
    const QByteArray json = QJsonDocument(ops.toJson()).toJson(QJsonDocument::Compact);
    // The elements are views into `json`, so it must outlive them; the pieces below take copies.
    const std::vector<QByteArrayView> elements = elementsOf(json);
    std::vector<Piece> pieces;
    pieces.reserve(ops.ops().size());
    for (size_t i = 0; i < ops.ops().size() && i < elements.size(); ++i) {
        const Op& op = ops.ops()[i];
        const QByteArrayView element = elements[i];
        Piece piece;
        // The text's member comes last, its key sorted after "attributes"; the text holds no bare quote.
        const qsizetype text = op.isText() && element.endsWith(kTextEnd) ? element.lastIndexOf(kTextKey) : -1;
        if (text >= 0) {
            // In {"insert":"ab"} the key is found at 1 and is 10 long, so the head is the first 11
            // bytes and the body the 15 - 11 - 2 = 2 bytes "ab".
            const qsizetype bodyStart = text + kTextKey.size();
            piece.text = true;
            piece.attributes = op.attributes();
            piece.head = element.first(bodyStart).toByteArray();
            piece.body =
                element.sliced(bodyStart, element.size() - bodyStart - kTextEnd.size()).toByteArray();
        } else {
            piece.head = element.toByteArray();
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

QByteArray DocumentJsonText::write(const Document& document) {
    const std::lock_guard lock(mutex_);
    QHash<const Line*, Entry> written;
    written.reserve(document.lineCount());
    QByteArray out;
    out.reserve(lastSize_ + 64);
    out += '[';
    // The text operation still open: what follows with equal attributes joins it.
    const Piece* open = nullptr;
    bool first = true;
    for (qsizetype i = 0; i < document.lineCount(); ++i) {
        std::shared_ptr<const Line> line = document.sharedLine(i);
        // Read before `line` is moved into the entry, which then keeps the pointer valid.
        const Line* key = line.get();
        // A line object that occurs twice in the document is looked up and stored once.
        auto found = written.constFind(key);
        if (found == written.constEnd()) {
            const auto kept = entries_.constFind(key);
            Entry entry =
                kept != entries_.constEnd()
                    ? *kept
                    : Entry{std::move(line), std::make_shared<const std::vector<Piece>>(piecesOf(*key))};
            found = written.insert(key, std::move(entry));
        }
        for (const Piece& piece : *found->pieces) {
            // Equal neighbours "ab" and "cd" come out as {"insert":"abcd"}: the second head is
            // dropped and the closing bytes wait until something else follows.
            if (open && piece.text && piece.attributes == open->attributes) {
                out += piece.body;
                continue;
            }
            if (open) out += kTextEnd;
            open = nullptr;
            if (!first) out += ',';
            first = false;
            out += piece.head;
            if (piece.text) {
                out += piece.body;
                // The pointer stays good when `written` grows, since the pieces live in a shared
                // vector that the entry only points to.
                open = &piece;
            }
        }
    }
    if (open) out += kTextEnd;
    out += ']';
    // The pieces of lines gone since go, and their lines with them.
    entries_ = std::move(written);
    lastSize_ = out.size();
    return out;
}

}  // namespace norv::richtext
