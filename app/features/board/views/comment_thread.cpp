/*
 * Turns a flat list of comments into a painted, scrollable thread and handles the clicks on its
 * rows. Streamed lists reach showComments, which orders them with threadRows, subscribes to the
 * named authors' profiles and passes the rows to the model. Rows are not widgets: the delegate
 * paints them at the places given by rowLayout, and clicked tests a pointer release against the
 * same rectangles, so the two must keep sharing it. Names, likes and ownership live in the thread
 * widget rather than in the model, and a change in them calls refresh. Likes and deletions run as
 * coroutines that may outlast the widget.
 */
#include "app/features/board/views/comment_thread.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/utils/common_ends.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/board/repo/comment_repository.h"
#include "app/features/board/view_models/comment_view_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"

namespace app {

namespace {

// Row height in pixels. The model and the delegate both report it, and the view's uniform item
// sizes rely on every row having it.
constexpr int kThreadRowHeight = 64;

QFont threadFont(int pixels, bool bold) {
    QFont font = theme::defaultFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Whether a row shows the same as another: the model keeps the rows that stay as they were.
bool sameThreadRow(const ThreadRow& a, const ThreadRow& b) {
    const CommentModel& x = a.comment;
    const CommentModel& y = b.comment;
    // Takes in the depth and the comment fields that painting reads. A field painted in future has
    // to be added here, or setRows would not announce a change in it and the old picture could
    // stay on screen.
    return a.depth == b.depth && x.id == y.id && x.creatorId == y.creatorId &&
           x.isAnonymous == y.isAnonymous && x.parentId == y.parentId && x.content == y.content &&
           x.createdAt == y.createdAt && x.anonymousName == y.anonymousName;
}

// Identity, not equality: an edited comment still matches itself. Without the first test two
// comments that both lack an id would count as the same one, since two empty optionals compare
// equal.
bool sameComment(const ThreadRow& a, const ThreadRow& b) {
    return a.comment.id && a.comment.id == b.comment.id;
}

}  // namespace

// Walks the replies with a stack of list positions and depths. For A, B answering A, C at top
// level, D answering A and E answering B, the rows are A (0), B (1), E (2), D (1), C (0): popping
// A pushes D and then B, popping B pushes E, and C has to wait until the stack is empty.
QList<ThreadRow> threadRows(const QList<CommentModel>& comments) {
    // The replies of each comment, in list order, by the answered comment's id: one pass, not one per row.
    QHash<QString, QList<qsizetype>> replies;
    for (qsizetype i = 0; i < comments.size(); ++i)
        if (comments[i].parentId) replies[*comments[i].parentId].append(i);
    QList<ThreadRow> rows;
    rows.reserve(comments.size());
    // Depth first, without recursion: a chain of replies may be thousands deep.
    std::vector<std::pair<qsizetype, int>> pending;
    for (qsizetype top = 0; top < comments.size(); ++top) {
        // A reply is reached only through the comment it answers, so one whose chain never leads
        // up to a top-level comment gets no row.
        if (comments[top].parentId) continue;
        pending.emplace_back(top, 0);
        while (!pending.empty()) {
            const auto [at, depth] = pending.back();
            pending.pop_back();
            const CommentModel& comment = comments[at];
            rows.append({comment, depth});
            // Replies are looked up by id, so a comment without one is a leaf.
            if (!comment.id) continue;
            const auto found = replies.constFind(*comment.id);
            if (found == replies.cend()) continue;
            // Pushed in reverse because the stack returns the last entry first: the earliest reply
            // is popped next, and its own replies come before its siblings.
            for (auto reply = found->crbegin(); reply != found->crend(); ++reply)
                pending.emplace_back(*reply, depth + 1);
        }
    }
    return rows;
}

// "@kim hello" has its blank at position 4 and gives the chip "@kim" and the rest " hello", blank
// included. "@kim" alone is all chip, and text that does not begin with "@" is all rest.
CommentContentParts splitCommentContent(const QString& content) {
    if (!content.startsWith(QLatin1Char('@'))) return {QString(), content};
    const qsizetype blank = content.indexOf(QLatin1Char(' '));
    if (blank < 0) return {content, QString()};
    return {content.left(blank), content.mid(blank)};
}

void paintThreadRow(QPainter* painter, const ThreadRowLayout& at, const ThreadRow& item,
                    const std::optional<QString>& name, bool marker, bool cross) {
    // The view paints its rows with one painter, so pen, brush and font must not leak into the
    // next row; both ways out of this function restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(at.row, item.depth == 0 ? theme::color::white : theme::color::grey100);
    painter->setPen(QPen(theme::color::grey300, 1));
    painter->drawLine(at.row.bottomLeft(), at.row.bottomRight());
    if (!name) {
        painter->setPen(QPen(theme::color::grey400, 2));
        // Qt counts arc angles in sixteenths of a degree, so this is three quarters of a circle,
        // 24 pixels across, around the middle of the row.
        painter->drawArc(QRect(at.row.center() - QPoint(12, 12), QSize(24, 24)), 0, 270 * 16);
        painter->restore();
        return;
    }
    const QFont nameFont = threadFont(13, true);
    painter->setFont(nameFont);
    painter->setPen(theme::color::lightBlue);
    painter->drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(nameFont).elidedText(*name, Qt::ElideRight, at.name.width()));
    if (marker) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::red);
        painter->drawRoundedRect(at.marker, 6, 6);
        painter->setPen(theme::color::white);
        painter->setFont(threadFont(10, true));
        painter->drawText(at.marker, Qt::AlignCenter, QStringLiteral("작성자"));
    }
    painter->setPen(theme::color::grey500);
    painter->setFont(threadFont(11, false));
    painter->drawText(at.time, Qt::AlignLeft | Qt::AlignVCenter,
                      item.comment.createdAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (cross) {
        painter->setPen(QPen(theme::color::grey600, 1.5));
        const QRect x = at.cross.adjusted(4, 4, -4, -4);
        painter->drawLine(x.topLeft(), x.bottomRight());
        painter->drawLine(x.topRight(), x.bottomLeft());
    }
    const CommentContentParts parts = splitCommentContent(item.comment.content);
    const QFont body = threadFont(13, false);
    const QFontMetrics metrics(body);
    painter->setFont(body);
    QRect rest = at.content;
    if (!parts.chip.isEmpty()) {
        // The 16 extra pixels leave 8 on each side of the centred text: a mention 50 pixels wide
        // gets a chip of 66.
        const QRect chip(at.content.left(), at.content.top() + 2, metrics.horizontalAdvance(parts.chip) + 16,
                         at.content.height() - 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xB3, 0xE5, 0xFC));
        painter->drawRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
        painter->setPen(theme::color::text);
        painter->drawText(chip, Qt::AlignCenter, parts.chip);
        // QRect::right() is the last column inside the rectangle, hence the + 1. Only the left
        // edge moves, so the text after the chip is elided to the width that remains.
        rest.setLeft(chip.right() + 1);
    }
    painter->setPen(theme::color::black);
    painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(parts.rest, Qt::ElideRight, rest.width()));
    painter->setPen(theme::color::lightBlue);
    painter->setFont(threadFont(12, false));
    painter->drawText(at.reply, Qt::AlignCenter, QStringLiteral("답글"));
    painter->restore();
}

ThreadModel::ThreadModel(QObject* parent) : QAbstractListModel(parent) {}

// With old rows A B C and new rows A X B C the head is 1 and the tail 2, which leaves no old row
// and one new row in the middle: X is inserted as row 1 while A, B and C stay, each compared for
// changes in what it shows.
void ThreadModel::setRows(QList<ThreadRow> rows) {
    // The comments both lists begin and end with stay in their rows; between them, rows come or go. A reply
    // or a deleted comment costs the rows it changes, not the thread laid out again.
    const qsizetype oldCount = rows_.size();
    const qsizetype newCount = rows.size();
    const auto [head, tail] = commonEnds(rows_, rows, sameComment);
    // Head and tail must not overlap in either list; otherwise these counts turn negative and the
    // branches below announce the wrong rows.
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    // The new rows on both sides that show something else.
    qsizetype firstChanged = newCount;
    // An empty range to start with: if no row differs it stays at -1 and no dataChanged is sent at
    // the end.
    qsizetype lastChanged = -1;
    const auto compare = [&](qsizetype from, qsizetype to, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            if (sameThreadRow(rows_[from + i], rows[to + i])) continue;
            firstChanged = std::min(firstChanged, to + i);
            lastChanged = std::max(lastChanged, to + i);
        }
    };
    // Both comparisons read the old rows, so they have to run before rows_ is replaced.
    compare(0, 0, head);
    // Tail rows shift by the difference in length: with 3 old rows, 4 new ones and a tail of 2,
    // old row 1 is held against new row 2.
    compare(oldCount - tail, newCount - tail, tail);
    if (oldMiddle == 0 && newMiddle == 0) {
        rows_ = std::move(rows);
    } else if (oldMiddle == 0) {
        // Qt expects the last row inclusive, hence the - 1, and the list to change between the
        // begin and end calls. A head of 2 with 3 new rows announces rows 2 to 4.
        beginInsertRows(QModelIndex(), int(head), int(head + newMiddle - 1));
        rows_ = std::move(rows);
        endInsertRows();
    } else if (newMiddle == 0) {
        beginRemoveRows(QModelIndex(), int(head), int(head + oldMiddle - 1));
        rows_ = std::move(rows);
        endRemoveRows();
    } else {
        // Both lists have rows of their own between the common ends, for example one comment
        // replaced by another. A reset makes the view read everything again, so the return skips
        // dataChanged.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // One span from the first to the last changed row, which may take in unchanged or newly
    // inserted rows between them. It counts in the new list, which is in place by now.
    if (lastChanged >= 0) emit dataChanged(index(int(firstChanged)), index(int(lastChanged)));
}

// For changes the rows themselves do not hold, such as a profile or a like arriving: all rows are
// announced as changed so that the view paints them again. An empty list has no first or last
// index to name.
void ThreadModel::refresh() {
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

int ThreadModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ThreadModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole) return rows_[index.row()].comment.content;
    if (role == Qt::SizeHintRole) return QSize(100, kThreadRowHeight);
    return {};
}

// Paints the rows of a CommentListOnly.
class ThreadDelegate : public QStyledItemDelegate {
public:
    explicit ThreadDelegate(CommentListOnly* list) : QStyledItemDelegate(list), list_(list) {}

    // Stands in for the base version, which would take the model's size hint with its fixed width
    // of 100.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kThreadRowHeight};
    }

    // Paints the shared parts first and the heart over them. Until the author's name is known the
    // marker, cross and heart are held back and only the spinner shows; clicked ignores such a row
    // too.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const ThreadRow& item = list_->model_->rows().at(row);
        const CommentListOnly::RowLayout at = list_->rowLayout(row);
        const std::optional<QString> name = list_->shownName(row);
        paintThreadRow(painter, at, item, name, name && list_->showsMarker(row),
                       name && list_->showsCross(row));
        if (!name) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Heart: filled red when liked, grey outline otherwise.
        QPainterPath heart;
        const QRectF h = QRectF(at.heart).adjusted(3, 3, -3, -3);
        // Two mirrored curves: from the bottom tip over the left lobe to the notch a quarter of
        // the way down, then over the right lobe back to the tip. The control points lie outside
        // the rectangle to round the lobes.
        heart.moveTo(h.center().x(), h.bottom());
        heart.cubicTo(h.left() - h.width() * 0.1, h.center().y(), h.left() + h.width() * 0.2,
                      h.top() - h.height() * 0.3, h.center().x(), h.top() + h.height() * 0.25);
        heart.cubicTo(h.right() - h.width() * 0.2, h.top() - h.height() * 0.3, h.right() + h.width() * 0.1,
                      h.center().y(), h.center().x(), h.bottom());
        const bool liked = list_->isLiked(row);
        painter->setPen(QPen(liked ? theme::color::red : theme::color::grey500, 1.5));
        painter->setBrush(liked ? QBrush(theme::color::red) : Qt::NoBrush);
        painter->drawPath(heart);
        painter->restore();
    }

private:
    CommentListOnly* list_;
};

ThreadListView::ThreadListView(std::function<void(const QPoint&)> onClick, QWidget* parent)
    : QListView(parent), onClick_(std::move(onClick)) {}

// The event position is in viewport coordinates, the system that indexAt and visualRect also use.
// Only the release counts, not where the press began, and onClick_ must hold a callable.
void ThreadListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) onClick_(event->position().toPoint());
}

CommentListOnly::CommentListOnly(QString postCreatorId, bool postIsAnonymous, QString boardId,
                                 QString currentUserId, StartReplying onReply, QWidget* parent)
    : QWidget(parent),
      postCreatorId_(std::move(postCreatorId)),
      postIsAnonymous_(postIsAnonymous),
      boardId_(std::move(boardId)),
      currentUserId_(std::move(currentUserId)),
      onReply_(std::move(onReply)) {
    setObjectName(QStringLiteral("commentListOnly"));
    own_.userId = currentUserId_;
    pages_ = new QStackedLayout(this);
    loading_ = new CustomLoadingIndicator(24);
    // The first page added to a QStackedLayout becomes the current one, so the loading indicator
    // shows until showComments picks another page.
    pages_->addWidget(loading_);
    hint_ = new QLabel(QStringLiteral("댓글이 없습니다.\n첫 번째 댓글을 작성해보세요!"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignCenter);
    theme::setTextStyle(hint_, 14, false, theme::color::grey500);
    pages_->addWidget(hint_);
    list_ = new ThreadListView([this](const QPoint& at) { clicked(at); }, this);
    list_->setObjectName(QStringLiteral("commentThread"));
    // Lets the view measure one row instead of each; valid only while all rows have the same
    // height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    model_ = new ThreadModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new ThreadDelegate(this));
    pages_->addWidget(list_);

    // The callbacks use pages_, list_ and model_, so the subscriptions come after all of these
    // have been created.
    subscriptions_.push_back(norv::container().listen(
        commentStreamProvider(boardId_),
        [this](const norv::AsyncValue<QList<CommentModel>>& state) { showComments(state); }, true));
    subscriptions_.push_back(norv::container().listen(
        commentLikeStreamProvider({currentUserId_, boardId_}),
        [this](const norv::AsyncValue<QHash<QString, bool>>& state) {
            likedLoaded_ = !state.isLoading() && !state.hasError() && state.hasValue();
            // While the like stream loads or fails, the last known likes stay on screen.
            if (likedLoaded_) liked_ = state.value();
            model_->refresh();
        },
        true));
    subscriptions_.push_back(followOwnRows(own_, [this] { model_->refresh(); }));
}

CommentListOnly::~CommentListOnly() = default;

bool CommentListOnly::isLoading() const {
    return pages_->currentWidget() == loading_;
}

bool CommentListOnly::showsHint() const {
    return pages_->currentWidget() == hint_;
}

// A load or an error shows the loading page but leaves comments_ and the model's rows alone, so
// the next list is still compared with the last one shown. The hint depends on the rows, not on
// the comments: a list made up only of replies to absent comments shows it as well.
void CommentListOnly::showComments(const norv::AsyncValue<QList<CommentModel>>& state) {
    if (state.isLoading() || state.hasError() || !state.hasValue()) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    comments_ = state.value();
    const QList<ThreadRow> rows = threadRows(*comments_);
    for (const ThreadRow& row : rows)
        // An anonymous comment's author stays unknown to the screen: no profile is read for it.
        if (!row.comment.isAnonymous) watchAuthor(row.comment.creatorId);
    model_->setRows(rows);
    pages_->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(hint_) : list_);
}

// Subscribes once per author, however many comments they wrote and however often the list arrives.
// An entry without a value means the profile is not available yet, and shownName then gives no
// name.
void CommentListOnly::watchAuthor(const QString& userId) {
    if (profiles_.contains(userId)) return;
    // Entered before listening, so that the author already counts as watched whatever the callback
    // does.
    profiles_.insert(userId, std::nullopt);
    subscriptions_.push_back(norv::container().listen(
        usersProvider(userId),
        [this, userId](const norv::AsyncValue<UserProfileModel>& state) {
            if (state.hasError() && !state.isLoading())
                printLine(QStringLiteral("Error in Comment Section ") + state.errorMessage());
            const bool ready = !state.isLoading() && !state.hasError() && state.hasValue();
            profiles_[userId] = ready ? std::optional<UserProfileModel>(state.value()) : std::nullopt;
            model_->refresh();
        },
        true));
}

CommentListOnly::RowLayout CommentListOnly::rowLayout(int row) const {
    const QRect item = list_->visualRect(model_->index(row));
    const bool reply = model_->rows().at(row).depth > 0;
    const QRect inner = item.adjusted(reply ? 30 : 15, 6, reply ? -6 : -15, -6);
    RowLayout at;
    at.row = item;
    const int line = inner.height() / 2;
    at.reply = QRect(inner.right() - 40, inner.top() + line / 2, 40, line);
    at.heart = QRect(at.reply.left() - 28, inner.top() + line / 2, 24, line);
    at.name = QRect(inner.left(), inner.top(), 160, line);
    at.marker = QRect(at.name.right() + 4, inner.top() + 3, 40, line - 6);
    at.time = QRect(at.marker.right() + 8, inner.top(), 120, line);
    at.cross = QRect(at.time.right() + 4, inner.top() + 2, line - 4, line - 4);
    at.content = QRect(inner.left(), inner.top() + line, at.heart.left() - inner.left() - 8, line);
    return at;
}

// Anonymous comments are settled before any profile lookup, so their author's profile is never
// consulted. An author who is not in the map and one still loading both give no name.
std::optional<QString> CommentListOnly::shownName(int row) const {
    const CommentModel& comment = model_->rows().at(row).comment;
    if (comment.isAnonymous) return comment.anonymousName.value_or(QStringLiteral("익명"));
    const std::optional<UserProfileModel> profile = profiles_.value(comment.creatorId);
    if (!profile) return std::nullopt;
    return profile->userName;
}

bool CommentListOnly::showsMarker(int row) const {
    const CommentModel& comment = model_->rows().at(row).comment;
    // The marker would tie an anonymous post to a named comment of its author (or the other way round). An
    // anonymous comment on an anonymous post names no author: only their author sees that both are theirs.
    if (comment.isAnonymous != postIsAnonymous_) return false;
    // With an id missing, comparing the two would prove nothing, as two empty ids are equal. The
    // marker then needs an anonymous post, and both the comment and the post must be the current
    // user's own.
    if (comment.creatorId.isEmpty() || postCreatorId_.isEmpty())
        return postIsAnonymous_ && own_.owns(comment.creatorId, comment.id) &&
               own_.owns(postCreatorId_, boardId_);
    return comment.creatorId == postCreatorId_;
}

bool CommentListOnly::showsCross(int row) const {
    const CommentModel& comment = model_->rows().at(row).comment;
    return own_.owns(comment.creatorId, comment.id);
}

bool CommentListOnly::isLiked(int row) const {
    const std::optional<QString>& id = model_->rows().at(row).comment.id;
    // A comment missing from the map is not liked, as QHash::value then returns false.
    return id && liked_.value(*id);
}

// Takes at most one action per release, testing the reply button first, then the heart, then the
// cross. The cross area does nothing unless showsCross holds, because its rectangle exists in rows
// that draw no cross.
void CommentListOnly::clicked(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || !shownName(index.row())) return;
    const RowLayout layout = rowLayout(index.row());
    // A copy, because a handler may bring in new rows, and a reference into the model's list would
    // then dangle.
    const CommentModel comment = model_->rows().at(index.row()).comment;
    if (layout.reply.contains(at)) {
        onReply_(comment.id.value_or(QString()), comment.creatorId, comment.isAnonymous,
                 comment.anonymousName);
    } else if (layout.heart.contains(at) && comment.id) {
        auto toggling = toggleCommentLike(*comment.id);
    } else if (layout.cross.contains(at) && showsCross(index.row())) {
        auto deleting = deleteComment(comment);
    }
}

// Takes the id by value, since the coroutine still needs it after clicked has returned. Unliking
// removes the entry instead of storing false, so a key in the map stands for a like.
QCoro::Task<void> CommentListOnly::toggleCommentLike(QString commentId) {
    // The widget may be destroyed during the await; the failure path tests this pointer before it
    // touches the model.
    const QPointer<CommentListOnly> self(this);
    // The heart changes at once; the like stream's next list replaces the local map.
    if (liked_.value(commentId))
        liked_.remove(commentId);
    else
        liked_.insert(commentId, true);
    model_->refresh();
    try {
        auto toggling =
            norv::container().notifier(commentProvider(boardId_)).toggleLike(commentId, currentUserId_);
        co_await toggling;
    } catch (...) {
        printFailure(QStringLiteral("Error toggling comment like: "), std::current_exception());
        if (self) model_->refresh();
    }
}

QCoro::Task<bool> confirmCommentDelete(QWidget* parent, bool hasReplies,
                                       const std::function<bool(const QString&, const QString&)>& answer) {
    const QString title = QStringLiteral("댓글 삭제");
    const QString text =
        hasReplies ? QStringLiteral("내 댓글 및 답글도 삭제됩니다.") : QStringLiteral("댓글이 삭제됩니다.");
    // Answered without a dialog and before the first suspension, so the reference to the callable
    // is not used after the caller may have gone.
    if (answer) co_return answer(title, text);
    const QPointer<QWidget> owner(parent);
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    QPushButton* remove = box->addButton(QStringLiteral("삭제"), QMessageBox::AcceptRole);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::red)));
    // The wait is set up before the box opens, so no answer can come ahead of it. open() returns
    // at once and the coroutine suspends, with no nested event loop.
    auto answering = norv::dialogAnswer(box);
    box->open();
    // None: the box is being destroyed with its parent, and nothing of it may be read.
    if (!(co_await answering) || !owner) co_return false;
    // Dismissing the box counts as "취소".
    const bool confirmed = box->clickedButton() == remove;
    // Runs after clickedButton() has been read. Without it each answered box would remain a child
    // of the parent until the parent is destroyed.
    box->deleteLater();
    co_return confirmed;
}

// Does not take the row out itself: it leaves when a list without the comment reaches
// showComments. The early exit for a missing id also protects the search below, where an absent id
// would equal the absent parent of every top-level comment.
QCoro::Task<void> CommentListOnly::deleteComment(CommentModel comment) {
    if (!comments_ || !comment.id) co_return;
    const QPointer<CommentListOnly> self(this);
    bool hasReplies = false;
    // Direct replies are enough to choose the question's text, since a deeper reply hangs from a
    // direct one.
    for (const CommentModel& other : *comments_)
        if (other.parentId == comment.id) hasReplies = true;
    auto asking = confirmCommentDelete(this, hasReplies, confirmDelete);
    const bool confirmed = co_await asking;
    // The widget may have gone while the question was open, so it is tested before any member is
    // read.
    if (!self || !confirmed) co_return;
    try {
        // Replies at every depth go with the comment (the backend cascades).
        auto deleting = norv::container().notifier(commentProvider(boardId_)).deleteComment(*comment.id);
        co_await deleting;
        norv::container().invalidate(commentStreamProvider(boardId_));
    } catch (...) {
        printFailure(QStringLiteral("Error deleting comment: "), std::current_exception());
        if (self)
            new SnackBar(window(), QStringLiteral("댓글 삭제 중 오류가 발생했습니다."),
                         theme::color::grey800);
    }
}

}  // namespace app
