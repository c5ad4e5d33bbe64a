#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>

#include "app/features/command/models/space_file_info.h"
#include "app/features/command/models/space_model.h"
#include "app/features/command/services/space_notes_access.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace norv {
class HttpClient;
}

namespace app {

class AvatarCircle;
class OverlayLayer;
class RemotePicture;
class StoredSourceDelegate;
class StoredSourceModel;

// The letter a user's avatar shows without a picture: the name's first character in upper case, or "U".
QString avatarInitial(const QString& userName);
// The picture URL a profile's avatar shows, or none (no picture, or the text "undefined").
std::optional<QString> avatarPictureUrl(const UserProfileModel& profile);

// The members of a space, one painted tile per non-empty id: avatar, user name in bold and e-mail, each
// from the member's profile as it loads.
class SpaceMemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole, StateRole, EmailRole, InitialRole, PictureRole };
    enum class State { loading, error, loaded };

    explicit SpaceMemberModel(const QStringList& memberIds, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Member {
        QString id;
        State state = State::loading;
        UserProfileModel profile;
        QPixmap picture;
    };
    void showProfile(int row, const norv::AsyncValue<UserProfileModel>& profile);

    QList<Member> members_;
    std::shared_ptr<norv::HttpClient> pictures_;
};

// "멤버 목록 (n명)": 400 px wide, its list at most 40 % of the window's height.
class SpaceMembersDialog : public QDialog {
    Q_OBJECT
public:
    SpaceMembersDialog(const QStringList& memberIds, QWidget* over);

    QLabel* title() const { return title_; }
    QListView* list() const { return list_; }
    SpaceMemberModel* model() const { return model_; }
    void present();

private:
    QPointer<OverlayLayer> layer_;
    QLabel* title_;
    QListView* list_;
    SpaceMemberModel* model_;
};

// The details of one space over the window of its opener (70 % of its width, 80 % of its height; a press
// outside closes it): owner, creation date, category, visibility with the members of a members-only
// space, description and the stored sources, each opened from here. The owner gets an edit button in
// place of the close button. It follows every change of the space's row.
class SpaceCardScreen : public QDialog {
    Q_OBJECT
public:
    // With `notes`, the owner's edit button opens the space's edit dialog, which picks notes through it.
    SpaceCardScreen(QString spaceId, QWidget* over, std::shared_ptr<SpaceNotesAccess> notes = nullptr);
    ~SpaceCardScreen() override;

    // Shows the details over the window of `over` and waits until they close.
    static QCoro::Task<void> openOver(QString spaceId, QWidget* over,
                                      std::shared_ptr<SpaceNotesAccess> notes = nullptr);
    void present();

    // --- What tests look at ---
    QString spaceId() const { return spaceId_; }
    QStackedWidget* pages() const { return pages_; }
    QLabel* stateText() const { return stateText_; }
    QLabel* errorText() const { return errorText_; }
    QPushButton* errorCloseButton() const { return errorClose_; }
    QLabel* title() const { return title_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* closeButton() const { return close_; }
    AvatarCircle* ownerAvatar() const { return ownerAvatar_; }
    QLabel* ownerName() const { return ownerName_; }
    QLabel* ownerEmail() const { return ownerEmail_; }
    QLabel* createdAt() const { return createdAt_; }
    QLabel* category() const { return category_; }
    QPushButton* visibilityChip() const { return visibility_; }
    QWidget* descriptionSection() const { return descriptionSection_; }
    QLabel* description() const { return description_; }
    QStackedWidget* filePages() const { return filePages_; }
    QLabel* filesError() const { return filesError_; }
    QListView* filesView() const { return filesView_; }
    StoredSourceModel* files() const { return files_; }
    StoredSourceDelegate* fileDelegate() const { return fileDelegate_; }
    SpaceMembersDialog* membersDialog() const { return members_; }
    const std::optional<SpaceModel>& space() const { return space_; }

    // --- Operations ---
    // The visibility chip's label, with the member count for a members-only space with members.
    static QString visibilityLabel(const SpaceModel& space);
    void openMembers();
    // Opens the stored source in row `row` of the list.
    QCoro::Task<void> openSource(int row);
    // What follows the edit dialog: with `saved` true the space, the space list and the files are read
    // anew; anything else changes nothing.
    QCoro::Task<void> afterEdit(std::optional<bool> saved);
    // Opens the edit dialog for the space shown and then does what follows it.
    QCoro::Task<void> editSpace();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildPages();
    QWidget* buildContent();
    void showSpace(const norv::AsyncValue<SpaceModel>& space);
    void showOwner(const norv::AsyncValue<UserProfileModel>& owner);
    void showFiles(const norv::AsyncValue<QList<SpaceFileInfo>>& files);
    void watchFiles();

    QString spaceId_;
    std::shared_ptr<SpaceNotesAccess> notes_;
    QPointer<OverlayLayer> layer_;
    std::optional<SpaceModel> space_;
    QString watchedOwner_;
    QObject* ownerWatch_ = nullptr;
    QObject* filesWatch_ = nullptr;
    RemotePicture* ownerPicture_ = nullptr;
    QPointer<SpaceMembersDialog> members_;

    QStackedWidget* pages_ = nullptr;
    QLabel* stateText_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* errorClose_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* close_ = nullptr;
    AvatarCircle* ownerAvatar_ = nullptr;
    QLabel* ownerName_ = nullptr;
    QLabel* ownerEmail_ = nullptr;
    QLabel* createdAt_ = nullptr;
    QLabel* category_ = nullptr;
    QPushButton* visibility_ = nullptr;
    QWidget* descriptionSection_ = nullptr;
    QLabel* description_ = nullptr;
    QStackedWidget* filePages_ = nullptr;
    QLabel* filesError_ = nullptr;
    QListView* filesView_ = nullptr;
    StoredSourceModel* files_ = nullptr;
    StoredSourceDelegate* fileDelegate_ = nullptr;
};

}  // namespace app
