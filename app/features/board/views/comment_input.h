#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace app {

// The field under a thread for comments and replies. In reply mode a "@name" chip stands before it, and a
// sent reply begins with that text; a reply that is not anonymous also tells the answered author.
class CommentInputOnly : public QWidget {
    Q_OBJECT

public:
    CommentInputOnly(QString boardId, QString currentUserId, bool isAnonymous,
                     std::optional<QString> anonymousName, std::function<void()> onReplyComplete,
                     QWidget* parent = nullptr);

    // The reply target from the detail dialog's state (none outside reply mode); a new target takes the
    // focus once the frame is drawn.
    void setReplyTarget(std::optional<QString> commentId, std::optional<QString> name);

    QLineEdit* field() const { return field_; }
    QToolButton* sendButton() const { return send_; }
    QLabel* replyChip() const { return chip_; }
    // The running send, for tests.
    std::optional<QCoro::Task<void>>& sending() { return sending_; }

private:
    void send();
    QCoro::Task<void> sendText(QString typed);
    // Adds the comment; on failure shows it and puts `typed` back into an empty field.
    QCoro::Task<void> addComment(QString text, std::optional<QString> parentId, QString typed);

    QString boardId_;
    QString currentUserId_;
    bool isAnonymous_;
    std::optional<QString> anonymousName_;
    std::function<void()> onReplyComplete_;
    std::optional<QString> targetId_;
    std::optional<QString> targetName_;
    std::optional<QCoro::Task<void>> sending_;

    QLabel* chip_;
    QLineEdit* field_;
    QToolButton* send_;
};

}  // namespace app
