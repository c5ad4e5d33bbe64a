#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>

#include "app/features/command/models/space_model.h"
#include "platform/async/timer.h"
#include "platform/state/async_value.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace norv {
class HttpClient;
}

namespace app {

class CustomLoadingIndicator;

class SpaceNotesAccess;

// The picker's tab labels: the user's own spaces, then the five categories.
const QStringList& spaceTabs();
// The ids ticked in the picker, in tick order. Every opening of a picker empties it; the picker hands back
// a copy, so what a caller was given never changes.
QStringList& selectedSpaceIds();

// The cards of one picker page: the create card first on the user's own page, then one card per space.
class SpaceCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,
        CreateRole,
        TitleRole,
        DescriptionRole,
        VisibilityRole,
        OwnerRole,
        OwnerNameRole,
        // Whether the owner's profile is there (else the chip shows a spinner), and its picture.
        OwnerLoadedRole,
        OwnerPictureRole,
        CheckedRole,
        HoveredRole,
        DeletableRole
    };

    using QAbstractListModel::QAbstractListModel;

    // The cards of `tab` (index into spaceTabs) for `query`, with `userId` as the viewer.
    void setSpaces(const QList<SpaceModel>& spaces, int tab, const QString& query, const QString& userId);
    // The owner chip of `ownerId`'s cards: the profile's name once it is there (none: still loading or
    // failed), and its picture once that has come.
    void setOwner(const QString& ownerId, const std::optional<QString>& name);
    void setOwnerPicture(const QString& ownerId, const QPixmap& picture);
    void setHovered(const QString& id);
    // Tells the views that the tick of `id` may have changed (one card repaints).
    void tickChanged(const QString& id);
    QList<SpaceModel> shownSpaces() const { return spaces_; }
    bool hasCreateCard() const { return createCard_; }
    int rowOf(const QString& id) const;

    // The picker's filters: the search match, the own page and a category page.
    static bool matches(const SpaceModel& space, const QString& query);
    static QList<SpaceModel> cardsFor(const QList<SpaceModel>& spaces, int tab, const QString& query,
                                      const QString& userId);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SpaceModel> spaces_;
    bool createCard_ = false;
    QString userId_;
    QString hovered_;
    void ownerChanged(const QString& ownerId);

    QHash<QString, QString> ownerNames_;
    QHash<QString, QPixmap> ownerPictures_;
};

// Paints the cards and reports where they are pressed.
class SpaceCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize kSpaceCard{250, 160};
    static constexpr QSize kCreateCard{180, 160};

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QRect checkboxRect(const QRect& card);
    static QRect deleteRect(const QRect& card);
    static QRect detailsRect(const QRect& card);

Q_SIGNALS:
    void createPressed();
    void tickPressed(const QString& id, bool fromCheckbox);
    void deletePressed(const QString& id);
    void detailsPressed(const QString& id);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The modal picker of the spaces that ground a chat: the user's own spaces and those shared with them, by
// category in tabs, filtered by a search (300 ms after the last keystroke). Cards tick ids into
// selectedSpaceIds(); "사용하기" closes it with those ids.
class SpaceScreenDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = 300;

    explicit SpaceScreenDialog(std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent = nullptr);
    ~SpaceScreenDialog() override;

    // Shows the picker over `parent` and gives the ticked ids when "사용하기" closed it, else none. The list
    // is a copy: a later opening of a picker does not change it.
    static QCoro::Task<std::optional<QStringList>> pick(std::shared_ptr<SpaceNotesAccess> notes,
                                                        QWidget* parent);

    // The ids "사용하기" handed back; none until then.
    const std::optional<QStringList>& chosenIds() const { return chosen_; }

    void toggle(const QString& id, bool fromCheckbox = false, std::optional<bool> checked = std::nullopt);
    void setHovered(const QString& id);
    void selectTab(int tab);
    QString appliedQuery() const { return query_; }
    QCoro::Task<void> deleteSpace(QString id);

    QTabBar* tabBar() const { return tabs_; }
    QLineEdit* searchField() const { return search_; }
    QListView* cardView() const { return view_; }
    SpaceCardModel* cards() const { return model_; }
    QLabel* selectionCount() const { return count_; }
    QPushButton* useButton() const { return use_; }
    QLabel* pageMessage() const { return message_; }
    // Shown while the spaces load.
    CustomLoadingIndicator* loadingIndicator() const { return loading_; }
    // The dialogs the picker opened (the create form, the delete confirmation).
    QList<QDialog*> openedDialogs() const;

Q_SIGNALS:
    // A card's "상세보기": the details view of that space is asked for.
    void detailsRequested(const QString& spaceId);
    void dialogOpened(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showSelection();
    QCoro::Task<void> openCreateForm();
    QString userId() const;

    std::shared_ptr<SpaceNotesAccess> notes_;
    norv::AsyncValue<QList<SpaceModel>> spaces_;
    QString query_;
    norv::Timer debounce_;
    QSet<QString> watchedOwners_;
    std::shared_ptr<norv::HttpClient> pictures_;
    std::optional<QStringList> chosen_;

    QTabBar* tabs_;
    QLineEdit* search_;
    QLabel* count_;
    QPushButton* use_;
    QListView* view_;
    QLabel* message_;
    CustomLoadingIndicator* loading_;
    SpaceCardModel* model_;
    SpaceCardDelegate* delegate_;
};

}  // namespace app
