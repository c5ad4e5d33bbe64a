/*
 * Shows a rendered document at the full height of its content, with its own scroll bars switched
 * off. Height follows width: a change of the document's size or of the view's width calls
 * updateGeometry, and the layout then asks heightForWidth, which lays the text out again when the
 * width differs. A click passes through mouseReleaseEvent, which keeps the target as written, and
 * then through follow, which tells a copy icon from an ordinary link. Painting adds the quote bars
 * over what the browser drew.
 */
#include "platform/markdown/markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "platform/markdown/markdown_view_properties.h"

namespace norv::markdown {

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent), renderer_(document(), this) {
    // With both switched off a click only emits anchorClicked; otherwise the browser would load
    // the target in place of the rendered text.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::follow);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    // A render repaints what the document's layout reports as changed, not the whole view.
    connect(&renderer_, &MarkdownRenderer::imageRedrawn, viewport(), qOverload<>(&QWidget::update));
}

// The flush comes before the code blocks are read, so that pieces still waiting are in both the
// document and the list.
std::optional<MarkdownView::Rendered> MarkdownView::takeRendered() {
    if (renderer_.isLoadingImages()) return std::nullopt;
    renderer_.flush();
    Rendered rendered;
    rendered.codes = renderer_.codeBlocks();
    QTextDocument* taken = document();
    // Nothing of the view stays tied to it: the document is the taker's from here.
    QObject::disconnect(taken, nullptr, this, nullptr);
    QObject::disconnect(taken, nullptr, &renderer_, nullptr);
    // The layout is a sender of its own: disconnecting the document does not end the
    // documentSizeChanged connection.
    QObject::disconnect(taken->documentLayout(), nullptr, this, nullptr);
    // Must come before setDocument, which deletes the old document while it is still a child of
    // the editor.
    taken->setParent(nullptr);
    setDocument(new QTextDocument(this));
    rendered.document.reset(taken);
    return rendered;
}

QSize MarkdownView::sizeHint() const {
    const int width = std::max(1, this->width());
    return {width, heightForWidth(width)};
}

// Width 0 lets a layout make the view as narrow as it likes, while the height stays what the
// present width needs, so that no text is cut off.
QSize MarkdownView::minimumSizeHint() const {
    return {0, heightForWidth(std::max(1, width()))};
}

int MarkdownView::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextDocument* doc = document();
    if (std::abs(doc->textWidth() - (width - margins.left() - margins.right())) > 0.5)
        doc->setTextWidth(width - margins.left() - margins.right());
    return int(std::ceil(doc->size().height())) + margins.top() + margins.bottom();
}

void MarkdownView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    updateGeometry();
}

// The base class emits anchorClicked during its own handler, so the target has to be set before
// that call. Clearing it afterwards makes a link activated by keyboard use its own URL, not the
// last one clicked.
void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
    clickedAnchor_ = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);
    clickedAnchor_.clear();
}

void MarkdownView::follow(const QUrl& url) {
    const QString href = clickedAnchor_.isEmpty() ? url.toString() : clickedAnchor_;
    const int copy = MarkdownRenderer::copyIndex(href);
    if (copy >= 0) {
        emit codeCopyRequested(renderer_.codeBlock(copy));
        return;
    }
    emit linkActivated(href);
}

void MarkdownView::paintEvent(QPaintEvent* event) {
    QTextBrowser::paintEvent(event);
    // Quote bars: one per depth, left of the quoted blocks. Only the blocks in the painted area are looked
    // at, so that painting does not grow with the length of the text.
    const MarkdownStyle& style = renderer_.style();
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    const QRectF area = QRectF(event->rect()).translated(offset);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // The hit test can answer -1, hence the lower bound of 0 for the first block looked at.
    const int at = layout->hitTest(QPointF(0, area.top()), Qt::FuzzyHit);
    QTextBlock block = document()->findBlock(std::max(0, at));
    // Cells left of the one hit share its row.
    while (block.previous().isValid() && layout->blockBoundingRect(block.previous()).bottom() > area.top())
        block = block.previous();
    const QTextFrame* root = document()->rootFrame();
    const QTextFrame* drawn = nullptr;
    for (; block.isValid(); block = block.next()) {
        QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() > area.bottom()) break;
        int depth = block.blockFormat().intProperty(kQuoteDepthProperty);
        // A quoted code block or table is a frame: its bar runs beside the whole frame.
        QTextFrame* frame = QTextCursor(block).currentFrame();
        while (frame && frame->parentFrame() && frame->parentFrame() != root) frame = frame->parentFrame();
        if (frame && frame != root) {
            // The blocks of one frame follow each other, so remembering the last frame is enough
            // to draw its bar once, not again for each cell or line.
            if (frame == drawn) continue;
            drawn = frame;
            depth = frame->frameFormat().intProperty(kQuoteDepthProperty);
            rect = layout->frameBoundingRect(frame);
        }
        if (depth <= 0) continue;
        // With a bar 4 wide the step is 16, so depth 2 draws bars at x = 0 and x = 16.
        for (int level = 0; level < depth; ++level) {
            const qreal x = document()->documentMargin() + level * style.quoteStep();
            painter.fillRect(QRectF(x, rect.top(), style.quoteBarWidth, rect.height()), style.quoteBarColor);
        }
    }
}

}  // namespace norv::markdown
