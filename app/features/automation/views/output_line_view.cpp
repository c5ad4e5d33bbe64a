/*
 * Stores a growing text and paints only the rows in sight. The store keeps the text in chunks with
 * a sorted list of row starts; a row ends at a line feed or at a length limit, and lies within one
 * chunk, so it can be handed out as a view without copying. The view counts vertical scrolling in
 * rows and expresses the selection as text positions in the store. Appended pieces are stored at
 * once, while scroll bars and painting catch up together on a timer. Both painting and mouse hits
 * lay a row out through the same method, so clicks land on the characters drawn.
 */
#include "app/features/automation/views/output_line_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Room left of the text and right of the widest row.
constexpr int kMargin = 4;
// Rows are laid out on one line of this width: far wider than a row of kRowLimit characters.
constexpr qreal kLineWidth = 1e6;

// Combining marks count as part of the word, so a letter written with a separate accent does not
// split it.
bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

}  // namespace

void OutputLineStore::append(QStringView piece) {
    // A long piece goes in chunk by chunk, so no chunk grows much past kChunk.
    while (!piece.isEmpty()) {
        qsizetype length = std::min(piece.size(), kChunk / 4);
        // Moves the cut back by one when it would fall between the halves of a surrogate pair, so
        // the pair arrives in one chunk.
        if (length < piece.size() && piece[length - 1].isHighSurrogate()) --length;
        appendToLastChunk(piece.first(length));
        piece = piece.sliced(length);
    }
}

// Extends the last chunk and finds the new row starts. Only the last row is open, so earlier
// starts stay as they are and work depends on the new piece, not on the text already held.
void OutputLineStore::appendToLastChunk(QStringView piece) {
    // Once a visible character has been seen, later pieces are not scanned for one.
    if (!hasText_) hasText_ = std::any_of(piece.begin(), piece.end(), [](QChar c) { return !c.isSpace(); });
    Chunk& chunk = chunks_.back();
    QString& text = chunk.text;
    const qsizetype base = chunk.begin;
    const qsizetype from = text.size();
    // Past a few pages a chunk gets room for the most it holds (it is handed on once it reaches kChunk, and a
    // piece is at most a quarter of that), so it never grows by moving what it holds; a short text stays
    // short.
    constexpr qsizetype kRoom = kChunk + kChunk / 4;
    if (from + piece.size() > 4096 && text.capacity() < kRoom) text.reserve(kRoom);
    text.append(piece);
    size_ += piece.size();
    const qsizetype size = text.size();
    // Offsets within the chunk from here on.
    qsizetype start = starts_.back() - base;
    // The search begins at the new text: the open row cannot already hold a line feed, or it would
    // have been ended there.
    qsizetype feed = text.indexOf(u'\n', from);
    while (true) {
        // Each round ends one row, at a feed within the limit or at the limit itself. If the limit
        // were 10, then 25 characters without a feed would give rows starting at 0, 10 and 20, and
        // the last 5 characters would stay open. A feed found beyond the limit remains valid for
        // the following rounds, since cuts fall before it.
        const qsizetype limit = start + kRowLimit;
        if (feed != -1 && feed <= limit) {
            longest_ = std::max(longest_, feed - start);
            start = feed + 1;
            starts_.push_back(base + start);
            feed = text.indexOf(u'\n', start);
            continue;
        }
        if ((feed == -1 ? size : feed) - start <= kRowLimit) break;
        // A row too long to lay out at once goes on in the next one; a surrogate pair stays whole.
        qsizetype cut = limit;
        if (text[cut - 1].isHighSurrogate()) --cut;
        longest_ = std::max(longest_, cut - start);
        start = cut;
        starts_.push_back(base + start);
    }
    longest_ = std::max(longest_, size - start);
    // A full chunk hands its open row (at most kRowLimit characters) to a new one.
    if (size >= kChunk) {
        // The open row is copied out before the old chunk is cut, and the new chunk takes the
        // row's position as its beginning: with base 1000 and start 60 it begins at 1060. Moving
        // the row whole keeps it within one chunk, as shownRow() needs. squeeze() then returns the
        // unused room of the finished chunk.
        Chunk next{base + start, text.sliced(start)};
        text.truncate(start);
        text.squeeze();
        chunks_.push_back(std::move(next));
    }
}

void OutputLineStore::clear() {
    // One empty chunk and one row start remain, because appending takes the last of each without
    // checking that there is one.
    chunks_.assign(1, Chunk{});
    starts_.assign(1, 0);
    size_ = 0;
    longest_ = 0;
    hasText_ = false;
}

void OutputLineStore::truncate(qsizetype size) {
    size = std::max<qsizetype>(size, 0);
    if (size >= size_) return;
    // Chunks that begin at the new end or after it go; the last one left ends there.
    while (chunks_.size() > 1 && chunks_.back().begin >= size) chunks_.pop_back();
    Chunk& last = chunks_.back();
    last.text.truncate(size - last.begin);
    size_ = size;
    // Rows that begin after the end go, and one that begins at the end unless a line feed ended the row
    // before.
    starts_.erase(std::upper_bound(starts_.begin(), starts_.end(), size), starts_.end());
    // With "ab\ncd" the rows start at 0 and 3. Cut to 3 characters, the row at 3 stays as an empty
    // open row, since a feed stands before it. Had the row at 3 come from the length limit, it
    // would go, and the row before would be open again.
    if (starts_.size() > 1 && starts_.back() == size) {
        const Chunk& before = chunkAt(size - 1);
        if (before.text[size - 1 - before.begin] != u'\n') starts_.pop_back();
    }
    // For other sizes longest_ keeps its value, so after a cut it is an upper bound and not an
    // exact length.
    if (size == 0) longest_ = 0;
    // Looks no further than the first character that is not white space.
    if (hasText_) {
        // Looked at again only if there was visible text before, since a cut cannot add any.
        hasText_ = false;
        for (const Chunk& chunk : chunks_) {
            if (std::any_of(chunk.text.begin(), chunk.text.end(), [](QChar c) { return !c.isSpace(); })) {
                hasText_ = true;
                break;
            }
        }
    }
}

// Returns a view of one chunk only, so it can be shorter than asked: with chunks beginning at 0
// and 100, a request for 90 to 130 gives 90 to 100. A caller that needs the rest has to ask again
// from where the view ended.
QStringView OutputLineStore::heldAt(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, size_);
    to = std::clamp<qsizetype>(to, from, size_);
    if (from == to) return {};
    const Chunk& chunk = chunkAt(from);
    return QStringView(chunk.text)
        .sliced(from - chunk.begin, std::min(to, chunk.begin + chunk.text.size()) - from);
}

const OutputLineStore::Chunk& OutputLineStore::chunkAt(qsizetype position) const {
    // Finds the first chunk that begins after the position and steps back one. With beginnings 0,
    // 100 and 250, position 100 gives the second chunk. The first chunk begins at 0, so the step
    // back is valid for any position that is not negative.
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), position,
                                        [](qsizetype at, const Chunk& chunk) { return at < chunk.begin; });
    return *(after - 1);
}

QString OutputLineStore::mid(qsizetype from, qsizetype length) const {
    from = std::clamp<qsizetype>(from, 0, size_);
    const qsizetype to = std::clamp<qsizetype>(from + length, from, size_);
    QString result;
    result.reserve(to - from);
    // Copies chunk by chunk; each round takes what the current chunk holds up to `to`.
    for (qsizetype at = from; at < to;) {
        const Chunk& chunk = chunkAt(at);
        const qsizetype take = std::min(to, chunk.begin + chunk.text.size()) - at;
        result.append(QStringView(chunk.text).sliced(at - chunk.begin, take));
        at += take;
    }
    return result;
}

qsizetype OutputLineStore::rowEnd(qsizetype row) const {
    if (row + 1 >= rowCount()) return size_;
    const qsizetype next = starts_[size_t(row + 1)];
    const Chunk& chunk = chunkAt(next - 1);
    // A row ended by a feed stops before it, while a row cut by the limit runs right up to the
    // next start. For "ab\ncd" row 0 ends at 2, not 3.
    return chunk.text[next - 1 - chunk.begin] == u'\n' ? next - 1 : next;
}

QStringView OutputLineStore::shownRow(qsizetype row) const {
    const qsizetype start = rowStart(row);
    const Chunk& chunk = chunkAt(start);
    QStringView shown = QStringView(chunk.text).sliced(start - chunk.begin, rowEnd(row) - start);
    // Hides the carriage return of a CRLF line end. It stays in the stored text, so positions
    // still count it and a copy across rows includes it. The view points into the chunk, so it
    // must not be kept across a change to the store.
    if (shown.endsWith(u'\r')) shown.chop(1);
    return shown;
}

qsizetype OutputLineStore::rowAt(qsizetype position) const {
    // A position equal to a row's start belongs to that row: with starts 0, 3 and 8, position 3
    // and position 7 both give row 1.
    return qsizetype(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
}

OutputLineView::OutputLineView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Only a move of the bar changes whether the view follows the end; a longer range leaves it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { following_ = value >= verticalScrollBar()->maximum(); });
    textColor_ = palette().color(QPalette::Text);
    // Sets the row height that visibleRows() divides by, and makes the first scroll ranges.
    measure();
}

void OutputLineView::appendText(QStringView piece) {
    if (piece.isEmpty()) return;
    // Remembers the first row that needs repainting. That is the last existing row, not the one
    // after it, because the new text may continue it.
    if (unshownFrom_ < 0) unshownFrom_ = store_.rowCount() - 1;
    store_.append(piece);
    // Pieces arriving while the timer runs join the same update, so a burst of output costs one
    // repaint per interval.
    if (!frame_.isActive()) frame_ = norv::Timer::singleShot(kFrame, [this] { showAppended(); });
}

void OutputLineView::showAppended() {
    if (unshownFrom_ < 0) return;
    const qsizetype from = unshownFrom_;
    unshownFrom_ = -1;
    // Goes before updateRows(), which works out what is in sight from the scroll position set
    // here.
    updateScrollBars();
    updateRows(from, store_.rowCount() - 1);
}

void OutputLineView::setPlainText(const QString& text) {
    clear();
    appendText(text);
    // Shows the text without waiting for the timer; when that fires later it finds nothing pending
    // and returns. As clear() turns following on, a long text opens at its end.
    showAppended();
}

void OutputLineView::truncate(qsizetype size) {
    if (size >= store_.size()) return;
    store_.truncate(size);
    // Read back because the store raises a negative size to 0. The selection ends are then limited
    // to it, so they cannot point past the text.
    size = store_.size();
    anchor_ = std::min(anchor_, size);
    cursor_ = std::min(cursor_, size);
    if (unshownFrom_ >= 0) unshownFrom_ = std::min(unshownFrom_, store_.rowCount() - 1);
    updateScrollBars();
    viewport()->update();
}

void OutputLineView::clear() {
    store_.clear();
    frame_.cancel();
    unshownFrom_ = -1;
    anchor_ = cursor_ = 0;
    selecting_ = false;
    // Reset before the scroll bars are updated; otherwise the old text's width would keep the
    // horizontal range too large.
    widest_ = 0;
    following_ = true;
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void OutputLineView::setTextColor(const QColor& color) {
    textColor_ = color;
    viewport()->update();
}

qsizetype OutputLineView::firstVisibleRow() const {
    return verticalScrollBar()->value();
}

int OutputLineView::visibleRows() const {
    // Counts whole rows. A partly visible row at the bottom comes on top of this, so painting and
    // updateRows() go one row further.
    return std::max(1, viewport()->height() / rowHeight_);
}

bool OutputLineView::showsEnd() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

QString OutputLineView::selectedText() const {
    // The anchor stays where the selection began and the cursor moves, so either can be the
    // smaller one.
    const qsizetype from = std::min(anchor_, cursor_);
    return store_.mid(from, std::max(anchor_, cursor_) - from);
}

void OutputLineView::selectAll() {
    select(0, store_.size());
}

void OutputLineView::select(qsizetype from, qsizetype to) {
    const qsizetype size = store_.size();
    anchor_ = std::clamp<qsizetype>(from, 0, size);
    cursor_ = std::clamp<qsizetype>(to, 0, size);
    viewport()->update();
    shareSelection();
}

void OutputLineView::copy() const {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void OutputLineView::shareSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    // Selected text goes to the separate selection clipboard where the platform has one, as on
    // X11; elsewhere this does nothing.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void OutputLineView::layOutRow(QTextLayout& layout, qsizetype row) const {
    layout.setText(store_.shownRow(row).toString());
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(charWidth_ * 8);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(kLineWidth);
    layout.endLayout();
}

qsizetype OutputLineView::positionAt(QPoint point) const {
    const qsizetype row = std::clamp<qsizetype>(
        firstVisibleRow() + qsizetype(std::floor(double(point.y()) / rowHeight_)), 0, store_.rowCount() - 1);
    QTextLayout layout;
    layOutRow(layout, row);
    const qreal x = point.x() + horizontalScrollBar()->value() - kMargin;
    const int column = x <= 0 ? 0 : layout.lineAt(0).xToCursor(x);
    // Limited to the shown characters, so a click beyond the end of a row lands before its line
    // end.
    return store_.rowStart(row) + std::clamp<qsizetype>(column, 0, store_.shownRow(row).size());
}

void OutputLineView::measure() {
    const QFontMetricsF metrics(font());
    // Line height 1.4.
    rowHeight_ = std::max(1, int(std::ceil(metrics.height() * 1.4)));
    charWidth_ = std::max(1, int(std::ceil(metrics.horizontalAdvance(u'M'))));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(charWidth_ * 2);
    updateScrollBars();
    viewport()->update();
}

void OutputLineView::updateScrollBars() {
    const int rows = visibleRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(rows);
    // The largest value puts the last row at the bottom: 100 rows with 20 in sight give 80. The
    // range is set first because setValue() is limited to it.
    vertical->setRange(0, int(std::max<qsizetype>(0, store_.rowCount() - rows)));
    if (following_) vertical->setValue(vertical->maximum());
    // Rows out of sight count by their characters; the painted ones by their measured width.
    const qsizetype estimate = std::min<qsizetype>(store_.longestRow() * charWidth_, INT_MAX / 2);
    const int extent = std::max(widest_, int(estimate)) + 2 * kMargin;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, extent - viewport()->width()));
}

void OutputLineView::updateRows(qsizetype from, qsizetype to) {
    const qsizetype first = firstVisibleRow();
    // Both ends are inclusive, and `last` covers the partly visible row. With row 10 on top and 20
    // rows in sight, a request for 25 to 40 shrinks to 25 to 30, six rows beginning 15 row heights
    // down.
    const qsizetype last = first + visibleRows();
    from = std::max(from, first);
    to = std::min(to, last);
    if (from > to) return;
    viewport()->update(0, int(from - first) * rowHeight_, viewport()->width(),
                       int(to - from + 1) * rowHeight_);
}

void OutputLineView::moveCursorTo(qsizetype position) {
    if (position == cursor_) return;
    const qsizetype before = cursor_;
    cursor_ = position;
    // Only the rows between the old and new cursor can change their highlight, so a drag repaints
    // just those.
    updateRows(store_.rowAt(std::min(before, position)), store_.rowAt(std::max(before, position)));
}

void OutputLineView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(textColor_);
    const qsizetype first = firstVisibleRow();
    const qsizetype last = std::min(store_.rowCount() - 1, first + visibleRows());
    const qsizetype selectedFrom = std::min(anchor_, cursor_);
    const qsizetype selectedTo = std::max(anchor_, cursor_);
    const qreal left = kMargin - horizontalScrollBar()->value();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int widestBefore = widest_;
    for (qsizetype row = first; row <= last; ++row) {
        const int top = int(row - first) * rowHeight_;
        // Skips rows outside the damaged area, so the small updates from updateRows() also save
        // the layout work.
        if (!event->rect().intersects(QRect(0, top, viewport()->width(), rowHeight_))) continue;
        QTextLayout layout;
        layOutRow(layout, row);
        const QTextLine line = layout.lineAt(0);
        widest_ = std::max(widest_, int(std::ceil(line.naturalTextWidth())));
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = store_.rowStart(row);
        // The selection is cut to this row and made relative to its start. For a row at 100 with
        // 20 characters and a selection from 90 to 110, it covers 0 to 10. In a row the selection
        // does not touch, `from` is not below `to` and nothing is marked.
        const qsizetype from = std::max(selectedFrom, start) - start;
        const qsizetype to = std::min(selectedTo, start + layout.text().size()) - start;
        if (from < to) selections.append({int(from), int(to - from), selected});
        layout.draw(&painter, QPointF(left, top + (rowHeight_ - line.height()) / 2), selections);
    }
    // A row wider than its characters told: the horizontal range grows once the paint is over.
    if (widest_ > widestBefore)
        QMetaObject::invokeMethod(
            this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
}

void OutputLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void OutputLineView::scrollContentsBy(int, int) {
    // The vertical bar moves in rows, not pixels, so the offsets cannot shift the picture
    // directly; a repaint lays out only the rows in sight.
    viewport()->update();
}

void OutputLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Row height, character width and scroll ranges all depend on the font and have to be taken
    // again.
    if (event->type() == QEvent::FontChange) measure();
}

void OutputLineView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void OutputLineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype at = positionAt(event->position().toPoint());
    // A plain press starts a new empty selection; with Shift the anchor stays and the selection
    // stretches to the press.
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        // Checked before the ends are moved, while the old highlight that needs erasing can still
        // be detected.
        if (hasSelection()) viewport()->update();
        anchor_ = cursor_ = at;
    } else {
        moveCursorTo(at);
    }
    selecting_ = true;
}

void OutputLineView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragged past an edge, the view scrolls that way.
    const QPoint point = event->position().toPoint();
    const QRect area = viewport()->rect();
    if (point.y() < area.top()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > area.bottom()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (point.x() < area.left()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.x() > area.right()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The point is brought back inside the view after the scrolling, so the cursor lands on the
    // row just revealed at the edge. Each move event scrolls one step.
    moveCursorTo(positionAt(QPoint(std::clamp(point.x(), area.left(), area.right()),
                                   std::clamp(point.y(), area.top(), area.bottom()))));
}

void OutputLineView::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_ || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    // Shared once the drag ends rather than on every move, which would copy the selected text each
    // time.
    shareSelection();
}

void OutputLineView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const qsizetype at = positionAt(event->position().toPoint());
    const qsizetype row = store_.rowAt(at);
    const qsizetype rowStart = store_.rowStart(row);
    const QStringView text = store_.shownRow(row);
    // Grows outwards from the click within this row: in "foo bar" a click at column 5 gives 4 to
    // 7, "bar". Between two characters that belong to no word, nothing is selected.
    qsizetype from = at - rowStart;
    qsizetype to = from;
    while (from > 0 && isWordCharacter(text[from - 1])) --from;
    while (to < text.size() && isWordCharacter(text[to])) ++to;
    select(rowStart + from, rowStart + to);
}

void OutputLineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &OutputLineView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Select All"), this, &OutputLineView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!store_.isEmpty());
    menu.exec(event->globalPos());
}

}  // namespace app
