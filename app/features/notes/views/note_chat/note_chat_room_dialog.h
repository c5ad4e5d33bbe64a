#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <functional>

#include "app/features/command/models/llm_chat_model.h"
#include "platform/state/state.h"

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace app::note_chat {

// The rooms of the dialog as a list model: title and local creation date.
class ChatRoomListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, DateRole, IdRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setRooms(QList<LlmChatModel> rooms);
    const QList<LlmChatModel>& rooms() const { return rooms_; }

private:
    QList<LlmChatModel> rooms_;
};

// The local date of a room's creation as year-month-day.
QString localDate(const QDateTime& created);

// The note chat panel's list of the user's chat rooms (the script assistant has a dialog of the same name
// of its own): a spinner while they load, the error, "No chat rooms found.", or one tile per room, newest
// first. A tap closes the dialog, then hands the room's id on.
class ChatRoomListDialog : public QDialog {
    Q_OBJECT
public:
    enum class Shown { Loading, Error, Empty, Rooms };

    ChatRoomListDialog(std::function<void(const QString&)> onChatRoomSelected, QWidget* parent);
    ~ChatRoomListDialog() override;

    Shown shown() const { return shown_; }
    QString errorText() const;
    QListView* roomList() const { return list_; }
    ChatRoomListModel* rooms() const { return model_; }
    QToolButton* closeButton() const { return close_; }
    // Taps the tile of `row`, as a press on it does.
    void selectRow(int row);

private:
    void show(const norv::AsyncValue<QList<LlmChatModel>>& value);

    std::function<void(const QString&)> onChatRoomSelected_;
    Shown shown_ = Shown::Loading;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    QListView* list_ = nullptr;
    ChatRoomListModel* model_ = nullptr;
    QToolButton* close_ = nullptr;
    norv::ProviderSubscription watch_;
};

}  // namespace app::note_chat
