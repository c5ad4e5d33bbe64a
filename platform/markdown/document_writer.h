#pragma once

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableFormat>
#include <functional>
#include <vector>

#include "platform/markdown/link_piece.h"
#include "platform/markdown/markdown_blocks.h"
#include "platform/markdown/markdown_style.h"

namespace norv::markdown {

// Where a block stands in the document once written.
struct WrittenBlock {
    int end = 0;                  // first position after it (after a table: the start of the block below)
    std::vector<int> spanStarts;  // text blocks: where each span starts
    int codeStart = -1;           // code blocks: where the code starts
    QPointer<QTextFrame> frame;   // code blocks and tables
    QPointer<QTextFrame> code;    // code blocks: the frame holding the code (the block's own or one in it)
    bool coloured = false;        // code blocks: syntax colouring applied
};

// The blocks at the end of the document that may still change, and what they were written on.
struct OpenTail {
    int origin = 0;           // where the first of them starts to be written
    bool originFresh = true;  // at `origin` stands an empty block for the next one to take
    int codeBase = 0;         // code blocks before the tail
    std::vector<Block> blocks;
    std::vector<WrittenBlock> written;
};

// An image as the document shows it now: the resource it is drawn from and its size on screen.
struct ImageSlot {
    QString name;
    QSizeF size;
};

// Writes blocks at the end of a document. update() compares the blocks of a new reading of the tail with
// those written before and rewrites only from the first difference: text appended to the last span is
// inserted, nothing else is touched.
class DocumentWriter {
public:
    DocumentWriter(QTextDocument* document, const MarkdownStyle& style, const LinkBuilder& linkBuilder,
                   std::function<ImageSlot(const QString& url)> images);

    void update(OpenTail& tail, std::vector<Block> blocks);
    // Takes the first `count` blocks out of the tail: they are final.
    static void settle(OpenTail& tail, size_t count);
    // Colours the code blocks of the tail that are finished, those that another block follows (an open
    // fence would have taken it in) and the last one when `lastFinished`, and takes the colours off those
    // that are not (a later piece showed the fence was not closing after all).
    void colourFinished(OpenTail& tail, bool lastFinished);

    static QString copyIconName() { return QStringLiteral("norv-icon:copy"); }
    static QString copyHref(int index) { return QStringLiteral("norv-copy:%1").arg(index); }

private:
    void removeFrom(int position, bool fresh);
    void writeBlock(const Block& block, bool fresh, int codeIndex, WrittenBlock& written);
    void startText(const Block& block, bool fresh);
    void writeSpans(const Block& block, const std::vector<Span>& spans, size_t from, int offset,
                    quint8 extraFlags, std::vector<int>* starts);
    void writeCode(const Block& block, bool fresh, int codeIndex, WrittenBlock& written);
    void writeTable(const Block& block, WrittenBlock& written);
    // Puts the cursor in the block after `frame`, which takes no room while empty.
    void moveAfter(QTextFrame* frame);
    void endFrame(QTextFrame* frame, WrittenBlock& written);
    bool patchText(const Block& before, const Block& after, WrittenBlock& written);
    bool patchCode(const Block& before, const Block& after, WrittenBlock& written);
    void colour(const Block& block, WrittenBlock& written);
    void uncolour(WrittenBlock& written);

    QTextTableFormat tableFormat(const Block& block, const QColor& border, qreal padding) const;
    static QTextBlockFormat afterFrameFormat();
    qreal leftIndent(const Block& block) const;
    QTextCharFormat codeFormat() const;
    QTextBlockFormat blockFormat(const Block& block) const;
    QTextCharFormat baseFormat(const Block& block) const;
    QTextCharFormat spanFormat(const Block& block, const Span& span, quint8 extraFlags) const;

    QTextDocument* document_;
    QTextCursor cursor_;
    const MarkdownStyle& style_;
    const LinkBuilder& linkBuilder_;
    std::function<ImageSlot(const QString&)> images_;
};

}  // namespace norv::markdown
