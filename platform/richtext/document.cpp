/*
 * Builds, edits and reads a rich text stored as lines of leaves. compose() checks a change in
 * full, then walks it once, handing each operation to insertText, insertEmbed, removeRange or
 * formatRange and reading slice() ahead of a destructive step to build the inverse. Those four
 * find their line with lineAt(), make it writable with mutableLine(), cut leaves with splitAt()
 * and, except for embeds, rejoin them with mergeLeaves(). Readers and editors share derived state:
 * length_, the line starts valid below validStarts_, and the cached plain text. An edit must look
 * up its positions before it touches that state, and must leave all three agreeing with lines_.
 */
#include "platform/richtext/document.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace norv::richtext {

namespace {

const QString kNewline = QStringLiteral("\n");

Leaf textLeaf(const QString& text, const Attributes& attributes) {
    Leaf leaf;
    leaf.text = text;
    leaf.attributes = attributes;
    return leaf;
}

Leaf embedLeaf(const Embed& embed, const Attributes& attributes) {
    Leaf leaf;
    leaf.isEmbed = true;
    leaf.embed = embed;
    leaf.attributes = attributes;
    return leaf;
}

// Appends a leaf, joining it to the last one when both are text with equal attributes.
void appendLeaf(std::vector<Leaf>& leaves, Leaf leaf) {
    // Empty pieces come up whenever a break starts or ends a text. Dropping them here keeps an
    // empty line free of leaves, which is what both isEmpty() methods test.
    if (leaf.length() == 0) return;
    if (!leaf.isEmbed && !leaves.empty() && !leaves.back().isEmbed &&
        leaves.back().attributes == leaf.attributes) {
        leaves.back().text += leaf.text;
        return;
    }
    leaves.push_back(std::move(leaf));
}

// Makes `offset` a leaf boundary of the line; returns the index of the leaf that starts there
// (leaves.size() when offset is the end of the line's text).
size_t splitAt(Line& line, qsizetype offset) {
    // With leaves "abc" and "de", offset 3 returns index 1 without a cut, while offset 4 cuts "de"
    // into "d" and "e" and returns 2. An offset beyond the text also returns leaves.size().
    qsizetype position = 0;
    for (size_t i = 0; i < line.leaves.size(); ++i) {
        const qsizetype length = line.leaves[i].length();
        // Tested before the cut, so that an offset already on a boundary does not produce an empty
        // leaf.
        if (offset == position) return i;
        if (offset < position + length) {
            Leaf& leaf = line.leaves[i];
            // An embed cannot get here, as its length of 1 leaves no offset strictly inside it.
            // The tail is copied out before the truncation drops it.
            Leaf tail = textLeaf(leaf.text.mid(offset - position), leaf.attributes);
            leaf.text.truncate(offset - position);
            // The insert may reallocate the vector, so `leaf` must not be used after this point.
            line.leaves.insert(line.leaves.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
        position += length;
    }
    return line.leaves.size();
}

// Joins neighbouring text leaves with equal attributes between leaf indexes [from, to] (clamped).
void mergeLeaves(Line& line, size_t from, size_t to) {
    auto& leaves = line.leaves;
    if (leaves.size() < 2) return;
    // Begins one leaf to the left, since the leaf at `from` may join the one before it. With equal
    // attributes in "ab", "X", "cd" and from = to = 1, i starts at 0 and last at 2; two joins
    // leave "abXcd".
    size_t i = from > 0 ? from - 1 : 0;
    size_t last = std::min(to + 1, leaves.size() - 1);
    while (i < last && i + 1 < leaves.size()) {
        Leaf& a = leaves[i];
        Leaf& b = leaves[i + 1];
        if (!a.isEmbed && !b.isEmbed && a.attributes == b.attributes) {
            a.text += b.text;
            leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            // The erase moved the rest down by one, so the end of the range follows. `i` stays put
            // so that the grown leaf is compared with its next neighbour too.
            --last;
        } else {
            ++i;
        }
    }
}

// Leaves of `line` covering [from, to) of its text.
std::vector<Leaf> leavesBetween(const Line& line, qsizetype from, qsizetype to) {
    std::vector<Leaf> result;
    qsizetype position = 0;
    for (const Leaf& leaf : line.leaves) {
        const qsizetype length = leaf.length();
        // The overlap of the leaf with the range, in line offsets. For leaves "abc" and "def" and
        // the range [2, 5), the first gives 2..3, so "c", and the second 3..5, so "de". An embed
        // is one position long, so an overlap takes it whole.
        const qsizetype start = std::max(from, position);
        const qsizetype end = std::min(to, position + length);
        if (start < end) {
            if (leaf.isEmbed)
                result.push_back(leaf);
            else
                result.push_back(textLeaf(leaf.text.mid(start - position, end - start), leaf.attributes));
        }
        position += length;
        if (position >= to) break;
    }
    return result;
}

}  // namespace

qsizetype Line::length() const {
    // Starts at 1 for the break, so even an empty line takes up a position. Line starts therefore
    // strictly increase, which the binary search in lineAt() relies on.
    qsizetype total = 1;
    for (const Leaf& leaf : leaves) total += leaf.length();
    return total;
}

QString Line::plainText() const {
    QString text;
    for (const Leaf& leaf : leaves) {
        if (leaf.isEmbed)
            text += kEmbedChar;
        else
            text += leaf.text;
    }
    return text;
}

Document::Document() : lines_{std::make_shared<Line>()} {}

// Cuts the inserts at their line breaks: `current` gathers leaves across operations until a break
// closes it. "ab\n\ncd" becomes the lines "ab", an empty one and "cd".
Document::Document(const Delta& delta) {
    if (delta.isEmpty()) throw DeltaError("Document Delta cannot be empty.");
    Line current;
    for (const Op& op : delta.ops()) {
        if (!op.isInsert()) throw DeltaError("Document can only contain insert operations.");
        if (op.isEmbed()) {
            appendLeaf(current.leaves, embedLeaf(op.embed(), op.attributes()));
            continue;
        }
        const QString& text = op.text();
        qsizetype start = 0;
        while (true) {
            const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
            if (newline < 0) {
                appendLeaf(current.leaves, textLeaf(text.mid(start), op.attributes()));
                break;
            }
            appendLeaf(current.leaves, textLeaf(text.mid(start, newline - start), op.attributes()));
            // The break's whole attribute set goes to the line, inline attributes included;
            // readers that want block attributes filter with blockOnly().
            current.attributes = op.attributes();
            lines_.push_back(std::make_shared<Line>(std::move(current)));
            // The line was moved from, so it is reset before it gathers the next leaves.
            current = Line();
            start = newline + 1;
        }
    }
    // Every document ends with a line break.
    if (!current.leaves.empty() || lines_.empty())
        lines_.push_back(std::make_shared<Line>(std::move(current)));
    // The member starts at 1 for the default document; without this reset the sum would be one too
    // large.
    length_ = 0;
    for (const auto& line : lines_) length_ += line->length();
}

Document Document::fromJson(const QJsonArray& ops) {
    return Document(Delta::fromJson(ops));
}

bool Document::isEmpty() const {
    // Attributes on the single line do not count: an empty line with a block format still makes an
    // empty document.
    return lines_.size() == 1 && lines_.front()->leaves.empty();
}

bool Document::operator==(const Document& other) const {
    // Lines shared between copies compare equal by pointer, which spares the deep comparison.
    // Differing line counts give false, and the cached starts and plain text play no part.
    return std::equal(lines_.begin(), lines_.end(), other.lines_.begin(), other.lines_.end(),
                      [](const auto& a, const auto& b) { return a == b || *a == *b; });
}

Line& Document::mutableLine(size_t index) {
    std::shared_ptr<Line>& held = lines_[index];
    // A count of one cannot grow meanwhile: only this document can hand the line to another one.
    if (held.use_count() > 1) {
        // The other holders keep the old line; this document goes on with its own copy. References
        // taken earlier through line() or leafAt() still point at the old one.
        held = std::make_shared<Line>(std::as_const(*held));
    } else {
        // A copy let go of on another thread read the line until then: its reads come before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

const QString& Document::toPlainText() const {
    // Built on the first call; from then on the edits patch the cached string in place, so the
    // returned reference shows later changes. This const method writes members, as lineStart()
    // does, so threads reading the same Document need to be kept apart.
    if (!plainTextValid_) {
        plainText_.clear();
        plainText_.reserve(length_);
        for (const auto& held : lines_) {
            for (const Leaf& leaf : held->leaves) {
                if (leaf.isEmbed)
                    plainText_ += kEmbedChar;
                else
                    plainText_ += leaf.text;
            }
            plainText_ += QLatin1Char('\n');
        }
        plainTextValid_ = true;
    }
    return plainText_;
}

void Line::appendOps(Delta& delta) const {
    for (const Leaf& leaf : leaves) {
        if (leaf.isEmbed)
            delta.insert(leaf.embed, leaf.attributes);
        else
            delta.insert(leaf.text, leaf.attributes);
    }
    // The break carries the line's attributes, which is where the constructor picks them up again.
    delta.insert(kNewline, attributes);
}

Delta Document::toDelta() const {
    Delta delta;
    for (const auto& line : lines_) line->appendOps(delta);
    return delta;
}

// Running sums filled in on demand: for line lengths 3, 1 and 5 the starts are 0, 3 and 4. `index`
// must lie in 0..lineCount() - 1, as it is not checked.
qsizetype Document::lineStart(qsizetype index) const {
    if (starts_.size() != lines_.size()) {
        starts_.resize(lines_.size());
        // Lines may have been added or removed since the last call. Entries that resize() adds are
        // placeholders, so the valid count must not reach past the lines there are.
        validStarts_ = std::min<qsizetype>(validStarts_, static_cast<qsizetype>(lines_.size()));
    }
    if (validStarts_ == 0 && !starts_.empty()) {
        starts_[0] = 0;
        validStarts_ = 1;
    }
    // Resumes at the first stale entry; each start needs only the one before it and that line's
    // length.
    while (validStarts_ <= index) {
        const auto i = static_cast<size_t>(validStarts_);
        starts_[i] = starts_[i - 1] + lines_[i - 1]->length();
        ++validStarts_;
    }
    return starts_[static_cast<size_t>(index)];
}

void Document::invalidateFrom(qsizetype line) {
    // Can lower the valid count but not raise it. Edits pass the changed line's index plus one,
    // because a line's own start does not move when its content does.
    validStarts_ = std::min(validStarts_, std::max<qsizetype>(line, 0));
}

Document::LinePosition Document::lineAt(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, length_ - 1);
    // Only the starts down to the line holding `position` are made valid: after an edit, those below it
    // wait until a position below is asked for.
    const qsizetype last = lineCount() - 1;
    // Sizes the table and makes the first start valid, so that validStarts_ - 1 below is a proper
    // index.
    lineStart(0);
    while (validStarts_ <= last) {
        const auto previous = static_cast<size_t>(validStarts_ - 1);
        if (starts_[previous] + lines_[previous]->length() > position) break;
        lineStart(validStarts_);
    }
    // Entries from validStarts_ on may be stale, so the search must not see them.
    const auto end = starts_.begin() + validStarts_;
    // Finds the first start greater than `position`; the line before it holds the position. Start
    // 0 is never greater, so the index cannot fall below 0.
    const auto it = std::upper_bound(starts_.begin(), end, position);
    const auto index = static_cast<qsizetype>(it - starts_.begin()) - 1;
    const qsizetype start = starts_[static_cast<size_t>(index)];
    return {index, position - start, start};
}

std::optional<Document::LeafPosition> Document::leafAt(qsizetype position) const {
    // Has to come before lineAt(), which would clamp a position outside the document to a real
    // character.
    if (position < 0 || position >= length_) return std::nullopt;
    const LinePosition at = lineAt(position);
    const Line& line = *lines_[static_cast<size_t>(at.line)];
    qsizetype offset = 0;
    for (size_t i = 0; i < line.leaves.size(); ++i) {
        const qsizetype length = line.leaves[i].length();
        // `node` points into the line's own leaf vector, so it must not be kept across an edit of
        // this document.
        if (at.offset < offset + length)
            return LeafPosition{at.line, static_cast<qsizetype>(i), at.offset - offset, &line.leaves[i]};
        offset += length;
    }
    return std::nullopt;  // the line break
}

Attributes Document::collectStyle(qsizetype index, qsizetype length) const {
    index = std::clamp<qsizetype>(index, 0, length_ - 1);
    length = std::clamp<qsizetype>(length, 0, length_ - index);
    Attributes inlineStyle;
    Attributes blockStyle;
    // At the end of "ab" the style comes from "b"; at the start of a line it comes from the first
    // leaf. An empty line has no leaf, so only its block attributes are returned.
    if (length == 0) {
        const LinePosition at = lineAt(index);
        std::optional<LeafPosition> leaf;
        if (at.offset > 0) leaf = leafAt(index - 1);
        if (!leaf) leaf = leafAt(index);
        if (leaf) inlineStyle = leaf->node->attributes;
        blockStyle = AttributeRegistry::blockOnly(lines_[static_cast<size_t>(at.line)]->attributes);
        return composeAttributes(inlineStyle, blockStyle);
    }
    const LinePosition first = lineAt(index);
    // Looks up the last character inside the range, not the one after it. In "ab\ncd\n" the range
    // 0..3 ends on the first break, so the second line's block attributes stay out.
    const LinePosition last = lineAt(index + length - 1);
    bool seenLeaf = false;
    for (qsizetype l = first.line; l <= last.line; ++l) {
        const Line& line = *lines_[static_cast<size_t>(l)];
        blockStyle = composeAttributes(blockStyle, AttributeRegistry::blockOnly(line.attributes));
        const qsizetype from = l == first.line ? first.offset : 0;
        const qsizetype to = l == last.line ? last.offset + 1 : line.length();
        qsizetype offset = 0;
        for (const Leaf& leaf : line.leaves) {
            const qsizetype end = offset + leaf.length();
            if (end > from && offset < to) {
                if (!seenLeaf) {
                    // The first leaf touched supplies the candidates and later leaves can only
                    // remove some: bold and italic followed by bold leaves bold. Line breaks are
                    // not leaves, so they remove nothing.
                    inlineStyle = leaf.attributes;
                    seenLeaf = true;
                } else {
                    for (auto it = inlineStyle.begin(); it != inlineStyle.end();) {
                        if (leaf.attributes.value(it.key()) != it.value())
                            it = inlineStyle.erase(it);
                        else
                            ++it;
                    }
                }
            }
            offset = end;
            if (offset >= to) break;
        }
    }
    return composeAttributes(inlineStyle, blockStyle);
}

Delta Document::slice(qsizetype index, qsizetype length) const {
    Delta delta;
    index = std::clamp<qsizetype>(index, 0, length_);
    length = std::clamp<qsizetype>(length, 0, length_ - index);
    if (length == 0) return delta;
    const qsizetype end = index + length;
    LinePosition at = lineAt(index);
    qsizetype position = index;
    for (qsizetype l = at.line; l < lineCount() && position < end; ++l) {
        const Line& line = *lines_[static_cast<size_t>(l)];
        const qsizetype start = lineStart(l);
        const qsizetype from = position - start;
        const qsizetype to = std::min(end - start, line.length());
        // The limit is the text length, without the break, which is added separately once the
        // range covers the full line.
        for (const Leaf& leaf : leavesBetween(line, from, std::min(to, line.length() - 1))) {
            if (leaf.isEmbed)
                delta.insert(leaf.embed, leaf.attributes);
            else
                delta.insert(leaf.text, leaf.attributes);
        }
        if (to == line.length()) delta.insert(kNewline, line.attributes);
        position = start + to;
    }
    return delta;
}

Delta Document::compose(const Delta& change) {
    // Check the whole change first, so that a change that does not fit leaves the document as it was.
    // Lengths are compared with what is left of the document, so that no count can wrap the sum.
    qsizetype base = 0;
    // `base` counts positions of the document before the change, so inserts do not move it.
    for (const Op& op : change.ops()) {
        if (op.isInsert()) {
            if (base >= length_) throw DeltaError("A change cannot insert after the final line break.");
            continue;
        }
        const qsizetype left = length_ - base;
        // With 4 positions left, a delete of 3 passes and one of 4 throws. removeRange() depends
        // on this: it needs a character after the range that stays.
        if (op.isDelete() && op.length() > left - 1)
            throw DeltaError("A change cannot delete the final line break.");
        if (op.length() > left) throw DeltaError("A change reaches past the end of the document.");
        base += op.length();
    }

    Delta inverse;
    // `position` runs through the half-changed document: retains and inserts advance it, a delete
    // does not, as the following text moves up to it. On "abc\n", retain 1, insert "X", delete 1
    // gives "aXc\n" and the inverse retain 1, delete 1, insert "b".
    qsizetype position = 0;
    for (const Op& op : change.ops()) {
        const qsizetype length = op.length();
        switch (op.kind()) {
            case Op::Kind::Retain:
                if (op.hasAttributes()) {
                    // Read before formatRange() overwrites the old attributes. Each run gets its
                    // own retain, since undoing the format depends on what that run had.
                    const Delta before = slice(position, length);
                    for (const Op& op0 : before.ops())
                        inverse.retain(op0.length(), invertAttributes(op.attributes(), op0.attributes()));
                    formatRange(position, length, op.attributes());
                } else {
                    inverse.retain(length);
                }
                position += length;
                break;
            case Op::Kind::Insert:
                if (op.isEmbed())
                    insertEmbed(position, op.embed(), op.attributes());
                else
                    insertText(position, op.text(), op.attributes());
                inverse.remove(length);
                position += length;
                break;
            case Op::Kind::Delete: {
                // The content and its attributes must be saved before removeRange() drops them;
                // pushed as inserts, they restore it.
                const Delta removed = slice(position, length);
                for (const Op& before : removed.ops()) inverse.push(before);
            }
                removeRange(position, length);
                break;
        }
    }
    return inverse.chop();
}

void Document::insertText(qsizetype position, const QString& text, const Attributes& attributes) {
    if (text.isEmpty()) return;
    // Looked up first, because the clamp in lineAt() uses length_ and the search uses the old line
    // starts.
    const LinePosition at = lineAt(position);
    const auto lineIndex = static_cast<size_t>(at.line);
    // A cache not yet built is left alone; toPlainText() will build it from the finished lines.
    if (plainTextValid_) plainText_.insert(position, text);
    length_ += text.size();

    if (!text.contains(QLatin1Char('\n'))) {
        Line& line = mutableLine(lineIndex);
        const size_t index = splitAt(line, at.offset);
        line.leaves.insert(line.leaves.begin() + static_cast<std::ptrdiff_t>(index),
                           textLeaf(text, attributes));
        // The new leaf may match the run on either side, including the two halves of a leaf just
        // cut.
        mergeLeaves(line, index, index);
        invalidateFrom(at.line + 1);
        return;
    }

    // The inserted breaks end new lines; the original break ends the last piece.
    Line& line = mutableLine(lineIndex);
    const size_t split = splitAt(line, at.offset);
    // Inserting "X\nY" into "abcd" at 2 sets "cd" aside here. The first line becomes "abX" and the
    // new line "Y" followed by "cd".
    std::vector<Leaf> tail(std::make_move_iterator(line.leaves.begin() + static_cast<std::ptrdiff_t>(split)),
                           std::make_move_iterator(line.leaves.end()));
    line.leaves.erase(line.leaves.begin() + static_cast<std::ptrdiff_t>(split), line.leaves.end());
    // A copy, because line.attributes is overwritten with the inserted break's attributes below.
    const Attributes originalBreak = line.attributes;

    const QStringList pieces = text.split(QLatin1Char('\n'));
    std::vector<std::shared_ptr<Line>> added;
    added.reserve(static_cast<size_t>(pieces.size() - 1));
    appendLeaf(line.leaves, textLeaf(pieces.front(), attributes));
    line.attributes = attributes;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        Line next;
        appendLeaf(next.leaves, textLeaf(pieces[i], attributes));
        if (i == pieces.size() - 1) {
            // Index of the first tail leaf: 0 when the last piece is empty, otherwise 1. That is
            // the one seam where equal runs can meet.
            const size_t join = next.leaves.size();
            for (Leaf& leaf : tail) next.leaves.push_back(std::move(leaf));
            mergeLeaves(next, join, join);
            next.attributes = originalBreak;
        } else {
            next.attributes = attributes;
        }
        added.push_back(std::make_shared<Line>(std::move(next)));
    }
    // One insert for all new lines, so the lines below shift once. `added` holds one line fewer
    // than there are pieces, as the first piece went into the existing line.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lineIndex) + 1,
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    invalidateFrom(at.line + 1);
}

void Document::insertEmbed(qsizetype position, const Embed& embed, const Attributes& attributes) {
    const LinePosition at = lineAt(position);
    Line& line = mutableLine(static_cast<size_t>(at.line));
    const size_t index = splitAt(line, at.offset);
    // No merge is needed afterwards: an embed joins nothing and keeps the text on its two sides
    // apart.
    line.leaves.insert(line.leaves.begin() + static_cast<std::ptrdiff_t>(index),
                       embedLeaf(embed, attributes));
    if (plainTextValid_) plainText_.insert(position, kEmbedChar);
    ++length_;
    invalidateFrom(at.line + 1);
}

void Document::removeRange(qsizetype position, qsizetype length) {
    if (length <= 0) return;
    const LinePosition first = lineAt(position);
    // position + length must be below length_; otherwise lineAt() would clamp it and the final
    // break would be taken for a character that stays. Removing just a break makes this offset 0
    // of the next line.
    const LinePosition last = lineAt(position + length);  // holds the first character that stays
    Line& line = mutableLine(static_cast<size_t>(first.line));
    if (plainTextValid_) plainText_.remove(position, length);
    length_ -= length;

    if (first.line == last.line) {
        const size_t from = splitAt(line, first.offset);
        // The second cut lies at or after the first, so `from` remains a valid index; cutting in
        // the other order could shift `to`.
        const size_t to = splitAt(line, last.offset);
        line.leaves.erase(line.leaves.begin() + static_cast<std::ptrdiff_t>(from),
                          line.leaves.begin() + static_cast<std::ptrdiff_t>(to));
        mergeLeaves(line, from, from);
        invalidateFrom(first.line + 1);
        return;
    }
    // The first line keeps its head and takes the last line's tail and line break.
    const size_t keep = splitAt(line, first.offset);
    line.leaves.erase(line.leaves.begin() + static_cast<std::ptrdiff_t>(keep), line.leaves.end());
    // The last line goes: its tail is read, not cut out of it, as another document may share it.
    const Line& end = *lines_[static_cast<size_t>(last.line)];
    const size_t join = line.leaves.size();
    for (Leaf& leaf : leavesBetween(end, last.offset, end.length() - 1))
        line.leaves.push_back(std::move(leaf));
    // The surviving break is the last line's, so the joined line takes that line's attributes, not
    // those of the first.
    line.attributes = end.attributes;
    mergeLeaves(line, join, join);
    // Must follow the reads through `end`, since this erase may free that line.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first.line) + 1,
                 lines_.begin() + static_cast<std::ptrdiff_t>(last.line) + 1);
    invalidateFrom(first.line + 1);
}

// Changes attributes only, so length_, the line starts and the plain text stay right and nothing
// is invalidated.
void Document::formatRange(qsizetype position, qsizetype length, const Attributes& attributes) {
    const qsizetype end = position + length;
    LinePosition at = lineAt(position);
    for (qsizetype l = at.line; l < lineCount(); ++l) {
        const qsizetype start = lineStart(l);
        // Checked before mutableLine(), so that a shared line past the range is not copied for
        // nothing.
        if (start >= end) break;
        Line& line = mutableLine(static_cast<size_t>(l));
        const qsizetype textLength = line.length() - 1;
        const qsizetype from = std::max<qsizetype>(position - start, 0);
        const qsizetype to = std::min(end - start, textLength);
        if (from < to) {
            const size_t first = splitAt(line, from);
            const size_t stop = splitAt(line, to);
            for (size_t i = first; i < stop; ++i)
                line.leaves[i].attributes = composeAttributes(line.leaves[i].attributes, attributes);
            // Formatting can make runs equal inside the range and at both of its edges, so the
            // leaves next to it are compared as well.
            mergeLeaves(line, first, stop);
        }
        // The break sits at offset textLength and changes when the range goes past it: for "ab\n"
        // at start 0, an end of 2 leaves it alone and an end of 3 formats it.
        if (end - start > textLength) line.attributes = composeAttributes(line.attributes, attributes);
    }
}

}  // namespace norv::richtext
