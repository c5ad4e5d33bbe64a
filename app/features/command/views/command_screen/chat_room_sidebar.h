#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include "app/features/command/models/llm_chat_model.h"
#include "platform/state/state.h"

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace app {

namespace room_icons {
// A speech bubble with lines: a chat room (outlined) or a new chat (filled).
QIcon chat(const QColor& color, bool filled = false);
QIcon star(const QColor& color, bool filled);
QIcon edit(const QColor& color);
QIcon trash(const QColor& color);
// Stacked layers: the spaces.
QIcon spaces(const QColor& color);
}  // namespace room_icons

// Where the options menu of a room tile goes: left = anchor x - 140 and top = anchor y, moved to the
// overlay's width - 160 when it would pass the right edge, and raised by 30 px when the anchor lies
// within 120 px of the bottom.
QPoint chatRoomMenuPosition(QPoint anchor, QSize overlay);

// The rooms of one sidebar list. Outside multi-select mode a row shows a chat icon and an options handle;
// in it a checkbox, ticked for the ids in the ticked set. Saved rooms show a star and neither.
class ChatRoomListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TickedRole, SavedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRooms(QList<LlmChatModel> rooms);
    const LlmChatModel& room(int row) const { return rooms_.at(row); }
    void setTicks(bool multiSelect, QSet<QString> ticked);
    bool isMultiSelect() const { return multiSelect_; }

private:
    QList<LlmChatModel> rooms_;
    QSet<QString> ticked_;
    bool multiSelect_ = false;
};

// The left column of the chat screen: "Start New Chat", "Spaces", the collapsible "Saved" list, the
// "Recents" heading with the multi-select button, and the Recents list. It shows what it is given and
// reports what the user does; the screen decides.
class ChatRoomSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36;

    explicit ChatRoomSidebar(QWidget* parent = nullptr);

    // The room list as the provider holds it: a loading indicator, "Error: " and the error, or the rooms
    // split into saved and recent ones in list order.
    void setRooms(const norv::AsyncValue<QList<LlmChatModel>>& rooms);
    void setMultiSelect(bool on, const QSet<QString>& ticked);
    // The "Spaces" entry shows only where a space picker is given.
    void setSpacesAvailable(bool available);

    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* spacesButton() const { return spaces_; }
    QToolButton* savedHeader() const { return savedHeader_; }
    QToolButton* multiSelectButton() const { return multiSelect_; }
    QListView* savedList() const { return savedList_; }
    QListView* recentsList() const { return recentsList_; }
    ChatRoomListModel* recents() const { return recentsModel_; }
    ChatRoomListModel* saved() const { return savedModel_; }
    // The text a list shows in place of its rooms ("Error: …"), empty while it shows rooms.
    QString recentsMessage() const;
    // Where the options handle of a Recents row is, in the list's viewport.
    QRect handleRect(int row) const;

signals:
    void newChatRequested();
    void spacesRequested();
    void roomActivated(const QString& id);
    void roomToggled(const QString& id);
    // A press on a tile's options handle, with the anchor in window coordinates.
    void optionsRequested(const LlmChatModel& room, QPoint anchor);
    void multiSelectPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshMultiSelectButton();
    void fitSavedList();

    QToolButton* newChat_;
    QToolButton* spaces_;
    QToolButton* savedHeader_;
    QToolButton* multiSelect_;
    QStackedWidget* savedPages_;
    QStackedWidget* recentsPages_;
    QLabel* savedError_;
    QLabel* recentsError_;
    QListView* savedList_;
    QListView* recentsList_;
    ChatRoomListModel* savedModel_;
    ChatRoomListModel* recentsModel_;
    bool savedOpen_ = false;
    int tickedCount_ = 0;
};

}  // namespace app
