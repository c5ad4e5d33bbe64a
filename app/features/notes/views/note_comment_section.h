#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/common/own_rows.h"
#include "app/common/widgets/growing_text_field.h"
#include "app/features/board/views/comment_thread.h"
#include "app/features/notes/models/note_comment_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QListView;
class QStackedLayout;
class QToolButton;

namespace app {

// The comments of a note as a thread (each comment followed by its replies at any depth, painted rows with
// the author's name, the owner's marker, the time, a delete cross on one's own comments and "답글") above
// the field that sends comments and replies. A reply begins with "@" and the answered author's name, and
// tells that author through a mention that carries the note's id.
class NoteCommentSection : public QWidget {
    Q_OBJECT

public:
    NoteCommentSection(QString noteOwnerId, QString noteId, QString currentUserId, QWidget* parent = nullptr);
    ~NoteCommentSection() override;

    QListView* list() const { return list_; }
    ThreadModel* model() const { return model_; }
    GrowingTextField* field() const { return field_; }
    QToolButton* sendButton() const { return send_; }
    QLabel* replyChip() const { return chip_; }
    bool isLoading() const;
    bool showsError() const;

    ThreadRowLayout rowLayout(int row) const;
    // The author's name of a row; none while the profile loads or when it failed.
    std::optional<QString> shownName(int row) const;
    bool showsMarker(int row) const;
    bool showsCross(int row) const;

    // Reply mode for the row's comment, as its "답글" does.
    void startReply(int row);
    std::optional<QString> replyTargetId() const { return targetId_; }

    // The deletion question, for tests: answers it instead of the dialog.
    std::function<bool(const QString& title, const QString& text)> confirmDelete;
    // The running send and delete, for tests.
    std::optional<QCoro::Task<void>>& sending() { return sending_; }
    std::optional<QCoro::Task<void>>& deleting() { return deleting_; }

private:
    void showComments(const norv::AsyncValue<QList<NoteCommentModel>>& state);
    void watchAuthor(const QString& userId);
    void clicked(const QPoint& at);
    void send();
    QCoro::Task<void> sendText(QString typed);
    QCoro::Task<void> addComment(QString text, std::optional<QString> parentId, QString typed);
    QCoro::Task<void> deleteComment(NoteCommentModel comment);
    void setReplyTarget(std::optional<QString> commentId, std::optional<QString> name);

    QString noteOwnerId_;
    QString noteId_;
    QString currentUserId_;
    OwnRows own_;
    QList<NoteCommentModel> comments_;
    QHash<QString, std::optional<UserProfileModel>> profiles_;
    std::vector<norv::ProviderSubscription> subscriptions_;
    std::optional<QString> targetId_;
    std::optional<QString> targetName_;
    std::optional<QCoro::Task<void>> sending_;
    std::optional<QCoro::Task<void>> deleting_;

    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* error_;
    QListView* list_;
    ThreadModel* model_;
    QLabel* chip_;
    GrowingTextField* field_;
    QToolButton* send_;
};

}  // namespace app
