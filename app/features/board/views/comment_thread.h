#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/common/own_rows.h"
#include "app/features/board/models/comment_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QMouseEvent;
class QPainter;
class QStackedLayout;

namespace app {

// A thread's list, which hands pointer releases to its thread.
class ThreadListView : public QListView {
public:
    ThreadListView(std::function<void(const QPoint&)> onClick, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(const QPoint&)> onClick_;
};

// One shown comment and how deep it answers (0: top level).
struct ThreadRow {
    CommentModel comment;
    int depth = 0;
};

// The thread in reading order: each top-level comment followed by its replies, a reply to a reply under
// that reply, at any depth; comments whose parent is not in the list are not shown.
QList<ThreadRow> threadRows(const QList<CommentModel>& comments);

// The content of a comment split for display: a leading "@name" chip (up to the first blank) and the rest
// from that blank on.
struct CommentContentParts {
    QString chip;
    QString rest;
};
CommentContentParts splitCommentContent(const QString& content);

// Where the parts of a thread row lie, in viewport coordinates; a thread without likes leaves `heart` empty.
struct ThreadRowLayout {
    QRect row, name, marker, time, cross, content, heart, reply;
};

// Paints what every thread row shows: the background by depth, the bottom line, the author's name (a
// spinner while it is unknown), the author marker, the time, the delete cross, the content with its mention
// chip, and "답글". Names and contents are drawn as plain text.
void paintThreadRow(QPainter* painter, const ThreadRowLayout& at, const ThreadRow& item,
                    const std::optional<QString>& name, bool marker, bool cross);

// Asks whether a comment (and, with `hasReplies`, its replies) is to be deleted: "댓글 삭제" over `parent`,
// answered by "삭제" (yes) or "취소" or a dismissal (no). `answer`, when set, answers in its place (tests).
QCoro::Task<bool> confirmCommentDelete(QWidget* parent, bool hasReplies,
                                       const std::function<bool(const QString&, const QString&)>& answer);

// The rows of a thread, with what they show beside the comment.
class ThreadModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ThreadModel(QObject* parent = nullptr);

    // Rows between the comments both lists begin and end with are inserted or removed, and the others
    // redrawn where they show something else; a list changed otherwise is reset.
    void setRows(QList<ThreadRow> rows);
    const QList<ThreadRow>& rows() const { return rows_; }
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the content.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ThreadRow> rows_;
};

// Reply callback of the thread: the answered comment's id, author and anonymity.
using StartReplying = std::function<void(const QString& commentId, const QString& creatorId, bool isAnonymous,
                                         const std::optional<QString>& anonymousName)>;

// The comment thread of a post: painted rows (name, author marker, time, delete cross, content with its
// mention chip, like heart, "답글"), the two-line hint when nothing is shown.
class CommentListOnly : public QWidget {
    Q_OBJECT

public:
    CommentListOnly(QString postCreatorId, bool postIsAnonymous, QString boardId, QString currentUserId,
                    StartReplying onReply, QWidget* parent = nullptr);
    ~CommentListOnly() override;

    QListView* list() const { return list_; }
    ThreadModel* model() const { return model_; }
    bool isLoading() const;
    bool showsHint() const;
    using RowLayout = ThreadRowLayout;
    RowLayout rowLayout(int row) const;

    // What a row shows: the author's name (none while the profile loads), whether the marker and cross
    // stand there, whether the heart is filled.
    std::optional<QString> shownName(int row) const;
    bool showsMarker(int row) const;
    bool showsCross(int row) const;
    bool isLiked(int row) const;
    // Number of profiles read for the thread, for checks that anonymous authors stay unread.
    int profilesRead() const { return int(profiles_.size()); }

    // The deletion question as asked, for tests: answers it instead of the dialog.
    std::function<bool(const QString& title, const QString& text)> confirmDelete;

private:
    friend class ThreadDelegate;
    void showComments(const norv::AsyncValue<QList<CommentModel>>& state);
    void watchAuthor(const QString& userId);
    void clicked(const QPoint& at);
    QCoro::Task<void> toggleCommentLike(QString commentId);
    QCoro::Task<void> deleteComment(CommentModel comment);

    QString postCreatorId_;
    bool postIsAnonymous_;
    QString boardId_;
    QString currentUserId_;
    OwnRows own_;
    StartReplying onReply_;
    std::optional<QList<CommentModel>> comments_;
    QHash<QString, std::optional<UserProfileModel>> profiles_;
    QHash<QString, bool> liked_;
    bool likedLoaded_ = false;
    std::vector<norv::ProviderSubscription> subscriptions_;

    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* hint_;
    QListView* list_;
    ThreadModel* model_;
};

}  // namespace app
