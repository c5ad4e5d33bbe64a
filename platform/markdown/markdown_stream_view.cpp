#include "platform/markdown/markdown_stream_view.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <utility>

namespace norv::markdown {

MarkdownStreamView::MarkdownStreamView(QWidget* parent, qsizetype segmentLength)
    : QWidget(parent), segmentLength_(segmentLength) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addView();
}

MarkdownStreamView::~MarkdownStreamView() {
    // The views go with the widget, after this: nothing of theirs may reach it meanwhile.
    for (MarkdownView* view : views_) forget(view);
}

void MarkdownStreamView::forget(MarkdownView* view) {
    QObject::disconnect(view, nullptr, this, nullptr);
    QObject::disconnect(&view->renderer(), nullptr, this, nullptr);
    QObject::disconnect(view->document()->documentLayout(), nullptr, this, nullptr);
}

void MarkdownStreamView::setPrepare(std::function<void(MarkdownView&)> prepare) {
    prepare_ = std::move(prepare);
    if (prepare_)
        for (MarkdownView* view : views_) prepare_(*view);
}

MarkdownView* MarkdownStreamView::addView() {
    auto* view = new MarkdownView(this);
    connect(view, &MarkdownView::linkActivated, this, &MarkdownStreamView::linkActivated);
    connect(view, &MarkdownView::codeCopyRequested, this, &MarkdownStreamView::codeCopyRequested);
    connect(&view->renderer(), &MarkdownRenderer::changed, this, [this, view] {
        // The text moving to a new view shows again there: until then nothing changed to the eye.
        if (splitting_) return;
        emit changed();
        // Only the last view grows. Its text moves on in another event: the renderer is still in the middle
        // of its render.
        if (view != views_.back() || check_.isActive()) return;
        check_ = norv::Timer::singleShot(std::chrono::milliseconds(0), [this] { splitIfLong(); });
    });
    connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] {
                placeViews();
                emit heightChanged();
            });
    views_.push_back(view);
    if (prepare_) prepare_(*view);
    view->setGeometry(0, 0, std::max(1, width()), 0);
    view->show();
    return view;
}

void MarkdownStreamView::stream(const QString& piece) {
    // Behind the text that moved to the new view and waits for its first render.
    if (!moved_.isEmpty()) {
        moved_ += piece;
        return;
    }
    views_.back()->renderer().stream(piece);
}

void MarkdownStreamView::feedMoved() {
    feed_.cancel();
    if (moved_.isEmpty()) return;
    views_.back()->renderer().stream(std::exchange(moved_, QString()));
}

void MarkdownStreamView::setMarkdown(const QString& markdown) {
    const bool fewer = views_.size() > 1;
    while (views_.size() > 1) {
        MarkdownView* view = views_.back();
        views_.pop_back();
        forget(view);
        // Hidden at once: it would be drawn until its deletion comes round.
        view->hide();
        view->deleteLater();
    }
    feed_.cancel();
    moved_.clear();
    views_.front()->renderer().setMarkdown(markdown);
    if (fewer) {
        placeViews();
        emit heightChanged();
    }
}

void MarkdownStreamView::flush() {
    feedMoved();
    for (MarkdownView* view : views_) view->renderer().flush();
}

qsizetype MarkdownStreamView::cutBack(qsizetype length) {
    feedMoved();
    // Where the last view's text starts in the whole text.
    qsizetype start = 0;
    for (size_t i = 0; i + 1 < views_.size(); ++i) start += views_[i]->renderer().markdown().size();
    if (length < start) return -1;
    const qsizetype kept = views_.back()->renderer().cutBack(length - start);
    return kept < 0 ? -1 : start + kept;
}

bool MarkdownStreamView::hasPendingPieces() const {
    return !moved_.isEmpty() || views_.back()->renderer().hasPendingPieces();
}

QString MarkdownStreamView::markdown() const {
    QString text;
    for (const MarkdownView* view : views_) text += view->renderer().markdown();
    return text + moved_;
}

void MarkdownStreamView::splitIfLong() {
    if (!moved_.isEmpty()) return;
    MarkdownRenderer& last = views_.back()->renderer();
    if (last.definitionsSeen()) {
        if (views_.size() > 1) joinAll();
        return;
    }
    if (!last.settledStandsAlone()) return;
    const qsizetype settled = last.settledLength();
    if (settled < segmentLength_) return;
    const QString rest = last.markdown().mid(settled);
    splitting_ = true;
    const qsizetype kept = last.cutBack(settled);
    // Cut at the open tail, which stands after the finished blocks: it always holds.
    if (kept != settled) {
        splitting_ = false;
        return;
    }
    // The new view's first render comes in an event of its own: with the cut and the new view, it would
    // make this one long. What streams in meanwhile goes behind it.
    moved_ = rest;
    addView();
    splitting_ = false;
    if (!moved_.isEmpty())
        feed_ = norv::Timer::singleShot(std::chrono::milliseconds(0), [this] { feedMoved(); });
    placeViews();
    emit heightChanged();
}

void MarkdownStreamView::joinAll() {
    setMarkdown(markdown());
}

std::optional<std::vector<MarkdownView::Rendered>> MarkdownStreamView::takeRendered() {
    feedMoved();
    for (MarkdownView* view : views_)
        if (view->renderer().isLoadingImages()) return std::nullopt;
    std::vector<MarkdownView::Rendered> rendered;
    for (MarkdownView* view : views_) {
        // The document is the taker's: its changes are no longer this widget's.
        QObject::disconnect(view->document()->documentLayout(), nullptr, this, nullptr);
        std::optional<MarkdownView::Rendered> one = view->takeRendered();
        if (one) rendered.push_back(std::move(*one));
    }
    return rendered;
}

namespace {

// A block that takes room of its own: not the empty one Qt keeps next to a frame (the frame's own margins
// stand there) nor that of an empty document.
bool takesRoom(const QTextBlock& block) {
    return block.isValid() && (block.length() > 1 || block.blockFormat().hasProperty(
                                                         QTextFormat::BlockTrailingHorizontalRulerWidth));
}

}  // namespace

int MarkdownStreamView::spacingBetween(const QTextDocument& above, const QTextDocument& below) {
    const QTextBlock last = above.lastBlock();
    const QTextBlock first = below.firstBlock();
    if (!takesRoom(last) || !takesRoom(first)) return 0;
    return qRound(std::max(last.blockFormat().bottomMargin(), first.blockFormat().topMargin()));
}

int MarkdownStreamView::heightForWidth(int width) const {
    int height = 0;
    for (size_t i = 0; i < views_.size(); ++i) {
        if (i > 0) height += spacingBetween(*views_[i - 1]->document(), *views_[i]->document());
        height += views_[i]->heightForWidth(width);
    }
    return height;
}

QSize MarkdownStreamView::sizeHint() const {
    const int width = std::max(1, this->width());
    return {width, heightForWidth(width)};
}

QSize MarkdownStreamView::minimumSizeHint() const {
    return {0, heightForWidth(std::max(1, width()))};
}

void MarkdownStreamView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Laid out at the new width: the views' own resizing would come only once they are given it.
    const int width = std::max(1, this->width());
    for (MarkdownView* view : views_) (void)view->heightForWidth(width);
    placeViews();
}

void MarkdownStreamView::placeViews() {
    // The documents as they are laid out now: whoever asks the height for another width lays them out anew,
    // and their layouts report it.
    const int width = std::max(1, this->width());
    int y = 0;
    for (size_t i = 0; i < views_.size(); ++i) {
        MarkdownView* view = views_[i];
        if (i > 0) y += spacingBetween(*views_[i - 1]->document(), *view->document());
        const QMargins margins = view->contentsMargins();
        const int height =
            int(std::ceil(view->document()->size().height())) + margins.top() + margins.bottom();
        const QRect place(0, y, width, height);
        if (view->geometry() != place) view->setGeometry(place);
        y += height;
    }
    updateGeometry();
}

}  // namespace norv::markdown
