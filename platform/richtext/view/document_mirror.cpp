/*
 * Keeps a QTextDocument in step with a Document, with one block for each line and one object
 * character for each embed, so that positions agree in both. rebuild() fills the text from
 * nothing; apply() plays a delta onto it and then takes the formats of the touched parts from the
 * model. In apply() all text edits come before the formatting, because blocks are looked up by
 * model line number, which only fits once the texts match. Lists are mended last and from the top
 * down, because a line's list depends on the line above it.
 */
#include "platform/richtext/view/document_mirror.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <algorithm>

namespace norv::richtext {

namespace {

const QString kObjectChar = QString(QChar::ObjectReplacementCharacter);

// What Qt gives a block without a direction of its own: that of its first strongly directed character,
// else left to right. Qt finds it again for every block below an edit each time it lays the text out,
// reading each block's text, so every block carries it in its format instead.
Qt::LayoutDirection lineDirection(const Line& line) {
    for (const Leaf& leaf : line.leaves) {
        if (leaf.isEmbed) continue;
        const QString& text = leaf.text;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t ucs4 = text.at(i).unicode();
            // A character outside the basic plane takes two units and has a direction only as a
            // whole; a lone surrogate is looked up as it stands.
            if (QChar::isHighSurrogate(ucs4) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ucs4 = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            switch (QChar::direction(ucs4)) {
                case QChar::DirL:
                    return Qt::LeftToRight;
                case QChar::DirR:
                case QChar::DirAL:
                    return Qt::RightToLeft;
                // Digits, spaces and punctuation don't decide: a line of "12 - " followed by
                // Hebrew letters is right to left.
                default:
                    break;
            }
        }
    }
    return Qt::LeftToRight;
}

}  // namespace

// The pointers are kept and used without a null check, so all three must stay valid as long as the
// mirror is in use.
DocumentMirror::DocumentMirror(QTextDocument* mirror, const FormatBuilder* formats, EmbedObjects* embeds)
    : mirror_(mirror), formats_(formats), embeds_(embeds) {
    prepare(mirror_);
}

void DocumentMirror::prepare(QTextDocument* mirror) {
    mirror->setDocumentMargin(0);
    mirror->setIndentWidth(FormatBuilder::kIndentWidth);
}

// Steps away from `near` in doubling strides until the wanted block is enclosed, then halves the
// range, so a close guess needs few layout queries. With near = 100 and the wanted block 90, the
// probes 99, 97, 93 and 85 leave the range 86 to 93. This relies on the bottoms of blocks not
// decreasing down the text.
QTextBlock DocumentMirror::blockAt(const QTextDocument* mirror, qreal y, int near) {
    const QAbstractTextDocumentLayout* layout = mirror->documentLayout();
    const auto reachesBelow = [&](int number) {
        return layout->blockBoundingRect(mirror->findBlockByNumber(number)).bottom() > y;
    };
    // The wanted block is the first that reaches below `y` (the last one when none does), in [low, high].
    const int last = mirror->blockCount() - 1;
    // The guess may date from before an edit and lie past the last block.
    near = std::clamp(near, 0, last);
    int low = 0;
    int high = last;
    if (reachesBelow(near)) {
        high = near;
        for (int step = 1; high > 0; step *= 2) {
            const int probe = std::max(high - step, 0);
            if (!reachesBelow(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    } else {
        low = near + 1;
        for (int step = 1; low < last; step *= 2) {
            const int probe = std::min(low + step - 1, last);
            if (reachesBelow(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
        // When no block reaches below `y`, low has run one past the last block.
        low = std::min(low, last);
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (reachesBelow(middle))
            high = middle;
        else
            low = middle + 1;
    }
    QTextBlock block = mirror->findBlockByNumber(low);
    // `y` may fall in the gap above the block found, and the gap counts as part of the block
    // before. Above the first block there is none before, so the first is returned.
    if (block.previous().isValid() && layout->blockBoundingRect(block).top() > y) block = block.previous();
    return block;
}

void DocumentMirror::setPadding(const QMargins& padding) {
    padding_ = padding;
    applyPadding();
}

void DocumentMirror::applyPadding() {
    applyPadding(mirror_, padding_);
}

void DocumentMirror::applyPadding(QTextDocument* mirror, const QMargins& padding) {
    QTextFrameFormat root = mirror->rootFrame()->frameFormat();
    // Set again, the same padding would have the whole text laid out anew.
    if (root.leftMargin() == padding.left() && root.topMargin() == padding.top() &&
        root.rightMargin() == padding.right() && root.bottomMargin() == padding.bottom())
        return;
    root.setLeftMargin(padding.left());
    root.setTopMargin(padding.top());
    root.setRightMargin(padding.right());
    root.setBottomMargin(padding.bottom());
    mirror->rootFrame()->setFrameFormat(root);
}

void DocumentMirror::rebuild(const Document& model) {
    embeds_->clear();
    mirror_->clear();
    fill(mirror_, model, *formats_, padding_,
         [this](const Embed& embed, const Attributes& attributes, QTextCharFormat style) {
             // The last argument is the format the object character already has, as formatLeaves()
             // passes it; newly filled text has none.
             return embeds_->format(embed, attributes, std::move(style), {});
         });
}

void DocumentMirror::fill(QTextDocument* mirror, const Document& model, const FormatBuilder& formats,
                          const QMargins& padding, const EmbedFormatter& embedFormat) {
    // Set while there is no text yet, so that the change of margins doesn't lay out a full
    // document.
    applyPadding(mirror, padding);
    QTextCursor cursor(mirror);
    // Inside one edit block the layout hears of the whole fill once, at its end.
    cursor.beginEditBlock();
    QTextList* list = nullptr;
    QString previousKey;
    // Lines and leaves mostly have the attributes of the ones before them: each format is built once for
    // a run of them, and the one object shared, whose hash the document then works out once.
    const Attributes* formattedLine = nullptr;
    Qt::LayoutDirection formattedDirection = Qt::LeftToRight;
    QTextBlockFormat blockFormat;
    const Attributes* formattedLeaf = nullptr;
    const Attributes* formattedLeafLine = nullptr;
    QTextCharFormat format;
    for (qsizetype i = 0; i < model.lineCount(); ++i) {
        const Line& line = model.line(i);
        const Qt::LayoutDirection direction = lineDirection(line);
        if (!formattedLine || direction != formattedDirection || !(*formattedLine == line.attributes)) {
            blockFormat = blockFormatOf(formats, line, direction);
            formattedLine = &line.attributes;
            formattedDirection = direction;
        }
        if (i == 0)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat);
        // The shared block format names no list, so a block becomes a list item only here.
        const QString key = FormatBuilder::listKey(line.attributes);
        if (!key.isEmpty()) {
            if (key == previousKey && list)
                list->add(cursor.block());
            else
                list = cursor.createList(formats.listFormat(line.attributes));
        }
        // Stored for lines without a key too: the keys a, empty, a make two lists, not one.
        previousKey = key;
        for (const Leaf& leaf : line.leaves) {
            // A leaf's format depends on the attributes of its line as well, so both must match
            // before it is used again.
            if (!formattedLeaf || !(*formattedLeaf == leaf.attributes) ||
                !(*formattedLeafLine == line.attributes)) {
                format = formats.charFormat(leaf.attributes, line.attributes);
                formattedLeaf = &leaf.attributes;
                formattedLeafLine = &line.attributes;
            }
            if (leaf.isEmbed)
                cursor.insertText(kObjectChar, embedFormat(leaf.embed, leaf.attributes, format));
            else
                cursor.insertText(leaf.text, format);
        }
    }
    cursor.endEditBlock();
}

// Tells whether [from, to) takes in a line break, by comparing the blocks at both ends. In "ab",
// break, "cd" the range 1 to 2 stays in one block, while 1 to 3 covers the break at 2. A range
// that reaches characterCount() takes in the final break, after which there is no block to
// compare.
bool DocumentMirror::containsBreak(qsizetype from, qsizetype to) const {
    if (to >= mirror_->characterCount()) return true;
    return mirror_->findBlock(static_cast<int>(from)) != mirror_->findBlock(static_cast<int>(to));
}

// `model` must already contain `change`. A result of false means the mirror's text does not match
// the model, and then no formats were applied, though the text edits stay in place.
bool DocumentMirror::apply(const Document& model, const Delta& change) {
    QTextCursor cursor(mirror_);
    cursor.beginEditBlock();
    firstReshapedLine_ = -1;
    std::vector<Dirty> dirty;
    // Counts in the text as changed so far. Operations run from left to right, so later edits
    // don't move the ranges already noted as dirty, and these can be used as model positions
    // afterwards.
    qsizetype position = 0;
    bool inStep = true;
    for (const Op& op : change.ops()) {
        // Read again for each operation, because the edits move it.
        const qsizetype end = mirror_->characterCount() - 1;  // the model's final line break
        if (op.isRetain()) {
            const qsizetype count = op.length();
            // A retain without attributes changes nothing and only moves the position on.
            if (op.hasAttributes())
                dirty.push_back({position, position + count, containsBreak(position, position + count)});
            position += count;
        } else if (op.isDelete()) {
            // The final break can't be removed from a QTextDocument, so the count is cut before
            // it: in "ab", a delete of 5 at position 1 removes one character.
            const qsizetype count = std::min(op.length(), end - position);
            if (count <= 0) {
                inStep = false;
                continue;
            }
            const int from = static_cast<int>(position);
            const int to = static_cast<int>(position + count);
            // Both this call and containsBreak() need the range as it is before the text is
            // removed.
            embeds_->releaseRange(from, to);
            const bool joins = containsBreak(from, to);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            // Nothing of the deleted range is left, so only its place is noted. If a break went
            // with it, one block now stands for two, and the whole line is formatted anew.
            dirty.push_back({position, position, joins});
        } else if (op.isEmbed()) {
            if (position > end) {
                inStep = false;
                break;
            }
            cursor.setPosition(static_cast<int>(position));
            // The style is empty for now. The range noted next makes formatLeaves() build the real
            // one from the model and pass this format along with it.
            cursor.insertText(kObjectChar, embeds_->format(op.embed(), op.attributes(), {}, {}));
            dirty.push_back({position, position + 1, false});
            position += 1;
        } else {
            if (position > end) {
                inStep = false;
                break;
            }
            const QString& text = op.text();
            cursor.setPosition(static_cast<int>(position));
            // Inner line breaks become block boundaries.
            cursor.insertText(text);
            dirty.push_back({position, position + text.size(), text.contains(QLatin1Char('\n'))});
            position += text.size();
        }
    }

    // With different lengths, line numbers and positions would point at the wrong text, so nothing
    // is formatted.
    if (inStep && mirror_->characterCount() == model.length()) {
        std::vector<qsizetype> touchedLines;
        for (const Dirty& range : dirty) {
            if (range.wholeLines) {
                const qsizetype first = model.lineAt(range.from).line;
                const qsizetype last = model.lineAt(std::min(range.to, model.length() - 1)).line;
                if (firstReshapedLine_ < 0 || first < firstReshapedLine_) firstReshapedLine_ = first;
                for (qsizetype line = first; line <= last; ++line) {
                    formatLine(model, line);
                    touchedLines.push_back(line);
                }
            } else {
                // After a delete within a line the range is empty and no leaf needs a format, but
                // the line may have lost the character that set its direction.
                if (range.to > range.from) formatLeaves(model, range.from, range.to);
                refreshDirection(model, model.lineAt(range.from).line);
            }
        }
        if (!touchedLines.empty()) reconcileLists(model, std::move(touchedLines));
    } else {
        inStep = false;
    }
    cursor.endEditBlock();
    return inStep;
}

// Formats the leaves that overlap [from, to), each cut to that range: for a leaf at 0 to 5 and a
// range of 3 to 8, only 3 to 5 is set.
void DocumentMirror::formatLeaves(const Document& model, qsizetype from, qsizetype to) {
    Document::LinePosition at = model.lineAt(from);
    qsizetype lineIndex = at.line;
    qsizetype lineStart = at.start;
    QTextCursor cursor(mirror_);
    while (lineStart < to && lineIndex < model.lineCount()) {
        const Line& line = model.line(lineIndex);
        qsizetype position = lineStart;
        for (const Leaf& leaf : line.leaves) {
            const qsizetype leafEnd = position + leaf.length();
            if (leafEnd > from && position < to) {
                const int a = static_cast<int>(std::max(position, from));
                const int b = static_cast<int>(std::min(leafEnd, to));
                QTextCharFormat format = formats_->charFormat(leaf.attributes, line.attributes);
                if (leaf.isEmbed) {
                    // A cursor reports the format of the character before it, so the embed at `a`
                    // is read from a + 1.
                    cursor.setPosition(a + 1);
                    format = embeds_->format(leaf.embed, leaf.attributes, format, cursor.charFormat());
                }
                cursor.setPosition(a);
                cursor.setPosition(b, QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
            position = leafEnd;
            if (position >= to) break;
        }
        // A line's length includes its break, so this is where the next line starts.
        lineStart += line.length();
        ++lineIndex;
    }
}

void DocumentMirror::formatLine(const Document& model, qsizetype lineIndex) {
    const Line& line = model.line(lineIndex);
    QTextBlock block = mirror_->findBlockByNumber(static_cast<int>(lineIndex));
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // Setting a block format replaces all of it, so the present list is passed back in; whether
    // the line still belongs there is left to reconcileLists().
    setBlockFormat(block, blockFormat(line), block.textList());
    // The break's own format shapes the height of an empty line.
    cursor.setBlockCharFormat(formats_->charFormat({}, line.attributes));
    const qsizetype start = block.position();
    // The range stops before the break, which was formatted above; a length of 1 is a line with
    // nothing but its break.
    if (line.length() > 1) formatLeaves(model, start, start + line.length() - 1);
}

void DocumentMirror::reconcileLists(const Document& model, std::vector<qsizetype> lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    qsizetype walked = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Starts after the lines an earlier walk has covered, so none is visited twice.
        qsizetype line = std::max(lines[i], walked + 1);
        const qsizetype lastDirty = lines[i];
        while (line < model.lineCount()) {
            const bool changed = fixList(model, line);
            walked = line;
            const bool dirty = std::binary_search(lines.begin(), lines.end(), line);
            // A dirty line never ends the walk, even if its own list was right: its key may have
            // changed, so the line below has to be looked at too.
            if (!changed && !dirty && line > lastDirty) break;
            ++line;
        }
    }
}

QTextBlockFormat DocumentMirror::blockFormat(const Line& line) const {
    return blockFormat(line, lineDirection(line));
}

QTextBlockFormat DocumentMirror::blockFormat(const Line& line, Qt::LayoutDirection direction) const {
    return blockFormatOf(*formats_, line, direction);
}

QTextBlockFormat DocumentMirror::blockFormatOf(const FormatBuilder& formats, const Line& line,
                                               Qt::LayoutDirection direction) {
    QTextBlockFormat format = formats.blockFormat(line.attributes);
    format.setLayoutDirection(direction);
    return format;
}

void DocumentMirror::refreshDirection(const Document& model, qsizetype lineIndex) {
    const Qt::LayoutDirection direction = lineDirection(model.line(lineIndex));
    const QTextBlock block = mirror_->findBlockByNumber(static_cast<int>(lineIndex));
    // Most edits leave the direction alone, and returning here spares the block a needless format
    // change.
    if (!block.isValid() || block.blockFormat().layoutDirection() == direction) return;
    QTextBlockFormat format;
    format.setLayoutDirection(direction);
    // Merging touches only the direction, so the block's list and its other settings stay.
    QTextCursor(block).mergeBlockFormat(format);
}

void DocumentMirror::setBlockFormat(const QTextBlock& block, QTextBlockFormat format, QTextList* list) {
    // A block's list is the object index in its format: setting a format must name it again.
    if (list) format.setObjectIndex(list->objectIndex());
    QTextCursor(block).setBlockFormat(format);
}

// Puts one line into the list it belongs to and returns whether anything changed, which tells
// reconcileLists() to go on. The line above must be right already, because its list is the one
// joined.
bool DocumentMirror::fixList(const Document& model, qsizetype lineIndex) {
    const Attributes& attributes = model.line(lineIndex).attributes;
    const QString key = FormatBuilder::listKey(attributes);
    QTextBlock block = mirror_->findBlockByNumber(static_cast<int>(lineIndex));
    if (!block.isValid()) return false;
    QTextList* current = block.textList();

    if (key.isEmpty()) {
        if (!current) return false;
        // The format built from the model names no list, so setting it takes the block out of its
        // old one.
        setBlockFormat(block, blockFormat(model.line(lineIndex)), nullptr);
        return true;
    }

    QTextList* previousList = nullptr;
    if (lineIndex > 0 && FormatBuilder::listKey(model.line(lineIndex - 1).attributes) == key)
        previousList = block.previous().textList();

    if (previousList) {
        if (current == previousList) return false;
        setBlockFormat(block, blockFormat(model.line(lineIndex)), previousList);
        return true;
    }

    // The first item of its run: a list of its own.
    const QTextListFormat wanted = formats_->listFormat(attributes);
    // A block that already leads its list keeps it, and only the style and indent are compared.
    // One further down needs a new list: if the middle of three items becomes plain text, the
    // third is still item 1 of the old list and must start its own.
    if (current && current->itemNumber(block) == 0) {
        const QTextListFormat have = current->format();
        if (have.style() != wanted.style() || have.indent() != wanted.indent()) {
            current->setFormat(wanted);
            return true;
        }
        return false;
    }
    setBlockFormat(block, blockFormat(model.line(lineIndex)), nullptr);
    QTextCursor(block).createList(wanted);
    return true;
}

}  // namespace norv::richtext
