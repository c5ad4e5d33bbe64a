/*
 * Keeps the open end of a QTextDocument in step with a list of Markdown blocks that is parsed
 * again and again as the text grows. An update leaves the blocks that stayed equal alone, patches
 * the first changed one in place if it can, and otherwise deletes from there to the document's end
 * and writes the rest anew. For this, the tail pairs every block with a record of where it was
 * written, and the two lists must stay parallel. Settling drops finished blocks from the front of
 * the tail while their text stays in the document. Syntax colours are added in a separate step,
 * once a code block is finished.
 */
#include "platform/markdown/document_writer.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLength>
#include <QTextTableCell>
#include <QTextTableCellFormat>
#include <QTextTableFormat>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/markdown/markdown_view_properties.h"

namespace norv::markdown {

namespace {

// These kinds are written as Qt frames, which leave an empty block behind them; the next block can
// take that one over instead of inserting its own.
bool isFrame(const Block& block) {
    return block.kind == Block::Kind::Code || block.kind == Block::Kind::Table;
}

// Counts equal UTF-16 units from the start: "abc" and "abXd" give 2.
int commonPrefix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return int(i);
}

// A span names its link by index into its own block's list, so equal spans may still point at
// different links. A negative index means no link and counts as equal; an index outside either
// list counts as changed.
bool sameLink(const Block& before, const Block& after, int link) {
    if (link < 0) return true;
    const auto index = size_t(link);
    return index < before.links.size() && index < after.links.size() &&
           before.links[index] == after.links[index];
}

// QTextCharFormat has a setter for point sizes only, so a size in pixels goes in as a property.
void setPixelSize(QTextCharFormat& format, qreal size) {
    format.setProperty(QTextFormat::FontPixelSize, size);
}

// Lines of code per text block. Qt walks every block of a frame when anything in it changes: code written
// a line a block makes each piece streamed into a long block cost as much as all of its lines. The lines of
// a text block are parted by line separators, one character each as a block's end is, so positions in the
// document keep to those in the code.
constexpr int kCodeLinesPerBlock = 16;

// The code from `from` on, as it is written: every kCodeLinesPerBlock-th line ends its text block.
QString codeText(const QString& code, int from) {
    QString text = code.mid(from);
    // Counting the line ends before `from` puts the block ends where writing the whole code at
    // once would. With 14 before it, the next line end is the 15th and becomes a separator, and
    // the one after is the 16th and stays.
    int line = int(QStringView(code).first(from).count(u'\n'));
    for (QChar& c : text) {
        if (c != u'\n') continue;
        if (++line % kCodeLinesPerBlock != 0) c = QChar::LineSeparator;
    }
    return text;
}

}  // namespace

DocumentWriter::DocumentWriter(QTextDocument* document, const MarkdownStyle& style,
                               const LinkBuilder& linkBuilder,
                               std::function<ImageSlot(const QString&)> images)
    : document_(document),
      cursor_(document),
      style_(style),
      linkBuilder_(linkBuilder),
      images_(std::move(images)) {}

// `blocks` is the whole new content of the tail, not an addition to it. Everything before the
// first difference keeps its text and its record; everything after it is written again.
void DocumentWriter::update(OpenTail& tail, std::vector<Block> blocks) {
    std::vector<Block>& old = tail.blocks;
    std::vector<WrittenBlock>& written = tail.written;
    const size_t common = std::min(old.size(), blocks.size());
    size_t i = 0;
    while (i < common && old[i] == blocks[i]) ++i;
    // Leaving before the edit block opens means an update without changes does not touch the
    // document.
    if (i == old.size() && i == blocks.size()) return;

    // The number for the next code block: those already settled plus those kept in the tail. It
    // ends up in the copy link of the header.
    int codeIndex = tail.codeBase;
    for (size_t j = 0; j < i; ++j)
        if (old[j].kind == Block::Kind::Code) ++codeIndex;
    cursor_.beginEditBlock();
    size_t next = i;
    // `fresh` says that the cursor stands in an empty block which the next block takes over. After
    // patched text it stays false, as the text fills its block and the next one needs a new block.
    bool fresh = false;
    // Both patch methods return false before changing anything, so the next branch can still start
    // from the old state. patchText also deletes all that followed the block, so only the records
    // are left to drop.
    if (i < common && patchText(old[i], blocks[i], written[i])) {
        written.resize(i + 1);
        next = i + 1;
    } else if (i < common && patchCode(old[i], blocks[i], written[i])) {
        written.resize(i + 1);
        // patchCode changes the inside of the frame only; the blocks after it are still there and
        // go now. The position is read after the patch, which has moved the end.
        removeFrom(written[i].end, true);
        next = i + 1;
        fresh = true;
        ++codeIndex;
    } else {
        // Also reached when blocks were only added or only dropped at the end. With three old
        // blocks and two equal new ones, i is 2 and the text after the second is deleted; when
        // blocks were added there is nothing to delete.
        fresh = i == 0 ? tail.originFresh : isFrame(old[i - 1]);
        removeFrom(i == 0 ? tail.origin : written[i - 1].end, fresh);
        written.resize(i);
    }
    for (size_t j = next; j < blocks.size(); ++j) {
        WrittenBlock block;
        writeBlock(blocks[j], fresh, codeIndex, block);
        if (blocks[j].kind == Block::Kind::Code) ++codeIndex;
        fresh = isFrame(blocks[j]);
        written.push_back(std::move(block));
    }
    cursor_.endEditBlock();
    // Replaced last, since the comparison and the patches need the old blocks.
    old = std::move(blocks);
}

// Takes the first `count` blocks out of the tail; from then on updates start after them. With
// text, code, text and a count of 2, the origin moves to the end of the code, originFresh becomes
// true and codeBase grows by 1. The records left stay valid because the document does not change.
// colourFinished reaches only blocks in the tail, so settled code keeps the colours it has.
void DocumentWriter::settle(OpenTail& tail, size_t count) {
    count = std::min(count, tail.blocks.size());
    if (count == 0) return;
    tail.origin = tail.written[count - 1].end;
    tail.originFresh = isFrame(tail.blocks[count - 1]);
    for (size_t i = 0; i < count; ++i)
        if (tail.blocks[i].kind == Block::Kind::Code) ++tail.codeBase;
    tail.blocks.erase(tail.blocks.begin(), tail.blocks.begin() + qsizetype(count));
    tail.written.erase(tail.written.begin(), tail.written.begin() + qsizetype(count));
}

// A code block counts as finished once another block follows it, or when the caller says that the
// last one is. A block that becomes the last again after an update loses its colours until it is
// finished once more.
void DocumentWriter::colourFinished(OpenTail& tail, bool lastFinished) {
    for (size_t i = 0; i < tail.blocks.size() && i < tail.written.size(); ++i) {
        if (tail.blocks[i].kind != Block::Kind::Code) continue;
        const bool finished = lastFinished || i + 1 < tail.blocks.size();
        if (finished && !tail.written[i].coloured) colour(tail.blocks[i], tail.written[i]);
        if (!finished && tail.written[i].coloured) uncolour(tail.written[i]);
    }
}

void DocumentWriter::uncolour(WrittenBlock& written) {
    if (!written.coloured) return;
    written.coloured = false;
    if (!written.code) return;
    QTextCursor code(document_);
    code.setPosition(written.codeStart);
    code.setPosition(written.code->lastPosition(), QTextCursor::KeepAnchor);
    // setCharFormat replaces the whole format, where a merge would leave behind properties set by
    // the colours.
    if (code.hasSelection()) code.setCharFormat(codeFormat());
}

// The flag is set first, so a block with colouring turned off or without ranges is not tried again
// on each call.
void DocumentWriter::colour(const Block& block, WrittenBlock& written) {
    written.coloured = true;
    if (!style_.colourCode || !written.code) return;
    const QList<QTextLayout::FormatRange> ranges =
        highlightFormats(block.language, block.code, style_.syntaxPalette);
    if (ranges.isEmpty()) return;
    const int end = written.code->lastPosition();
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    for (const QTextLayout::FormatRange& range : ranges) {
        // Ranges count from the start of the code, and codeText keeps one character for one, so
        // adding codeStart is enough: with codeStart 40, a range at 4 of length 3 covers 44 to 47.
        const int from = written.codeStart + range.start;
        // Stopping here rather than skipping one range relies on the ranges being in order of
        // their start.
        if (from >= end) break;
        cursor.setPosition(from);
        cursor.setPosition(std::min(end, from + range.length), QTextCursor::KeepAnchor);
        // Merging keeps the font and size of the code where the range sets none.
        cursor.mergeCharFormat(range.format);
    }
    cursor.endEditBlock();
}

// Deletes from `position` to the document's end and leaves the cursor there. With `fresh`, the
// block at `position` goes back to the empty look it had before another block took it; without, it
// holds text that is kept, so its own formats are read before the deletion and restored after it.
void DocumentWriter::removeFrom(int position, bool fresh) {
    cursor_.setPosition(position);
    // Joining an empty block with the next one gives it the next one's format: keep its own. An empty block
    // past the start stands after a frame.
    const QTextBlockFormat blockFormat =
        fresh ? (position > 0 ? afterFrameFormat() : QTextBlockFormat()) : cursor_.blockFormat();
    const QTextCharFormat charFormat = fresh ? QTextCharFormat() : cursor_.blockCharFormat();
    cursor_.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // A block without text (a rule, an empty heading) leaves nothing to select, but its format all the same.
    if (cursor_.hasSelection()) cursor_.removeSelectedText();
    // An empty block left for the next block to take looks as a new one would.
    if (cursor_.blockFormat() != blockFormat) cursor_.setBlockFormat(blockFormat);
    if (cursor_.blockCharFormat() != charFormat) cursor_.setBlockCharFormat(charFormat);
}

// Writes one block at the cursor and records where it ends, which is where the next block starts.
// A rule goes the way of text, its line being part of the block format.
void DocumentWriter::writeBlock(const Block& block, bool fresh, int codeIndex, WrittenBlock& written) {
    switch (block.kind) {
        case Block::Kind::Text:
        case Block::Kind::Rule:
            startText(block, fresh);
            written.spanStarts.reserve(block.spans.size());
            writeSpans(block, block.spans, 0, 0, 0, &written.spanStarts);
            written.end = cursor_.position();
            break;
        case Block::Kind::Code:
            writeCode(block, fresh, codeIndex, written);
            break;
        case Block::Kind::Table:
            writeTable(block, written);
            break;
    }
}

// Inserting a block while an empty one waits would leave an extra line, so a fresh block gets its
// formats replaced instead.
void DocumentWriter::startText(const Block& block, bool fresh) {
    const QTextBlockFormat format = blockFormat(block);
    const QTextCharFormat base = baseFormat(block);
    if (fresh) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(base);
    } else {
        cursor_.insertBlock(format, base);
    }
    // The marker goes in before any span start is recorded, so patching the spans never removes
    // it.
    if (!block.marker.isEmpty()) cursor_.insertText(block.marker + u' ', base);
}

// Writes the spans from index `from` on, leaving out the first `offset` characters of that span,
// which already stand in the document. `starts` gets one position per span, to stay parallel with
// the spans; it is null where no patching follows. The image callback must be set if a span holds
// an image, while the link builder may be empty.
void DocumentWriter::writeSpans(const Block& block, const std::vector<Span>& spans, size_t from, int offset,
                                quint8 extraFlags, std::vector<int>* starts) {
    size_t k = from;
    while (k < spans.size()) {
        const Span& span = spans[k];
        const Link* link = span.link >= 0 && size_t(span.link) < block.links.size()
                               ? &block.links[size_t(span.link)]
                               : nullptr;
        if (link && linkBuilder_) {
            // Neighbouring spans of the link are gathered, as a link with bold words in it has
            // several, so that one piece can replace them together.
            size_t end = k;
            QString plain;
            while (end < spans.size() && spans[end].link == span.link) plain += spans[end++].text;
            const LinkPiece piece = linkBuilder_(link->href, plain);
            if (piece.kind != LinkPiece::Kind::Default) {
                // All replaced spans share the start of the piece, so a patch that goes back to
                // the link's first span removes the piece whole.
                if (starts) starts->insert(starts->end(), end - k, cursor_.position());
                if (piece.kind == LinkPiece::Kind::Picture && !piece.picture.isNull()) {
                    // The unit separator keeps address and text apart in the hash, so that "ab"
                    // with "c" does not join to the same string as "a" with "bc".
                    const QString name =
                        QStringLiteral("norv-link:%1").arg(qHash(link->href + u'\x1f' + plain), 0, 16);
                    document_->addResource(QTextDocument::ImageResource, QUrl(name), piece.picture);
                    QTextImageFormat picture;
                    picture.setName(name);
                    // The size is in layout units: a picture 200 pixels wide with a device pixel
                    // ratio of 2 takes 100.
                    const QSizeF size = piece.picture.deviceIndependentSize();
                    picture.setWidth(size.width());
                    picture.setHeight(size.height());
                    picture.setAnchor(true);
                    picture.setAnchorHref(link->href);
                    picture.setToolTip(piece.toolTip);
                    picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    cursor_.insertImage(picture);
                    cursor_.insertText(QStringLiteral(" "), baseFormat(block));
                } else {
                    // A picture that is null also ends up here and shows the piece's text, in the
                    // block's base format and without an anchor.
                    cursor_.insertText(piece.text, baseFormat(block));
                }
                k = end;
                continue;
            }
        }
        // Records where the span really starts, even if only its end is written: with 3 characters
        // already there and the cursor at 13, the start is 10.
        if (starts) starts->push_back(cursor_.position() - (k == from ? offset : 0));
        if (!span.image.isEmpty()) {
            const ImageSlot slot = images_(span.image);
            QTextImageFormat image;
            image.setName(slot.name);
            image.setWidth(slot.size.width());
            image.setHeight(slot.size.height());
            image.setToolTip(span.text);
            if (link) {
                image.setAnchor(true);
                image.setAnchorHref(link->href);
            }
            cursor_.insertImage(image);
        } else {
            cursor_.insertText(k == from && offset > 0 ? span.text.mid(offset) : span.text,
                               spanFormat(block, span, extraFlags));
        }
        ++k;
    }
}

// Builds a box frame and, if the code has a language, a header table and an inner code frame
// within it. The cursor moves into each frame as it is inserted, so the order of the steps decides
// what lies inside what.
void DocumentWriter::writeCode(const Block& block, bool fresh, int codeIndex, WrittenBlock& written) {
    // Qt keeps a block before a frame; an empty one would show as a blank line above the code.
    if (fresh) cursor_.setBlockFormat(afterFrameFormat());
    const bool header = !block.language.isEmpty();
    // The box: its border and background. Without a header the code stands in it directly.
    QTextFrameFormat box;
    box.setBorder(1);
    box.setBorderBrush(style_.codeBlockBorder);
    box.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // With a header the inner frame carries the padding, so that the header's background reaches
    // the border.
    box.setPadding(header ? 0 : style_.codeBlockPadding);
    box.setBackground(style_.codeBlockBackground);
    box.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    box.setTopMargin(style_.blockSpacing / 2);
    box.setBottomMargin(style_.blockSpacing);
    box.setLeftMargin(leftIndent(block));
    if (block.quote > 0) box.setProperty(kQuoteDepthProperty, block.quote);
    QTextFrame* outer = cursor_.insertFrame(box);
    QTextFrame* frame = outer;
    if (header) {
        // The header (language and copy icon) is a table of its own and the code a frame below it, both in
        // the box: Qt lays a table out whole on every change, a frame only from the changed block on, so
        // code streamed into the block stays cheap. Neither draws a border: the box's is the only one.
        cursor_.setBlockFormat(afterFrameFormat());
        QTextTableFormat format;
        format.setBorder(0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        format.setCellSpacing(0);
        format.setCellPadding(style_.codeBlockPadding / 2);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        // The second column is just wide enough for the 16 pixel icon and its padding; the
        // language takes the rest.
        format.setColumnWidthConstraints(
            {QTextLength(QTextLength::VariableLength, 0),
             QTextLength(QTextLength::FixedLength, 16 + style_.codeBlockPadding)});
        QTextTable* table = cursor_.insertTable(1, 2, format);
        QTextTableCellFormat headerCell;
        headerCell.setBackground(style_.codeHeaderBackground);
        headerCell.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        headerCell.setLeftPadding(style_.codeBlockPadding);
        table->cellAt(0, 0).setFormat(headerCell);
        headerCell.setLeftPadding(0);
        headerCell.setRightPadding(style_.codeBlockPadding / 2);
        table->cellAt(0, 1).setFormat(headerCell);
        QTextCharFormat label;
        label.setFontFamilies({style_.monospaceFamily});
        setPixelSize(label, style_.codeBlockSize - 1);
        label.setForeground(style_.textColor.lighter(160));
        table->cellAt(0, 0).firstCursorPosition().insertText(block.language, label);
        QTextCursor copy = table->cellAt(0, 1).firstCursorPosition();
        QTextBlockFormat right;
        right.setAlignment(Qt::AlignRight);
        copy.setBlockFormat(right);
        QTextImageFormat icon;
        icon.setName(copyIconName());
        icon.setWidth(16);
        icon.setHeight(16);
        icon.setAnchor(true);
        icon.setAnchorHref(copyHref(codeIndex));
        icon.setToolTip(style_.copyToolTip);
        icon.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        copy.insertImage(icon);
        // The cursor is still in the table's first cell; without this step the code frame would be
        // inserted there.
        moveAfter(table);
        QTextFrameFormat code;
        code.setPadding(style_.codeBlockPadding);
        code.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        frame = cursor_.insertFrame(code);
    }
    // Taken before the code goes in: patches and colours count from here.
    written.codeStart = cursor_.position();
    cursor_.insertText(codeText(block.code, 0), codeFormat());
    written.code = frame;
    // Qt keeps a block after the inner frame too, inside the box, and this takes its height away.
    // Without a header both pointers are the same frame, and endFrame does it.
    if (frame != outer) moveAfter(frame);
    endFrame(outer, written);
}

// The table is as wide as its widest row or its alignment list: 3 alignments and a row of 4 cells
// give 4 columns, and shorter rows leave empty cells. At least one row and one column are needed,
// since Qt inserts no table otherwise.
void DocumentWriter::writeTable(const Block& block, WrittenBlock& written) {
    size_t columns = block.alignments.size();
    for (const auto& row : block.rows) columns = std::max(columns, row.size());
    QTextTableFormat format = tableFormat(block, style_.tableBorder, style_.tableCellPadding);
    format.setHeaderRowCount(block.headerRows);
    QTextTable* table = cursor_.insertTable(int(block.rows.size()), int(columns), format);
    for (size_t r = 0; r < block.rows.size(); ++r) {
        const bool header = int(r) < block.headerRows;
        for (size_t c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(int(r), int(c));
            QTextTableCellFormat cellFormat;
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            if (header) cellFormat.setBackground(style_.codeHeaderBackground);
            cell.setFormat(cellFormat);
            // writeSpans writes at cursor_, so that is moved into the cell; endFrame brings it out
            // again.
            cursor_ = cell.firstCursorPosition();
            QTextBlockFormat alignment;
            alignment.setAlignment(c < block.alignments.size() ? block.alignments[c] : Qt::AlignLeft);
            cursor_.setBlockFormat(alignment);
            // No span starts are kept, because a table is not patched: any change to it writes it
            // anew.
            if (c < block.rows[r].size())
                writeSpans(block, block.rows[r][c], 0, 0, header ? Bold : 0, nullptr);
        }
    }
    endFrame(table, written);
}

// The position after a frame's last one lies in the block that follows it.
void DocumentWriter::moveAfter(QTextFrame* frame) {
    cursor_.setPosition(frame->lastPosition() + 1);
    cursor_.setBlockFormat(afterFrameFormat());
}

// Block and character format are left exactly as removeFrom restores them for a fresh block, so a
// block written later looks the same either way.
void DocumentWriter::endFrame(QTextFrame* frame, WrittenBlock& written) {
    moveAfter(frame);
    cursor_.setBlockCharFormat(QTextCharFormat());
    written.end = cursor_.position();
    written.frame = frame;
}

// Rewrites a text block from its first changed character on. What shapes the whole block (heading,
// quote, indent, marker, tightness) must be equal, as the block's format is not set again.
bool DocumentWriter::patchText(const Block& before, const Block& after, WrittenBlock& written) {
    if (before.kind != Block::Kind::Text || after.kind != Block::Kind::Text) return false;
    if (before.heading != after.heading || before.quote != after.quote || before.indent != after.indent ||
        before.marker != after.marker || before.tight != after.tight)
        return false;
    size_t k = 0;
    while (k < before.spans.size() && k < after.spans.size() && before.spans[k] == after.spans[k] &&
           sameLink(before, after, before.spans[k].link))
        ++k;
    int offset = 0;
    // A link is written whole (its builder sees all of its text): go back to where it starts.
    const int link = k < before.spans.size() ? before.spans[k].link : k > 0 ? before.spans[k - 1].link : -1;
    // True if the first change falls inside a link, or if the new spans carry on the link that
    // ended the old ones.
    const bool inLink =
        link >= 0 && (k < before.spans.size() || (k < after.spans.size() && after.spans[k].link == link));
    if (inLink) {
        while (k > 0 && before.spans[k - 1].link == link) --k;
    } else if (k < before.spans.size() && k < after.spans.size()) {
        const Span& a = before.spans[k];
        const Span& b = after.spans[k];
        // Only plain text of the same look can be continued in the middle. "Hello wor" growing to
        // "Hello world" gives offset 9, so just "ld" is inserted; with other flags the span is
        // written from its start.
        if (a.flags == b.flags && a.link == b.link && a.image.isEmpty() && b.image.isEmpty())
            offset = commonPrefix(a.text, b.text);
    }
    // Without a recorded start at k, spans were only added, and writing goes on at the end of the
    // text.
    const int position = k < written.spanStarts.size() ? written.spanStarts[k] + offset : written.end;
    removeFrom(position, false);
    // Cut back to k entries, so that writeSpans appends the start of span k at index k.
    written.spanStarts.resize(k);
    writeSpans(after, after.spans, k, offset, 0, &written.spanStarts);
    written.end = cursor_.position();
    return true;
}

// Replaces the changed end of the code and leaves box and header standing. Language, indent and
// quote depth must be equal, as they are built into those.
bool DocumentWriter::patchCode(const Block& before, const Block& after, WrittenBlock& written) {
    if (before.kind != Block::Kind::Code || after.kind != Block::Kind::Code) return false;
    if (before.language != after.language || before.indent != after.indent || before.quote != after.quote ||
        !written.frame || !written.code)
        return false;
    // "a\nb" growing to "a\nbc" gives 3: nothing is removed and one character is inserted at
    // codeStart + 3.
    const int offset = commonPrefix(before.code, after.code);
    QTextCursor code(document_);
    // The colours were for the code as it was: the block goes back to one colour until it is finished again.
    uncolour(written);
    code.setPosition(written.codeStart + offset);
    code.setPosition(written.code->lastPosition(), QTextCursor::KeepAnchor);
    if (code.hasSelection()) code.removeSelectedText();
    code.insertText(codeText(after.code, offset), codeFormat());
    // The frame grew or shrank with its code, so the recorded end is worked out again; codeStart
    // lies before the change and holds.
    written.end = written.frame->lastPosition() + 1;
    return true;
}

QTextTableFormat DocumentWriter::tableFormat(const Block& block, const QColor& border, qreal padding) const {
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderBrush(border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // Neighbouring cells share one line instead of each drawing its own.
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(padding);
    format.setTopMargin(style_.blockSpacing / 2);
    format.setBottomMargin(style_.blockSpacing);
    format.setLeftMargin(leftIndent(block));
    if (block.quote > 0) format.setProperty(kQuoteDepthProperty, block.quote);
    return format;
}

QTextBlockFormat DocumentWriter::afterFrameFormat() {
    // Qt keeps a block after every frame: while nothing stands in it, it takes no room.
    QTextBlockFormat format;
    // Text that takes this block over gets a whole new block format from startText, and with it a
    // normal line height.
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    return format;
}

qreal DocumentWriter::leftIndent(const Block& block) const {
    return block.indent * style_.listIndent + block.quote * style_.quoteStep();
}

// Also the format uncolour goes back to, so code looks the same before colouring and after its
// removal.
QTextCharFormat DocumentWriter::codeFormat() const {
    QTextCharFormat format;
    format.setFontFamilies({style_.monospaceFamily});
    setPixelSize(format, style_.codeBlockSize);
    format.setForeground(style_.codeTextColor.isValid() ? style_.codeTextColor : style_.textColor);
    return format;
}

QTextBlockFormat DocumentWriter::blockFormat(const Block& block) const {
    QTextBlockFormat format;
    format.setLeftMargin(leftIndent(block));
    // The first line starts left of the margin, so the marker hangs there and wrapped lines align
    // with the margin: a list indent of 20 gives -16.
    if (!block.marker.isEmpty()) format.setTextIndent(-style_.listIndent * 0.8);
    if (block.heading > 0) format.setTopMargin(style_.blockSpacing * 1.5);
    // Items of a tight list stand closer: with a spacing of 8, 2 below instead of 8.
    format.setBottomMargin(block.indent > 0 && block.tight ? style_.blockSpacing / 4 : style_.blockSpacing);
    if (block.quote > 0) format.setProperty(kQuoteDepthProperty, block.quote);
    if (block.kind == Block::Kind::Rule)
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
    return format;
}

QTextCharFormat DocumentWriter::baseFormat(const Block& block) const {
    QTextCharFormat format;
    if (!style_.fontFamily.isEmpty()) format.setFontFamilies({style_.fontFamily});
    if (block.heading > 0) {
        // Levels outside 1 to 6 take the nearest one, which keeps the index between 0 and 5.
        setPixelSize(format, style_.headingSizes[size_t(std::clamp(block.heading, 1, 6) - 1)]);
        format.setFontWeight(QFont::Bold);
    } else {
        setPixelSize(format, style_.paragraphSize);
    }
    format.setForeground(style_.textColor);
    return format;
}

// Later settings win over earlier ones: the link colour is set last and so replaces the code
// colour. `extraFlags` adds to the span's own flags, as for the bold cells of a table's header.
QTextCharFormat DocumentWriter::spanFormat(const Block& block, const Span& span, quint8 extraFlags) const {
    QTextCharFormat format = baseFormat(block);
    const quint8 flags = span.flags | extraFlags;
    if (flags & Bold) format.setFontWeight(QFont::Bold);
    if (flags & Italic) format.setFontItalic(true);
    if (flags & Strike) format.setFontStrikeOut(true);
    if (flags & Code) {
        format.setFontFamilies({style_.monospaceFamily});
        // Inline code in a heading keeps the heading's size.
        if (block.heading == 0) setPixelSize(format, style_.inlineCodeSize);
        format.setBackground(style_.inlineCodeBackground);
        if (style_.codeTextColor.isValid()) format.setForeground(style_.codeTextColor);
    }
    // A link index outside the block's list leaves the span as ordinary text.
    if (span.link >= 0 && size_t(span.link) < block.links.size()) {
        const Link& link = block.links[size_t(span.link)];
        format.setAnchor(true);
        format.setAnchorHref(link.href);
        format.setForeground(style_.linkColor);
        format.setFontUnderline(true);
        if (!link.title.isEmpty()) format.setToolTip(link.title);
    }
    return format;
}

}  // namespace norv::markdown
