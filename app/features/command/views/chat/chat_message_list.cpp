#include "app/features/command/views/chat/chat_message_list.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

#include "app/common/theme.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/source_button.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/markdown/markdown_stream_view.h"
#include "platform/markdown/markdown_view.h"
#include "platform/markdown/network_image_loader.h"

namespace app {

namespace {

// Whether `now` is `before` with another text: what the row draws around the text is the same. (The steps of
// a note answer carry the text in their notes' answer too.)
bool onlyTextChanged(const ChatEntry& before, const ChatEntry& now) {
    if (before.role != now.role || before.failed != now.failed || before.thinking != now.thinking ||
        before.urlData != now.urlData || before.spaceData != now.spaceData || before.pdfData != now.pdfData ||
        before.noteData.has_value() != now.noteData.has_value())
        return false;
    if (!before.noteData) return true;
    const QList<NoteReference>& was = before.noteData->notes;
    const QList<NoteReference>& is = now.noteData->notes;
    if (was.size() != is.size()) return false;
    for (qsizetype i = 0; i < was.size(); ++i)
        if (was[i].id != is[i].id || was[i].title != is[i].title) return false;
    return true;
}

}  // namespace

class ChatMessageList::AnswerImages : public norv::markdown::ImageLoader {
public:
    explicit AnswerImages(ChatMessageList* list) : list_(list) {}

    // A picture of an answer is fetched only once the user asked for it: a model's answer may hold an address
    // made to carry what the model read (other people's notes and documents) to the host it names.
    bool isHeld(const QString& url) const {
        return norv::markdown::NetworkImageLoader::fetchable(QUrl(url)) && !allowed_.contains(url);
    }
    void allow(const QString& url) { allowed_.insert(url); }

    norv::markdown::ImageReply* load(const QUrl& url) override {
        if (isHeld(url.toString())) {
            auto* held = new norv::markdown::ImageReply;
            held->setHeldLabel(QStringLiteral("%1의 이미지 · 클릭하면 불러옵니다").arg(url.host()));
            return held;
        }
        norv::markdown::ImageReply* reply = network_.load(url);
        // Queued: after the renderer that asked has taken the news in.
        connect(
            reply, &norv::markdown::ImageReply::progress, list_,
            [list = list_] { list->viewport()->update(); }, Qt::QueuedConnection);
        connect(
            reply, &norv::markdown::ImageReply::finished, list_, [list = list_] { list->imageArrived(); },
            Qt::QueuedConnection);
        return reply;
    }

private:
    ChatMessageList* list_;
    norv::markdown::NetworkImageLoader network_;
    QSet<QString> allowed_;
};

ChatMessageList::ChatMessageList(ChatMessageModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), images_(std::make_unique<AnswerImages>(this)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    connect(&spinner_, &QVariantAnimation::valueChanged, viewport(), [this] { viewport()->update(); });
    connect(model_, &QAbstractItemModel::modelReset, this, &ChatMessageList::rebuildRows);
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // The pipeline writes only the last entry; anything else is laid out again from scratch.
                if (from.row() == to.row() && to.row() == model_->rowCount() - 1)
                    lastRowChanged();
                else
                    rebuildRows();
            });
    connect(model_, &ChatMessageModel::responseCompleteChanged, this, [this] {
        // The actions show on every answer at once, and a finished answer is painted from now on.
        laidOutWidth_ = 0;
        if (!rows_.empty()) {
            // The live view hands its rendering to the row instead of the row rendering the answer again.
            const ChatEntry& entry = model_->entries().back();
            std::optional<std::vector<ChatMessageRow::RenderedPart>> rendered;
            if (model_->isResponseComplete() && onlyTextChanged(rows_.back().entry(), entry))
                rendered = takeLiveRendering(entry);
            // A selection dragged from the rows above into the answer while it streamed stays when the
            // answer ends: the answer's row showed the live view, not its own text, so its end in that row
            // reaches to the end of the finished answer.
            const int last = int(rows_.size()) - 1;
            std::optional<TextPoint> keptFrom;
            if (model_->isResponseComplete() && hasSelection()) {
                const TextPoint from = std::min(*anchor_, *reach_);
                if (from.row < last && std::max(*anchor_, *reach_).row >= last) keptFrom = from;
            }
            dropSelectionFrom(last);
            rows_.back() = ChatMessageRow(entry, images_.get(), &look_);
            if (rendered) rows_.back().adoptBody(std::move(*rendered));
            measured_.back() = false;
            if (keptFrom) {
                anchor_ = keptFrom;
                reach_ = TextPoint{last, ChatRowSelection().to};
            }
        }
        syncLive();
        relayout();
    });
    rebuildRows();
}

ChatMessageList::~ChatMessageList() = default;

void ChatMessageList::setLoadingState(bool isWebSearch, std::optional<ProgressInfo> progress) {
    loadingIsWeb_ = isWebSearch;
    loadingProgress_ = std::move(progress);
    if (loading_) loading_->rebuild(true, loadingIsWeb_, loadingProgress_);
}

int ChatMessageList::renderedRowCount() const {
    return int(std::count_if(rows_.begin(), rows_.end(),
                             [](const ChatMessageRow& row) { return row.isRendered(); }));
}

QRect ChatMessageList::rowRect(int row) const {
    for (const Placed& placed : placed_)
        if (placed.row == row) return placed.rect;
    return {};
}

QRect ChatMessageList::rowTextRect(int row) const {
    const QRect rect = rowRect(row);
    return rect.isEmpty() ? QRect() : rows_[size_t(row)].bodyRect().translated(rect.topLeft());
}

void ChatMessageList::scrollToBottom() {
    fromBottom_ = 0;
    relayout();
}

int ChatMessageList::contentWidth() const {
    return std::max(1, viewport()->width() - 2 * sidePadding_);
}

void ChatMessageList::setLook(ChatRowLook look) {
    look_ = std::move(look);
    if (liveView_)
        for (norv::markdown::MarkdownView* view : liveView_->views())
            ChatMessageRow::styleRenderer(view->renderer(), look_, window() ? window()->width() : width());
    rebuildRows();
}

void ChatMessageList::setBottomPadding(int padding) {
    bottomPadding_ = padding;
    rebuildRows();
}

void ChatMessageList::setSidePadding(int padding) {
    sidePadding_ = padding;
    rebuildRows();
}

void ChatMessageList::rebuildRows() {
    dropSelectionFrom(0);
    rows_.clear();
    heights_.clear();
    measured_.clear();
    total_ = kTopPadding + bottomPadding_;
    fromBottom_ = 0;
    rowsInserted(0, model_->rowCount() - 1);
}

void ChatMessageList::rowsInserted(int first, int last) {
    if (last < first) {
        syncLive();
        relayout();
        return;
    }
    if (first < int(rows_.size())) dropSelectionFrom(first);
    const int width = contentWidth();
    // A live answer that rows now follow (lines of its actions) stops being live: its row, left as it was
    // while the live view took the pieces, is made from the whole entry.
    if (liveView_ && first > 0 && first == int(rows_.size()) && isLiveEntry(rows_[first - 1].entry())) {
        rows_[first - 1] = ChatMessageRow(model_->entry(first - 1), images_.get(), &look_);
        measured_[first - 1] = false;
    }
    for (int row = first; row <= last; ++row) {
        rows_.insert(rows_.begin() + row, ChatMessageRow(model_->entry(row), images_.get(), &look_));
        const int estimate = rows_[row].estimatedHeight(width);
        heights_.insert(heights_.begin() + row, estimate);
        measured_.insert(measured_.begin() + row, false);
        total_ += estimate + (rows_.size() > 1 ? kSpacing : 0);
    }
    syncLive();
    relayout();
}

void ChatMessageList::loadPicture(const QString& url) {
    images_->allow(url);
    // The rows showing it render again and fetch it; the answer in progress takes it with its next piece.
    clearSelection();
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (!rows_[row].isRendered() || !rows_[row].entry().text.contains(url) || isLive(int(row))) continue;
        rows_[row] = ChatMessageRow(model_->entry(int(row)), images_.get(), &look_);
        measured_[row] = false;
    }
    relayout();
}

void ChatMessageList::imageArrived() {
    // A picture takes its own size in place of the loading box: the rows that show one measure again.
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (!rows_[row].isRendered()) continue;
        rows_[row].invalidate();
        measured_[row] = false;
    }
    relayout();
}

void ChatMessageList::lastRowChanged() {
    const int last = int(rows_.size()) - 1;
    if (last < 0) return;
    if (liveView_ && isLive(last) && onlyTextChanged(rows_[last].entry(), model_->entry(last))) {
        // A piece of the answer in progress: its live view takes it, repaints what it redraws and has the
        // list laid out when its height changes. The row around it stays as it is, and so does the list.
        syncLive();
        return;
    }
    dropSelectionFrom(last);
    rows_[last] = ChatMessageRow(model_->entry(last), images_.get(), &look_);
    measured_[last] = false;
    syncLive();
    relayout();
}

bool ChatMessageList::isLiveEntry(const ChatEntry& entry) const {
    return !model_->isResponseComplete() && !entry.isHuman() && !entry.isSystem() && !entry.failed;
}

bool ChatMessageList::isLive(int row) const {
    return row == int(rows_.size()) - 1 && isLiveEntry(rows_[row].entry());
}

void ChatMessageList::syncLive() {
    const int last = int(rows_.size()) - 1;
    const bool live = last >= 0 && isLive(last);
    // The model's text: a streamed piece leaves the row as it was.
    const QString text = live ? model_->entry(last).text : QString();
    // What goes is hidden at once: it would be drawn until its deletion comes round.
    if (!live || text.isEmpty()) {
        if (liveView_) {
            liveView_->hide();
            liveView_->deleteLater();
        }
        liveView_ = nullptr;
        liveText_.clear();
    }
    if (!live || !text.isEmpty()) {
        if (loading_) {
            loading_->hide();
            loading_->deleteLater();
        }
        loading_ = nullptr;
    }
    if (!live) return;
    if (text.isEmpty()) {
        if (!loading_) {
            loading_ =
                new SourceButton([] {}, true, loadingIsWeb_, loadingProgress_, std::nullopt, viewport());
            loading_->show();
        }
        return;
    }
    if (!liveView_) {
        liveView_ = new norv::markdown::MarkdownStreamView(viewport());
        liveView_->setPrepare([this](norv::markdown::MarkdownView& view) {
            view.setStyleSheet(QStringLiteral("background: transparent"));
            ChatMessageRow::styleRenderer(view.renderer(), look_, window() ? window()->width() : width());
            view.renderer().setImageLoader(images_.get());
            MarkdownLinkPill::buildGenerator(&view, chat_layout::kPillBackground, chat_layout::kPillText,
                                             LinkPillTextStyle{chat_layout::kPillText, 14, false});
        });
        connect(liveView_, &norv::markdown::MarkdownStreamView::codeCopyRequested, this,
                &ChatMessageList::codeCopyRequested);
        liveSized_ = connect(liveView_, &norv::markdown::MarkdownStreamView::heightChanged, this, [this] {
            if (!rows_.empty()) measured_.back() = false;
            relayout();
        });
        liveView_->show();
    }
    followText(text);
}

void ChatMessageList::followText(const QString& text) {
    norv::markdown::MarkdownStreamView& renderer = *liveView_;
    if (text.startsWith(liveText_) && !liveText_.isEmpty()) {
        renderer.stream(text.mid(liveText_.size()));
        liveText_ = text;
        return;
    }
    // The view holds the text and white space after it, which shows the same.
    if (liveText_.startsWith(text) && QStringView(liveText_).mid(text.size()).trimmed().isEmpty()) return;
    // The end of the answer was withdrawn (an action block that closed leaves the drawer's answer): the view
    // goes back to what both texts share, and on from there.
    qsizetype common = 0;
    const qsizetype shorter = std::min(text.size(), liveText_.size());
    while (common < shorter && text[common] == liveText_[common]) ++common;
    const qsizetype kept = liveText_.isEmpty() ? -1 : renderer.cutBack(common);
    if (kept == common) {
        renderer.stream(text.mid(common));
        liveText_ = text;
    } else if (kept > common && common == text.size()) {
        // Kept up to the finished blocks with the white space before them: it shows as the text does.
        liveText_ = liveText_.left(kept);
    } else {
        renderer.setMarkdown(text);
        liveText_ = text;
    }
}

std::optional<std::vector<ChatMessageRow::RenderedPart>> ChatMessageList::takeLiveRendering(
    const ChatEntry& entry) {
    if (!liveView_ || entry.isHuman() || entry.isSystem() || entry.failed || entry.text.isEmpty())
        return std::nullopt;
    // The view streamed the text as it came; the finished row shows it with the look's rewrites, which the
    // view takes on from where they differ (mostly nowhere), so that it shows what a render of the row would.
    followText(ChatMessageRow::answerMarkdown(entry, look_));
    std::optional<std::vector<norv::markdown::MarkdownView::Rendered>> rendered = liveView_->takeRendered();
    if (!rendered || rendered->empty()) return std::nullopt;
    QObject::disconnect(liveSized_);
    std::vector<ChatMessageRow::RenderedPart> parts;
    // Laid out as a fresh document is: the view's font and wrapping go with the view.
    const QTextDocument fresh;
    for (norv::markdown::MarkdownView::Rendered& part : *rendered) {
        if (part.document->defaultFont() != fresh.defaultFont())
            part.document->setDefaultFont(fresh.defaultFont());
        if (part.document->defaultTextOption().wrapMode() != fresh.defaultTextOption().wrapMode())
            part.document->setDefaultTextOption(fresh.defaultTextOption());
        parts.push_back({std::move(part.document), std::move(part.codes)});
    }
    return parts;
}

int ChatMessageList::liveBodyHeight() const {
    if (loading_) return loading_->sizeHint().height();
    if (!liveView_) return 0;
    const int last = int(rows_.size()) - 1;
    const int width = std::max(1, rows_[last].bodyRect().width());
    return liveView_->heightForWidth(width);
}

void ChatMessageList::setRowHeight(int row, int height) {
    total_ += height - heights_[row];
    heights_[row] = height;
    measured_[row] = true;
}

void ChatMessageList::relayout() {
    const int width = contentWidth();
    const int windowWidth = window() ? window()->width() : width;
    if (width != laidOutWidth_) {
        std::fill(measured_.begin(), measured_.end(), false);
        laidOutWidth_ = width;
    }
    placed_.clear();
    const int viewHeight = viewport()->height();
    const int last = int(rows_.size()) - 1;
    qint64 bottom = bottomPadding_;  // distance of the current row's bottom from the content's bottom
    for (int row = last; row >= 0; --row) {
        if (bottom > fromBottom_ + viewHeight + kLayoutMargin) break;
        const bool near = bottom + heights_[row] >= fromBottom_ - kLayoutMargin;
        if (near && !measured_[row]) {
            if (isLive(row)) {
                // Laid out twice: the first pass gives the body's width, the second its height.
                rows_[row].layout(width, windowWidth, false, false, 0);
                setRowHeight(row, rows_[row].layout(width, windowWidth, false, false, liveBodyHeight()));
            } else {
                setRowHeight(row, rows_[row].layout(width, windowWidth, model_->isResponseComplete()));
            }
        }
        if (near) {
            const int top = int(viewHeight - (bottom + heights_[row] - fromBottom_));
            placed_.push_back({row, QRect(sidePadding_, top, width, heights_[row])});
        }
        bottom += heights_[row] + kSpacing;
    }
    // Content shorter than the viewport sits at the bottom; a scroll position past the top is pulled back.
    const int maxFromBottom = int(std::max<qint64>(0, total_ - viewHeight));
    if (fromBottom_ > maxFromBottom) {
        fromBottom_ = maxFromBottom;
        relayout();
        return;
    }
    if (!rows_.empty() && isLive(last)) {
        const QRect rect = rowRect(last);
        QWidget* live = liveView_ ? static_cast<QWidget*>(liveView_) : static_cast<QWidget*>(loading_);
        if (live) {
            if (rect.isEmpty()) {
                live->hide();
            } else {
                const QRect body = rows_[last].bodyRect().translated(rect.topLeft());
                live->setGeometry(body.left(), body.top(), loading_ ? live->sizeHint().width() : body.width(),
                                  std::max(body.height(), 1));
                live->show();
            }
        }
    }
    syncScrollBar();
    viewport()->update();
}

void ChatMessageList::syncScrollBar() {
    syncing_ = true;
    const int maximum = int(std::max<qint64>(0, total_ - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setValue(maximum - fromBottom_);
    syncing_ = false;
}

void ChatMessageList::scrollContentsBy(int, int) {
    if (syncing_) return;
    fromBottom_ = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    relayout();
}

void ChatMessageList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ChatMessageList::setMindmapBusy(bool busy) {
    if (busy == mindmapBusy_) return;
    mindmapBusy_ = busy;
    if (busy) {
        spinner_.setStartValue(0);
        spinner_.setEndValue(360);
        spinner_.setDuration(1000);
        spinner_.setLoopCount(-1);
        spinner_.start();
    } else {
        spinner_.stop();
    }
    viewport()->update();
}

void ChatMessageList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    for (const Placed& placed : placed_) {
        if (!placed.rect.intersects(event->rect())) continue;
        const std::optional<ChatRowSelection> selected = selectionOf(placed.row);
        rows_[placed.row].paint(painter, placed.rect, mindmapBusy_, spinner_.currentValue().toInt(),
                                event->rect(), selected ? &*selected : nullptr);
    }
}

ChatHit ChatMessageList::hitAt(const QPoint& point, int* row) const {
    for (const Placed& placed : placed_) {
        if (!placed.rect.contains(point)) continue;
        if (row) *row = placed.row;
        return rows_[placed.row].hitAt(point - placed.rect.topLeft());
    }
    if (row) *row = -1;
    return {};
}

bool ChatMessageList::hasSelection() const {
    return anchor_ && reach_ && *anchor_ != *reach_;
}

std::optional<ChatRowSelection> ChatMessageList::selectionOf(int row) const {
    if (!hasSelection()) return std::nullopt;
    const TextPoint from = std::min(*anchor_, *reach_);
    const TextPoint to = std::max(*anchor_, *reach_);
    if (row < from.row || row > to.row) return std::nullopt;
    ChatRowSelection selection;
    if (row == from.row) selection.from = from.spot;
    if (row == to.row) selection.to = to.spot;
    return selection;
}

QString ChatMessageList::selectedText() const {
    if (!hasSelection()) return {};
    QStringList pieces;
    const int last = std::max(anchor_->row, reach_->row);
    for (int row = std::min(anchor_->row, reach_->row); row <= last && row < int(rows_.size()); ++row) {
        const QString text = rows_[size_t(row)].selectedText(*selectionOf(row));
        if (!text.isEmpty()) pieces.append(text);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

void ChatMessageList::selectAll() {
    if (rows_.empty()) return;
    anchor_ = TextPoint{0, {}};
    reach_ = TextPoint{int(rows_.size()) - 1, ChatRowSelection().to};
    viewport()->update();
}

void ChatMessageList::clearSelection() {
    if (!anchor_ && !reach_) return;
    anchor_.reset();
    reach_.reset();
    dragging_ = false;
    viewport()->update();
}

void ChatMessageList::dropSelectionFrom(int row) {
    if ((anchor_ && anchor_->row >= row) || (reach_ && reach_->row >= row)) clearSelection();
}

void ChatMessageList::copySelection() {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

std::optional<ChatMessageList::TextPoint> ChatMessageList::textPointAt(const QPoint& point) const {
    if (placed_.empty()) return std::nullopt;
    // placed_ runs from the bottom up.
    for (const Placed& placed : placed_) {
        if (point.y() > placed.rect.bottom()) {
            // Below this row and above the one under it (or under every row): the row's end.
            return TextPoint{placed.row, rows_[size_t(placed.row)].textEnd()};
        }
        if (point.y() >= placed.rect.top())
            return TextPoint{placed.row, rows_[size_t(placed.row)].textSpotAt(point - placed.rect.topLeft())};
    }
    return TextPoint{placed_.back().row, {}};
}

void ChatMessageList::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    pressed_ = hitAt(point, &pressedRow_);
    pressPoint_ = point;
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    clearSelection();
    anchor_ = textPointAt(point);
    if (anchor_) setFocus(Qt::MouseFocusReason);
}

void ChatMessageList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && anchor_) {
        if (!dragging_ && (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        if (dragging_) {
            // Past the top or the bottom the list scrolls on, so that a selection can reach further.
            if (point.y() < 0 || point.y() > viewport()->height()) {
                const int step = point.y() < 0 ? kAutoScrollStep : -kAutoScrollStep;
                fromBottom_ = std::max(0, fromBottom_ + step);
                relayout();
            }
            reach_ = textPointAt(point);
            viewport()->update();
        }
    }
    int row = -1;
    const ChatHit hit = hitAt(point, &row);
    const bool overText = row >= 0 && rows_[size_t(row)].isOverText(point - rowRect(row).topLeft());
    const bool pressable =
        hit.kind == ChatHit::Kind::Picture ? images_->isHeld(hit.text) : hit.kind != ChatHit::Kind::None;
    viewport()->setCursor(pressable               ? Qt::PointingHandCursor
                          : overText || dragging_ ? Qt::IBeamCursor
                                                  : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatMessageList::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    for (const Placed& placed : placed_) {
        if (!placed.rect.contains(point)) continue;
        const ChatRowSelection word = rows_[size_t(placed.row)].wordAt(point - placed.rect.topLeft());
        anchor_ = TextPoint{placed.row, word.from};
        reach_ = TextPoint{placed.row, word.to};
        // The release that follows ends no drag and presses nothing.
        dragging_ = true;
        viewport()->update();
        return;
    }
}

void ChatMessageList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool ChatMessageList::event(QEvent* event) {
    // Copy and select-all belong to the list while it has the focus, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

QString ChatMessageList::toolTipOf(const ChatHit& hit) {
    switch (hit.kind) {
        case ChatHit::Kind::Copy:
        case ChatHit::Kind::CodeCopy:
            return QStringLiteral("복사하기");
        case ChatHit::Kind::Mindmap:
            return QStringLiteral("마인드맵으로 보기");
        default:
            return {};
    }
}

bool ChatMessageList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipOf(hitAt(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatMessageList::mouseReleaseEvent(QMouseEvent* event) {
    int row = -1;
    const ChatHit hit = hitAt(event->position().toPoint(), &row);
    const ChatHit pressed = pressed_;
    pressed_ = {};
    event->accept();
    // The end of a selection presses nothing.
    const bool selected = dragging_;
    dragging_ = false;
    if (selected) return;
    if (event->button() != Qt::LeftButton || row != pressedRow_ || hit.kind != pressed.kind ||
        hit.text != pressed.text)
        return;
    switch (hit.kind) {
        case ChatHit::Kind::Link:
            emit linkActivated(hit.text);
            break;
        case ChatHit::Kind::CodeCopy:
            emit codeCopyRequested(hit.text);
            break;
        case ChatHit::Kind::Pill:
            emit pillClicked(row, hit.pill);
            break;
        case ChatHit::Kind::NoteChip:
            emit noteChipClicked(row);
            break;
        case ChatHit::Kind::SourceChip:
            emit sourceChipClicked(row);
            break;
        case ChatHit::Kind::Copy:
            emit copyRequested(row);
            break;
        case ChatHit::Kind::Mindmap:
            if (!mindmapBusy_) emit mindmapRequested(row);
            break;
        case ChatHit::Kind::Picture:
            if (images_->isHeld(hit.text)) loadPicture(hit.text);
            break;
        case ChatHit::Kind::None:
            break;
    }
}

}  // namespace app
