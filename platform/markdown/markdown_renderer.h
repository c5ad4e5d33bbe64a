#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <array>
#include <chrono>
#include <vector>

#include "platform/async/timer.h"
#include "platform/markdown/block_boundaries.h"
#include "platform/markdown/document_writer.h"
#include "platform/markdown/image_loader.h"
#include "platform/markdown/link_piece.h"
#include "platform/markdown/markdown_style.h"

namespace norv::markdown {

// Renders Markdown into a QTextDocument: headings, paragraphs, emphasis, lists, block quotes, rules, code
// blocks (a bordered frame; when the block names its language, a header table in it shows the language and
// a copy icon linked to copyHref, above a frame holding the code), tables, images and links.
//
// A streamed answer is rendered as it grows: append() reads again only the blocks after the last finished
// one and rewrites the document from the first place where that reading differs from the one before, so a
// piece costs in proportion to the open block, not to the answer; a long open block is read again on a
// doubling schedule, so that all readings together cost at most about twice the text. Once flushed, the
// document is what a render of the whole text makes. stream() adds pieces as they arrive and renders at most
// once a frame: a burst of pieces costs one render and one layout of the view, not one per piece.
//
// Code blocks are coloured by the rules of their language (syntax_highlight.h) once finished: when another
// block follows them or their closing fence ends the text; whether the text came whole or in pieces.
//
// Images are fetched through the ImageLoader (none: they show as failed); while loading they show a
// progress box. Links go through the LinkBuilder when one is set.
class MarkdownRenderer : public QObject {
    Q_OBJECT
public:
    explicit MarkdownRenderer(QTextDocument* document, QObject* parent = nullptr);
    ~MarkdownRenderer() override;

    QTextDocument* document() const { return document_; }

    // Changing the style or the link builder renders the text again.
    void setStyle(const MarkdownStyle& style);
    const MarkdownStyle& style() const { return style_; }
    void setLinkBuilder(LinkBuilder builder);
    void setImageLoader(ImageLoader* loader) { loader_ = loader; }

    // Renders `markdown` in place of whatever was shown.
    void setMarkdown(const QString& markdown);
    // Adds a piece at the end of the text and shows it now. While the open tail (what follows the last
    // finished block) is longer than kPlainTailFrom bytes, it is read again only once the text that came
    // since it was last read is at least half of it, or a block may have finished; meanwhile what came
    // shows as plain text below. So reading costs at most twice the text, whatever its shape. flush()
    // renders what shows as plain text.
    void append(const QString& piece);
    static constexpr qsizetype kPlainTailFrom = 4096;
    // Adds a piece of a streamed answer. The first piece of a frame is rendered at once; those that follow
    // within the frame wait for the next render and are rendered together. Renders keep a bounded share of
    // the thread: the next one comes kDrawSpacing times the average cost of the last kCostWindow renders
    // later, in whole frames (at least one), and one frame later for every kOpenTailBytesPerFrame of the
    // open tail, which every render reads again. A render shows kFrameBytes of new text for each frame it
    // stands for, but no more than its measured cost per byte lets it show within kRenderBudget, so that a
    // backlog shows over several frames instead of stalling one. While a backlog waits (more than
    // kFrameBytes, and at least what a render shows, is left after a render: text came faster than renders so
    // spaced show it), each render shows what kRenderBudget allows and the next one comes kBacklogSpacing
    // times the average cost later, so that the window catches up with the text in budgeted steps instead of
    // falling further behind. Less than a render's worth left over waits for the next spaced render, which
    // shows it with what came meanwhile, instead of taking a smaller render of its own. A render's cost is
    // the processor time the thread spent on it (Clock::threadTime): time the thread waited for a busy
    // processor is no cost of the render, and would make renders smaller and more frequent. markdown() holds
    // every piece at once.
    void stream(const QString& piece);
    // Renders everything that waits now.
    void flush();
    // Takes the text back to its first `length` UTF-16 units, as when the end of a streamed answer is
    // withdrawn, and renders again only the open tail. When the cut falls before the open tail, only white
    // space may lie between them, and the text is kept up to the open tail: it shows the same. Returns the
    // length of the text kept, or -1 when the cut would reach into the finished blocks; nothing changes then
    // (the caller renders the text anew).
    qsizetype cutBack(qsizetype length);
    bool hasPendingPieces() const { return read_ < utf8_.size(); }
    static constexpr std::chrono::milliseconds kFrame{16};
    static constexpr qsizetype kFrameBytes = 2048;
    static constexpr int kDrawSpacing = 32;
    static constexpr int kBacklogSpacing = 4;
    static constexpr int kCostWindow = 4;
    static constexpr qsizetype kOpenTailBytesPerFrame = 8192;
    // What a render of a stream should cost at most, with what the view does on changed(); the renders
    // above are sized to it from what the last ones cost.
    static constexpr std::chrono::milliseconds kRenderBudget{4};
    // However costly renders seem, one shows at least this much of what waits.
    static constexpr qsizetype kMinRenderBytes = 512;
    // The time from a render of a stream to the next one.
    std::chrono::milliseconds frameInterval() const;
    // The most one render of a stream shows now: unbounded until a render has been measured.
    qsizetype renderBytesLimit() const;
    void clear();
    QString markdown() const { return text_; }
    // The length, in UTF-16 units, of the text before the open tail: blocks that no later piece changes,
    // unless a link reference definition comes (definitionsSeen()), which may change any link before it.
    qsizetype settledLength() const;
    // Whether rendering the text before the open tail alone shows what the renderer shows of it: not when
    // it ends in a code block shown finished (coloured) only because a block came after it.
    bool settledStandsAlone() const { return settledStandsAlone_; }
    // Whether the text rendered so far holds a link reference definition, or ends in what reads as one.
    bool definitionsSeen() const;

    int codeBlockCount() const { return int(codes_.size()); }
    // The code of every block, by the index in its copy link.
    const std::vector<QString>& codeBlocks() const { return codes_; }
    // Whether a picture of the text is still on its way (its arrival is drawn into the document).
    bool isLoadingImages() const;
    // The code of a block by the index in its copy link; empty when out of range.
    QString codeBlock(int index) const;
    // The index that `href` names, when it is a copy link; -1 otherwise.
    static int copyIndex(const QString& href);
    // The address of the picture that the document's image `name` shows; empty for other images.
    static QString imageUrl(const QString& name);

signals:
    void changed();
    // A picture of the text was drawn anew where it stands (its loading went on): the document's layout does
    // not see that, so whoever shows the document paints it again. Everything else a change redraws is in
    // the area the document's layout reports as changed.
    void imageRedrawn();

private:
    struct ImageEntry {
        enum class State { Loading, Ready, Failed, Held } state = State::Loading;
        QString heldLabel;
        qreal fraction = -1;  // of the bytes loaded; -1 while the size is unknown
        QImage image;
        QPointer<ImageReply> reply;
    };

    bool addText(const QString& piece);
    void renderAll();
    void renderTail() { renderUpTo(utf8_.size()); }
    // Renders the first `end` bytes of the text. `mayWait`: when reading the open tail again would cost
    // more than twice what came since the last reading, shows what came as plain text instead.
    void renderUpTo(qsizetype end, bool mayWait = false);
    bool readingWaits(QByteArrayView source) const;
    void showPlain(QByteArrayView source);
    void dropPlain();
    // The cost of the last kCostWindow renders of a stream together.
    std::chrono::nanoseconds windowCost() const;
    // Renders the share of `frames` frames of what waits and opens the next frame.
    void renderFrame(qsizetype frames);
    void collectCodes();
    ImageSlot imageSlot(const QString& url);
    void drawImage(const QString& url);
    void addCopyIcon();

    QTextDocument* document_;
    MarkdownStyle style_;
    LinkBuilder linkBuilder_;
    ImageLoader* loader_ = nullptr;
    DocumentWriter writer_;
    QString text_;
    QByteArray utf8_;
    QChar pendingSurrogate_;
    qsizetype tailStart_ = 0;  // byte offset where the open tail begins
    // What settledLength() counted: the units of the first settledBytes_ bytes, never past tailStart_.
    mutable qsizetype settledBytes_ = 0;
    mutable qsizetype settledUnits_ = 0;
    bool settledStandsAlone_ = true;
    BlockBoundaries boundaries_;
    OpenTail tail_;
    std::vector<QString> codes_;
    QHash<QString, ImageEntry> images_;
    qsizetype shown_ = 0;  // bytes of the text shown, rendered or as plain text
    qsizetype read_ = 0;   // bytes of the text rendered
    // Where the text after read_ starts in the document, -1 while none shows as plain text; the last block's
    // formats before it, given back when it goes.
    int plainStart_ = -1;
    QTextBlockFormat plainBlockFormat_;
    QTextCharFormat plainCharFormat_;
    // Whether the last reading that could settle at a boundary did: one that did not leaves the next
    // readings to the size rule alone.
    bool boundariesSettle_ = true;
    // The last renders of the stream: their cost in the thread's processor time and the bytes they showed
    // (none for a place not used yet).
    struct MeasuredRender {
        std::chrono::nanoseconds cost{0};
        qsizetype bytes = 0;
    };
    std::array<MeasuredRender, kCostWindow> measured_{};
    size_t nextMeasured_ = 0;
    bool backlog_ = false;
    // Open while a frame that had a render runs; pieces streamed meanwhile wait for its end.
    norv::Timer frame_;
};

}  // namespace norv::markdown
