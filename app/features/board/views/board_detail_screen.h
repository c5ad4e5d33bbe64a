#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>

#include "app/features/board/models/board_model.h"

class QLabel;
class QToolButton;

namespace norv::richtext {
class RichTextController;
}

namespace app {

class CommentInputOnly;
class CommentListOnly;
class CustomLoadingIndicator;

// One post with its comment thread, as a dialog: gallery, time, author, title, the body (read only), the
// like button, the thread and the input for comments and replies.
class BoardDetailScreen : public QDialog {
    Q_OBJECT

public:
    // `isAnonymous` and `anonymousName`: how the viewer comments from this dialog.
    BoardDetailScreen(BoardModel post, bool isAnonymous, std::optional<QString> anonymousName,
                      QWidget* parent = nullptr);
    ~BoardDetailScreen() override;

    CommentListOnly* thread() const { return thread_; }
    CommentInputOnly* input() const { return input_; }
    QLabel* authorLabel() const { return author_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* likeButton() const { return like_; }
    // Shown in the like button's place while the liked posts are not known.
    CustomLoadingIndicator* likeLoading() const { return likeLoading_; }
    // The post's author alone has it; none for everybody else.
    QToolButton* editButton() const { return edit_; }
    bool isLiked() const { return liked_; }
    // Whether the post block still waits for its author's profile.
    bool isLoading() const;

    void _startReplying(const QString& commentId, const QString& creatorId, bool isAnonymous,
                        const std::optional<QString>& anonymousName);
    void _onReplyComplete();

private:
    void openEditDialog();
    void showLiked(bool known, bool liked);

    BoardModel post_;
    QString currentUserId_;
    norv::richtext::RichTextController* _quillController;
    std::optional<QString> replyCommentId_;
    std::optional<QString> replyName_;
    bool liked_ = false;

    CustomLoadingIndicator* loading_;
    QWidget* block_;
    QLabel* author_;
    QLabel* title_;
    QToolButton* like_;
    CustomLoadingIndicator* likeLoading_;
    QToolButton* edit_ = nullptr;
    CommentListOnly* thread_;
    CommentInputOnly* input_;
};

}  // namespace app
