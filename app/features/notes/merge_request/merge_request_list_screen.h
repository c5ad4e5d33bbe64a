#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/notes/models/merge_request_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace app {

class UserPicture;

// One row of the list: a day's header or one request's card.
struct MergeListRow {
    std::optional<QString> day;
    std::optional<MergeRequestModel> request;
};

class MergeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<MergeListRow> rows);
    const QList<MergeListRow>& rows() const { return rows_; }
    void refresh();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<MergeListRow> rows_;
};

// The merge requests of one shared note, grouped by the day they were made, newest day first: all of them
// read-only (the history), or the open ones for the owner to review. A picker narrows the list to one
// author. A review that approved a request closes this page too, handing on the approval's map.
class MergeRequestListScreen : public QWidget {
    Q_OBJECT
public:
    MergeRequestListScreen(QString noteId, bool isHistory, QWidget* parent = nullptr);
    ~MergeRequestListScreen() override;

    // The day key of a request: its time as stored, "MMM d, yyyy" in English.
    static QString dayKey(const QDateTime& time);
    // Groups by day key, newest day first; within a day the given order.
    static QList<QPair<QString, QList<MergeRequestModel>>> _groupByDate(
        const QList<MergeRequestModel>& requests);
    // How long ago `createdAt` was at `now`, in whole days, hours or minutes, or "just now".
    static QString _getTimeAgo(const QDateTime& createdAt, const QDateTime& now);

    // Closes the page; by default pops it off the router's stack.
    std::function<void(const QVariant& result)> closePage;
    // Opens the review of a request and gives what it closed with; by default pushes MergeScreen.
    std::function<QCoro::Task<QVariant>(const MergeRequestModel& request)> openReview;

    QToolButton* backButton() const { return back_; }
    QListView* list() const { return list_; }
    MergeListModel* model() const { return model_; }
    QPushButton* filterPill() const { return pill_; }
    QLineEdit* searchField() const { return search_; }
    bool isPickerOpen() const;
    bool isLoading() const;
    // The centred text in place of the list (empty texts and errors), or empty.
    QString bodyText() const;
    // The authors' rows of the picker as shown (user name and e-mail), hidden ones left out.
    QStringList shownAuthors() const;
    // What a card's author line says: the user name, "Error loading user", or empty while it loads.
    QString authorLine(const QString& userId) const;
    // The author's picture once it has come; none while it has not or when the profile has none.
    std::optional<QPixmap> avatarOf(const QString& userId) const;

    void setPickerOpen(bool open);
    void selectAuthor(const std::optional<QString>& userId);
    // Opens the review of the list's row, as a tap does.
    QCoro::Task<void> openRow(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showRequests(const norv::AsyncValue<QList<MergeRequestModel>>& state);
    void rebuild();
    void rebuildPicker();
    void watchAuthor(const QString& userId);
    QString _getUserName(const std::optional<QString>& userId) const;

    QString noteId_;
    bool isHistory_;
    std::optional<QList<MergeRequestModel>> requests_;
    QList<QString> authors_;
    std::optional<QString> selected_;
    QString searchText_;
    QHash<QString, norv::AsyncValue<UserProfileModel>> profiles_;
    QHash<QString, UserPicture*> pictures_;
    QHash<QString, QPixmap> avatars_;

    QToolButton* back_;
    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* text_;
    QWidget* content_;
    QPushButton* pill_;
    QListView* list_;
    MergeListModel* model_;
    QWidget* dim_;
    QWidget* picker_;
    QLineEdit* search_;
    QListWidget* authorsList_;
};

}  // namespace app
