/*
 * Shows a note's comments as a painted thread and sends, answers and deletes them. The comment
 * stream feeds showComments(), which flattens the comments into rows and starts one profile watch
 * per author; the delegate asks the section for geometry, name, marker and cross whenever it
 * paints, so a profile change needs only a model refresh. Clicks are tested against the same
 * geometry and lead to reply mode or to deletion. Sending takes the reply target, clears the
 * field, starts the insert and, for a reply whose parent is found, makes a mention. These
 * coroutines can outlive the widget, so they work on copies and guard their use of it with a
 * QPointer.
 */
#include "app/features/notes/views/note_comment_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/mention/view_models/mention_view_model.h"
#include "app/features/notes/view_models/note_comment_view_model.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The same for every row, which setUniformItemSizes(true) depends on. rowLayout() takes 6 px off
// the top and bottom, leaving 52, or two text lines of 26.
constexpr int kNoteCommentRowHeight = 64;

// A note comment as a row of the shared thread model.
CommentModel noteThreadComment(const NoteCommentModel& comment) {
    CommentModel row;
    row.id = comment.id;
    // The shared row type has a board id where a note comment has its note id, so the note id
    // travels in that field.
    row.boardId = comment.noteId;
    row.creatorId = comment.creatorId;
    row.parentId = comment.parentId;
    row.content = comment.content;
    row.createdAt = comment.createdAt;
    return row;
}

// Paints from the section's current state and stores nothing per row. The rectangles come from
// rowLayout(), which clicked() uses too, so what is drawn and what reacts to a click stay in the
// same place.
class NoteThreadDelegate : public QStyledItemDelegate {
public:
    explicit NoteThreadDelegate(NoteCommentSection* section)
        : QStyledItemDelegate(section), section_(section) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kNoteCommentRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int row = index.row();
        // Without a loaded name the marker and the cross are held back as well, and clicked()
        // ignores such a row.
        const std::optional<QString> name = section_->shownName(row);
        paintThreadRow(painter, section_->rowLayout(row), section_->model()->rows().at(row), name,
                       name && section_->showsMarker(row), name && section_->showsCross(row));
    }

private:
    // Not owned. The section is also the delegate's QObject parent, so it outlives this pointer's
    // use.
    NoteCommentSection* section_;
};

}  // namespace

NoteCommentSection::NoteCommentSection(QString noteOwnerId, QString noteId, QString currentUserId,
                                       QWidget* parent)
    : QWidget(parent),
      noteOwnerId_(std::move(noteOwnerId)),
      noteId_(std::move(noteId)),
      currentUserId_(std::move(currentUserId)) {
    setObjectName(QStringLiteral("noteCommentSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    pages_ = new QStackedLayout(body);
    loading_ = new CustomLoadingIndicator(24);
    // The first page added to a stacked layout becomes the current one, so the section starts out
    // as loading.
    pages_->addWidget(loading_);
    error_ = new QLabel(QStringLiteral("댓글을 불러오는 중 오류가 발생했습니다."));
    error_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(error_);
    list_ = new ThreadListView([this](const QPoint& at) { clicked(at); }, this);
    list_->setObjectName(QStringLiteral("noteCommentThread"));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    model_ = new ThreadModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new NoteThreadDelegate(this));
    pages_->addWidget(list_);
    column->addWidget(body, 1);

    auto* input = new QHBoxLayout;
    chip_ = new QLabel;
    chip_->setObjectName(QStringLiteral("replyChip"));
    // The chip shows a name chosen by a user; plain text keeps any markup in it from being
    // interpreted.
    chip_->setTextFormat(Qt::PlainText);
    chip_->setStyleSheet(QStringLiteral("background: #B3E5FC; border-radius: 10px; padding: 2px 8px;"));
    chip_->hide();
    input->addWidget(chip_);
    // One to five lines, growing with the text; Enter sends and Shift+Enter breaks the line.
    field_ = new GrowingTextField(1, 5, true);
    field_->setObjectName(QStringLiteral("noteCommentField"));
    field_->setPlaceholderText(QStringLiteral("메시지를 입력하세요"));
    input->addWidget(field_, 1);
    send_ = new QToolButton;
    send_->setObjectName(QStringLiteral("sendNoteComment"));
    send_->setText(QStringLiteral("↑"));
    // Hidden to match the empty field; the textChanged handler below shows it as soon as the
    // document holds something.
    send_->hide();
    input->addWidget(send_);
    column->addLayout(input);
    connect(field_, &QPlainTextEdit::textChanged, this,
            [this] { send_->setVisible(!field_->document()->isEmpty()); });
    connect(field_, &GrowingTextField::submitted, this, [this] { send(); });
    connect(send_, &QToolButton::clicked, this, [this] { send(); });

    // The replier's own name goes into the mention.
    watchAuthor(currentUserId_);
    // showsCross() asks own_ each time a row is painted, so when the own rows change it is enough
    // to refresh the model.
    own_.userId = currentUserId_;
    subscriptions_.push_back(followOwnRows(own_, [this] { model_->refresh(); }));
    // Registered last, because showComments() needs the pages, the list and the model, and the
    // listener may be called as soon as it is added.
    subscriptions_.push_back(norv::container().listen(
        noteCommentStreamProvider(noteId_),
        [this](const norv::AsyncValue<QList<NoteCommentModel>>& state) { showComments(state); }, true));
}

NoteCommentSection::~NoteCommentSection() = default;

bool NoteCommentSection::isLoading() const {
    return pages_->currentWidget() == loading_;
}

bool NoteCommentSection::showsError() const {
    return pages_->currentWidget() == error_;
}

// An error counts only when no reload is running; a reload shows the loading page even if an older
// value or error is still held. Both early returns leave comments_ and the model's rows as they
// were, and only a finished value replaces them.
void NoteCommentSection::showComments(const norv::AsyncValue<QList<NoteCommentModel>>& state) {
    if (state.hasError() && !state.isLoading()) {
        printLine(QStringLiteral("Error in noteCommentProvider: ") + state.errorMessage());
        pages_->setCurrentWidget(error_);
        return;
    }
    if (state.isLoading() || !state.hasValue()) {
        printLine(QStringLiteral("Loading Comments for notes : ") + noteId_);
        pages_->setCurrentWidget(loading_);
        return;
    }
    // Kept in the note's own type beside the converted thread, because deletion looks up and
    // passes on a NoteCommentModel.
    comments_ = state.value();
    QList<CommentModel> thread;
    thread.reserve(comments_.size());
    for (const NoteCommentModel& comment : comments_) {
        printLine(QStringLiteral("[NoteComment] id=") + comment.id.value_or(QString()) +
                  QStringLiteral(", parentId=") + comment.parentId.value_or(QStringLiteral("null")) +
                  QStringLiteral(", content=") + comment.content);
        thread.append(noteThreadComment(comment));
    }
    const QList<ThreadRow> rows = threadRows(thread);
    // Direct replies by parent id, used only for the trace below. With a, b under a and c under a,
    // the entry for a holds b and c and the line reports foundReplies=2. The pointers refer into
    // thread, so that list must not change while they are in use.
    QHash<QString, QList<const CommentModel*>> replies;
    for (const CommentModel& comment : thread)
        if (comment.parentId) replies[*comment.parentId].append(&comment);
    for (const ThreadRow& row : rows) {
        // Each item as it is laid out, with the replies found under it.
        const QString id = row.comment.id.value_or(QString());
        const QList<const CommentModel*> found = replies.value(id);
        printLine(QStringLiteral("[_buildCommentItem] commentId=") + id + QStringLiteral(", foundReplies=") +
                  QString::number(found.size()));
        for (const CommentModel* reply : found)
            printLine(QStringLiteral("   -> replyId=") + reply->id.value_or(QString()) +
                      QStringLiteral(", parentId=") + reply->parentId.value_or(QString()));
        // Called for every row on every update; authors already known return at once.
        watchAuthor(row.comment.creatorId);
    }
    model_->setRows(rows);
    pages_->setCurrentWidget(list_);
}

// Subscribes to an author's profile once for the life of the section, however many comments they
// wrote. The empty entry marks the author as watched and has to be inserted before listen(): added
// afterwards, it would overwrite a profile delivered during that call.
void NoteCommentSection::watchAuthor(const QString& userId) {
    if (profiles_.contains(userId)) return;
    profiles_.insert(userId, std::nullopt);
    subscriptions_.push_back(norv::container().listen(
        usersProvider(userId),
        [this, userId](const norv::AsyncValue<UserProfileModel>& state) {
            if (state.hasError() && !state.isLoading())
                printLine(QStringLiteral("Error in NoteCommentSection: ") + state.errorMessage());
            const bool ready = !state.isLoading() && !state.hasError() && state.hasValue();
            // A reload or a failure removes the profile, so the author's rows lose their name,
            // marker, cross and click handling until it is loaded again.
            profiles_[userId] = ready ? std::optional<UserProfileModel>(state.value()) : std::nullopt;
            model_->refresh();
        },
        true));
}

// Works in the viewport coordinates of visualRect(), so the scroll position is already included.
// For a top-level row at x 0, y 0, 600 wide and 64 high, inner starts at (15, 6) and is 52 high,
// so line is 26. The name spans x 15 to 174, the marker starts at 178, the reply area at 544, and
// the content gets 544 - 15 - 8 = 521 px on the second line.
ThreadRowLayout NoteCommentSection::rowLayout(int row) const {
    const QRect item = list_->visualRect(model_->index(row));
    // A reply is indented by 30 px instead of 15 at any depth, so an answer to an answer lines up
    // with the first one.
    const bool reply = model_->rows().at(row).depth > 0;
    const QRect inner = item.adjusted(reply ? 30 : 15, 6, reply ? -6 : -15, -6);
    ThreadRowLayout at;
    at.row = item;
    const int line = inner.height() / 2;
    at.reply = QRect(inner.right() - 40, inner.top() + line / 2, 40, line);
    at.name = QRect(inner.left(), inner.top(), 160, line);
    at.marker = QRect(at.name.right() + 4, inner.top() + 3, 40, line - 6);
    at.time = QRect(at.marker.right() + 8, inner.top(), 120, line);
    at.cross = QRect(at.time.right() + 4, inner.top() + 2, line - 4, line - 4);
    at.content = QRect(inner.left(), inner.top() + line, at.reply.left() - inner.left() - 8, line);
    return at;
}

// An author who is not in the map and one whose profile is not ready give the same result: no
// name.
std::optional<QString> NoteCommentSection::shownName(int row) const {
    const std::optional<UserProfileModel> profile = profiles_.value(model_->rows().at(row).comment.creatorId);
    if (!profile) return std::nullopt;
    return profile->userName;
}

// The check for an empty creator keeps a comment without a named author from matching an owner id
// that is empty too.
bool NoteCommentSection::showsMarker(int row) const {
    const QString& creatorId = model_->rows().at(row).comment.creatorId;
    return !creatorId.isEmpty() && creatorId == noteOwnerId_;
}

bool NoteCommentSection::showsCross(int row) const {
    const CommentModel& comment = model_->rows().at(row).comment;
    return own_.owns(comment.creatorId, comment.id);
}

// Reacts only where the delegate draws controls: a row without a loaded name is skipped, and the
// cross counts only if showsCross() allows it for that row.
void NoteCommentSection::clicked(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || !shownName(index.row())) return;
    const ThreadRowLayout layout = rowLayout(index.row());
    if (layout.reply.contains(at)) {
        startReply(index.row());
    } else if (layout.cross.contains(at) && showsCross(index.row())) {
        // The delete may finish at once and reload comments_: it starts after the search.
        const std::optional<QString> id = model_->rows().at(index.row()).comment.id;
        std::optional<NoteCommentModel> found;
        for (const NoteCommentModel& comment : comments_)
            if (comment.id == id) found = comment;
        // The comment is passed by value, so the coroutine keeps its own copy when comments_ is
        // replaced. The task is stored in the member instead of being awaited here.
        if (found) deleting_.emplace(deleteComment(*found));
    }
}

// Reads the provider instead of shownName(), so it also works for a row whose profile is not
// ready; the fixed fallback name then stands in the chip and in the sent text.
void NoteCommentSection::startReply(int row) {
    const CommentModel& comment = model_->rows().at(row).comment;
    // The name as the author's profile holds it now.
    const norv::AsyncValue<UserProfileModel> profile =
        norv::container().read(usersProvider(comment.creatorId));
    const bool loaded = !profile.isLoading() && !profile.hasError() && profile.hasValue();
    setReplyTarget(comment.id, loaded ? profile.value().userName : QStringLiteral("알 수 없음"));
    // A draft already in the field stays, and typing continues after it.
    field_->moveCursor(QTextCursor::End);
    field_->setFocus();
}

// The id alone decides whether reply mode is on. Two empty values end it, and a name without an id
// does not start it. The chip shows the same "@" and name that sendText() puts before the text.
void NoteCommentSection::setReplyTarget(std::optional<QString> commentId, std::optional<QString> name) {
    targetId_ = std::move(commentId);
    targetName_ = std::move(name);
    chip_->setVisible(targetId_.has_value());
    chip_->setText(targetId_ ? QStringLiteral("@") + targetName_.value_or(QString()) : QString());
}

// An empty field sends nothing. The new coroutine has already started when emplace() replaces the
// task of the previous send.
void NoteCommentSection::send() {
    const QString typed = field_->text();
    if (typed.isEmpty()) return;
    sending_.emplace(sendText(typed));
}

// Takes its arguments by value because it can outlive the caller. text is what gets stored,
// including the "@" name of a reply; typed is what the user wrote and is what goes back into the
// field on failure. The exception ends here, so awaiting this task does not throw it again.
QCoro::Task<void> NoteCommentSection::addComment(QString text, std::optional<QString> parentId,
                                                 QString typed) {
    const QPointer<NoteCommentSection> self(this);
    try {
        auto adding = norv::container()
                          .notifier(noteCommentProvider(noteId_))
                          .addComment(text, currentUserId_, parentId);
        co_await adding;
    } catch (...) {
        // The field was cleared without waiting: the failure is shown and the typed text comes back.
        const std::exception_ptr failure = std::current_exception();
        // Both the notice and the field belong to the section, so once it is gone there is nowhere
        // to report to.
        if (!self) co_return;
        new SnackBar(window(),
                     QStringLiteral("댓글 전송 중 오류가 발생했습니다: ") + norv::describeError(failure),
                     theme::color::grey800);
        // Anything the user has typed in the meantime takes precedence over the text that failed.
        if (field_->text().isEmpty()) field_->setText(typed);
    }
}

// Sends the text as a top-level comment or as a reply. For a target named owl and the text "hi",
// the stored content is "@owl hi".
QCoro::Task<void> NoteCommentSection::sendText(QString typed) {
    const bool replying = targetId_.has_value();
    // Copied first, because setReplyTarget() below clears the member while the insert and the
    // mention still need the id.
    const std::optional<QString> targetId = targetId_;
    const QString text =
        replying ? QStringLiteral("@") + targetName_.value_or(QString()) + QLatin1Char(' ') + typed : typed;
    std::optional<NoteCommentModel> parent;
    bool threadRead = false;
    if (replying) {
        const norv::AsyncValue<QList<NoteCommentModel>> thread =
            norv::container().read(noteCommentStreamProvider(noteId_));
        // A value still held during a reload is good enough for finding the parent.
        threadRead = thread.hasValue() && !thread.hasError();
        if (threadRead)
            for (const NoteCommentModel& comment : thread.value())
                if (comment.id == targetId) parent = comment;
    }
    // True only when the thread could be read and the target is not in it. A plain comment leaves
    // threadRead false, as does an unreadable thread, so in both cases the field is cleared;
    // parent stays empty and no mention is made.
    const bool keepField = threadRead && !parent;
    // The field is cleared before the insert starts: an insert that fails at once gives the text back
    // into an empty field instead of having it cleared afterwards.
    if (!keepField) {
        field_->clear();
        setReplyTarget(std::nullopt, std::nullopt);
    }
    auto adding = addComment(text, targetId, typed);  // runs on by itself
    if (keepField) {
        // The reply went out; the field and reply mode stay as they are.
        printLine(QStringLiteral("부모 댓글을 찾을 수 없습니다."));
        co_await adding;
        co_return;
    }
    if (parent) {
        // The replier's name from their profile: the one watched here, else read now (the section may
        // close meanwhile; the mention still goes out).
        const QString noteId = noteId_;
        // Local copies, since the section may be destroyed while the profile or the mention is
        // awaited.
        const QString userId = currentUserId_;
        const norv::AsyncValue<UserProfileModel> me = norv::container().read(usersProvider(userId));
        QString myName;
        if (me.hasValue() && !me.hasError() && !me.isLoading()) {
            myName = me.value().userName;
        } else {
            // A lookup that fails or finds no row leaves myName empty; the mention is made all the
            // same.
            auto finding = norv::container().read(userRepo)->findProfile(userId);
            try {
                if (const std::optional<QJsonObject> row = co_await finding)
                    myName = UserProfileModel::fromJson(*row).userName;
            } catch (...) {
                printFailure(QStringLiteral("Error finding profile: "), std::current_exception());
            }
        }
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine frame, while captures would vanish with the temporary lambda at the
        // end of this statement, before the coroutine has finished.
        auto mentioning = [](QString noteId, QString commentId, QString content, QString from,
                             QString to) -> QCoro::Task<void> {
            try {
                // An anonymous comment names its author to nobody: the backend finds whom to mention.
                auto creating = to.isEmpty() ? norv::container()
                                                   .notifier(mentionProvider)
                                                   .mentionAnonymousAuthor(noteId, commentId, content)
                                             : norv::container()
                                                   .notifier(mentionProvider)
                                                   .createMention(noteId, commentId, content, from, to);
                co_await creating;
            } catch (...) {
                printFailure(QStringLiteral("Error creating mention: "), std::current_exception());
            }
        }(noteId, *targetId, myName + QStringLiteral(" 님이 회원님의 댓글에 답글을 달았습니다."), userId,
                                         parent->creatorId);
        // parent is set only by a match with targetId while replying, so the dereference above
        // always finds an id.
        co_await mentioning;
    }
    // Awaited last so that the task in sending_ ends only after the insert has ended too; the
    // insert has been running alongside the mention.
    co_await adding;
}

QCoro::Task<void> NoteCommentSection::deleteComment(NoteCommentModel comment) {
    // This also protects the reply search below: top-level comments have no parentId, and a
    // missing id would match them as if they were replies.
    if (!comment.id) co_return;
    const QPointer<NoteCommentSection> self(this);
    // Looking one level down is enough, since deeper replies hang from a direct one. The result is
    // passed to the confirmation.
    bool hasReplies = false;
    for (const NoteCommentModel& other : comments_)
        if (other.parentId == comment.id) hasReplies = true;
    auto asking = confirmCommentDelete(this, hasReplies, confirmDelete);
    const bool confirmed = co_await asking;
    // The section can be closed while the question is open; then nothing is deleted, the same as
    // when the user declines.
    if (!self || !confirmed) co_return;
    try {
        // Its replies at every depth go with it: the backend cascades, whoever wrote them.
        auto deleting = norv::container().notifier(noteCommentProvider(noteId_)).deleteComment(*comment.id);
        co_await deleting;
        norv::container().invalidate(noteCommentStreamProvider(noteId_));
        if (self) new SnackBar(window(), QStringLiteral("댓글이 삭제되었습니다."), theme::color::grey800);
    } catch (...) {
        printFailure(QStringLiteral("Error deleting comment: "), std::current_exception());
        // The failure is logged in any case, but the notice needs the section's window.
        if (self)
            new SnackBar(window(), QStringLiteral("댓글 삭제 중 오류가 발생했습니다."),
                         theme::color::grey800);
    }
}

}  // namespace app
