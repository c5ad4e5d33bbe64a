/*
 * The input line under a post: it sends a comment, or a reply while setReplyTarget has set a
 * target. send passes the typed text to sendText, which starts addComment and, for a named reply
 * whose answered comment is in the loaded thread, looks up the sender's profile and creates a
 * mention while the insert runs. The coroutines can outlive the widget, so after a wait they test
 * a QPointer before touching its members.
 */
#include "app/features/board/views/comment_input.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/board/repo/comment_repository.h"
#include "app/features/board/view_models/comment_view_model.h"
#include "app/features/mention/view_models/mention_view_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/state/errors.h"

namespace app {

CommentInputOnly::CommentInputOnly(QString boardId, QString currentUserId, bool isAnonymous,
                                   std::optional<QString> anonymousName,
                                   std::function<void()> onReplyComplete, QWidget* parent)
    : QWidget(parent),
      boardId_(std::move(boardId)),
      currentUserId_(std::move(currentUserId)),
      isAnonymous_(isAnonymous),
      anonymousName_(std::move(anonymousName)),
      onReplyComplete_(std::move(onReplyComplete)) {
    setObjectName(QStringLiteral("commentInputOnly"));
    auto* row = new QHBoxLayout(this);
    chip_ = new QLabel;
    chip_->setObjectName(QStringLiteral("replyChip"));
    // The answered person's name is user text: never markup.
    chip_->setTextFormat(Qt::PlainText);
    chip_->setStyleSheet(QStringLiteral("background: #B3E5FC; border-radius: 10px; padding: 2px 8px;"));
    chip_->hide();
    row->addWidget(chip_);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("commentField"));
    field_->setPlaceholderText(QStringLiteral("메시지를 입력하세요"));
    row->addWidget(field_, 1);
    send_ = new QToolButton;
    send_->setObjectName(QStringLiteral("sendComment"));
    send_->setText(QStringLiteral("↑"));
    send_->hide();
    row->addWidget(send_);
    // The button shows only while there is text, but the return key works on an empty field too,
    // so send checks again.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { send_->setVisible(!text.isEmpty()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(send_, &QToolButton::clicked, this, [this] { send(); });
}

void CommentInputOnly::setReplyTarget(std::optional<QString> commentId, std::optional<QString> name) {
    // Compared before targetId_ is overwritten. From "a" to "b" the field takes the focus;
    // choosing "a" again only renews the name, and clearing the target leaves the focus alone.
    const bool fresh = commentId && commentId != targetId_;
    targetId_ = std::move(commentId);
    targetName_ = std::move(name);
    chip_->setVisible(targetId_.has_value());
    chip_->setText(targetId_ ? QStringLiteral("@") + targetName_.value_or(QString()) : QString());
    if (fresh)
        QTimer::singleShot(0, field_, [field = QPointer<QLineEdit>(field_)] {
            if (field) field->setFocus();
        });
}

void CommentInputOnly::send() {
    const QString typed = field_->text();
    // Only an empty text is held back; blanks are sent as typed.
    if (typed.isEmpty()) return;
    sending_.emplace(sendText(typed));
}

// `text` is what is stored, with the "@" prefix of a reply; `typed` is what goes back into the
// field on failure. The insert's failure is handled in here, so awaiting this task does not throw
// it to sendText.
QCoro::Task<void> CommentInputOnly::addComment(QString text, std::optional<QString> parentId, QString typed) {
    const QPointer<CommentInputOnly> self(this);
    try {
        auto adding =
            norv::container()
                .notifier(commentProvider(boardId_))
                .addComment(text, currentUserId_, isAnonymous_, anonymousName_, std::move(parentId));
        co_await adding;
    } catch (...) {
        // The field was cleared without waiting: the failure is shown and the text comes back.
        const std::exception_ptr failure = std::current_exception();
        printFailure(QStringLiteral("Error adding comment: "), failure);
        if (!self) co_return;
        new SnackBar(window(),
                     QStringLiteral("댓글 전송 중 오류가 발생했습니다: ") + norv::describeError(failure),
                     theme::color::grey800);
        // Whatever was typed during the wait is kept: the old text returns only to an empty field.
        if (field_->text().isEmpty()) field_->setText(typed);
    }
}

QCoro::Task<void> CommentInputOnly::sendText(QString typed) {
    const QPointer<CommentInputOnly> self(this);
    // The target is copied before the first wait, as setReplyTarget may change it meanwhile.
    const bool replying = targetId_.has_value();
    const std::optional<QString> targetId = targetId_;
    // With the name "Name" and the text "hi" this gives "@Name hi"; a target without a name gives
    // "@ hi".
    const QString text =
        replying ? QStringLiteral("@") + targetName_.value_or(QString()) + QLatin1Char(' ') + typed : typed;
    // A reply whose answered comment is gone from the loaded thread still goes out, but the field and
    // reply mode stay as they are.
    std::optional<QList<CommentModel>> thread;
    std::optional<CommentModel> parent;
    // `thread` stays unset for plain comments, for anonymous replies and while the thread has no
    // value; these skip the mention and go to the end of the method.
    if (replying && !isAnonymous_) {
        const norv::AsyncValue<QList<CommentModel>> loaded =
            norv::container().read(commentStreamProvider(boardId_));
        if (loaded.hasValue()) {
            thread = loaded.value();
            for (const CommentModel& comment : *thread)
                if (comment.id == targetId) parent = comment;
        }
    }
    // True only when the thread is loaded and lacks the answered comment. A thread that is not
    // loaded proves nothing, so the field is cleared then.
    const bool keepField = thread && !parent;
    // The field empties before the insert starts: an insert that fails at once must find it empty to put
    // the text back.
    if (!keepField) field_->clear();
    // Started before the profile lookup, so the comment does not wait for it. Each way out below
    // awaits it, so this task ends only after the insert has.
    auto adding = addComment(text, targetId, typed);  // runs on by itself
    if (keepField) {
        printLine(QStringLiteral("부모 댓글을 찾지 못했습니다."));
        co_await adding;
        co_return;
    }
    // Past the return above, a set `thread` means that `parent` was found, so both it and targetId
    // can be dereferenced here.
    if (thread) {
        auto finding = norv::container().read(userRepo)->findProfile(currentUserId_);
        std::optional<QJsonObject> sender;
        try {
            sender = co_await finding;
        } catch (...) {
            // A failed lookup leaves `sender` empty and is then treated like a profile that was
            // not found.
            printFailure(QStringLiteral("Error finding profile: "), std::current_exception());
        }
        if (!self) {
            co_await adding;
            co_return;
        }
        if (!sender) {
            // Send stops here: the typed text comes back and reply mode stays.
            if (field_->text().isEmpty()) field_->setText(typed);
            co_await adding;
            co_return;
        }
        const QString senderName = UserProfileModel::fromJson(*sender).userName;
        // The lambda captures nothing and takes its values as parameters: these are copied into
        // the coroutine's frame, while captures would die with the temporary lambda at the end of
        // this statement.
        auto mentioning =
            [](QString boardId, QString commentId, QString content, QString from, QString to,
               std::optional<QString> name) -> QCoro::Task<void> {
            try {
                // An anonymous comment names its author to nobody: the backend finds whom to mention.
                auto creating = to.isEmpty()
                                    ? norv::container()
                                          .notifier(mentionProvider)
                                          .mentionAnonymousAuthor(boardId, commentId, content)
                                    : norv::container()
                                          .notifier(mentionProvider)
                                          .createMention(boardId, commentId, content, from, to, false, name);
                co_await creating;
            } catch (...) {
                // The mention is an extra: its failure is printed, and the comment is unaffected.
                printFailure(QStringLiteral("Error creating mention: "), std::current_exception());
            }
        }(boardId_, *targetId,
                                            QStringLiteral("'") + senderName +
                                                QStringLiteral("'님이 회원님의 댓글에 답글을 달았습니다."),
                                            currentUserId_, parent->creatorId, anonymousName_);
        // Called without waiting for the mention or the insert. No member is touched after it, so
        // the widget may go away during the waits below.
        if (onReplyComplete_) onReplyComplete_();
        co_await mentioning;
        co_await adding;
        co_return;
    }
    // Despite its name, the callback also runs here after a plain comment.
    if (onReplyComplete_) onReplyComplete_();
    co_await adding;
}

}  // namespace app
