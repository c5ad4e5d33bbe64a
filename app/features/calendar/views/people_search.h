#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QStandardItemModel;

namespace app {

class CustomLoadingIndicator;

// The people search field of the calendar's top bar: typing filters, a tap into it opens or closes the
// overlay.
class PeopleSearchField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;
    explicit PeopleSearchField(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The cards of the overlay: avatar (with the online dot), name, e-mail and the follow button, painted.
class PeopleGrid : public QListView {
    Q_OBJECT

public:
    static constexpr int kMaxCard = 190;
    static constexpr int kSpacing = 10;
    static constexpr int kAvatarRadius = 40;
    static constexpr QSize kButton{80, 30};

    explicit PeopleGrid(QWidget* parent = nullptr);

    // The card shows these profiles; each card's follow state is watched while it is shown.
    void setProfiles(const QList<UserProfileModel>& profiles);
    QList<UserProfileModel> profiles() const { return profiles_; }
    // The follow state of a shown card: none while it loads or failed.
    std::optional<bool> following(const QString& userId) const;
    QRect cardRect(int row) const;
    QRect avatarRect(int row) const;
    QRect buttonRect(int row) const;
    int cardSide() const;

signals:
    void followTapped(const QString& userId);
    // A tap on the grid outside the avatars and follow buttons.
    void backgroundTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();

    QStandardItemModel* model_;
    QList<UserProfileModel> profiles_;
    std::map<QString, norv::ProviderSubscription> follows_;
    QHash<QString, QPixmap> pictures_;
};

// The overlay over the calendar's body while the search is open: a snapshot of the body blurred and darkened,
// and the cards of the users found.
class PeopleOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBlurRadius = 5;

    PeopleOverlay(QWidget* body, QImage backdrop);

    PeopleGrid* grid() const { return grid_; }
    CustomLoadingIndicator* loading() const { return loading_; }
    QLabel* errorText() const { return error_; }
    const QImage& backdrop() const { return backdrop_; }
    void setQuery(const QString& query);

    // The body's picture blurred by kBlurRadius and darkened with black at 50 %.
    static QImage blurred(const QImage& picture);

signals:
    void backgroundTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QImage backdrop_;
    QString query_;
    norv::AsyncValue<QList<UserProfileModel>> users_;
    norv::ProviderSubscription subscription_;
    PeopleGrid* grid_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
};

// The people search of the calendar screen: the field (for its top bar) and the overlay it opens over the
// body; following or unfollowing from a card.
class PeopleSearch : public QObject {
    Q_OBJECT

public:
    explicit PeopleSearch(QWidget* body, QObject* parent = nullptr);
    ~PeopleSearch() override;

    PeopleSearchField* field() const { return _searchController; }
    PeopleOverlay* overlay() const { return overlay_; }
    bool isSearching() const { return _isSearching; }
    const QString& searchQuery() const { return _searchQuery; }

    void _onSearchUser(const QString& text);
    void _toggleSearch();
    QCoro::Task<void> _onFollowTap(QString userId);

signals:
    void followReported(const QString& text);

private:
    QPointer<QWidget> body_;
    QPointer<PeopleSearchField> _searchController;  // ours until the screen's top bar takes it
    QPointer<PeopleOverlay> overlay_;
    bool _isSearching = false;
    QString _searchQuery;
};

}  // namespace app
