#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/features/board/models/board_model.h"
#include "platform/async/timer.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QStackedWidget;
class QTabBar;

namespace app {

class BoardCardData;
class BoardGrid;
class CustomLoadingIndicator;
class FloatingActionButton;

// The six tab labels; entries 2 to 5 are also the gallery names, matched exactly (emoji included).
const QStringList& boardTabs();

// The community board at "/board": a search field and the anonymous-posting switch above six tabs (home
// with the four galleries, popular, one per gallery), each a grid of post cards.
class BoardingScreen : public QWidget {
    Q_OBJECT

public:
    explicit BoardingScreen(QWidget* parent = nullptr);
    ~BoardingScreen() override;

    QLineEdit* searchField() const { return _searchController; }
    QCheckBox* anonymousSwitch() const { return anonymousSwitch_; }
    QLabel* anonymousNameLabel() const { return anonymousName_; }
    QTabBar* tabBar() const { return _tabController; }
    // Opens the post editor for a new post.
    FloatingActionButton* addButton() const { return addButton_; }
    // The grid of a tab (0 home, 1 popular, 2 to 5 the galleries).
    BoardGrid* grid(int tab) const;
    // Shown while the posts load or after they failed.
    bool isLoading() const;
    // The popular tab watches its list from the first time it is shown, as a tab's page is built then;
    // until that, and while the list loads or after it failed, it shows the loading indicator.
    bool isPopularLoading() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void receivePosts(const QList<BoardModel>& posts);
    void watchPopular();
    void _onSearchChanged();
    void runSearch();
    // Finds the hits of the active query among all posts off the GUI thread, then shows them; a newer
    // query or list meanwhile wins.
    QCoro::Task<void> findHits();
    // Fills the home and gallery grids from the lists, or the hits while a search is active.
    void showGalleries();
    void _onChanged(bool on);
    QCoro::Task<void> askAnonymousName();
    void _onTap();
    QCoro::Task<void> deletePost(BoardModel post);
    BoardGrid* makeGrid();
    void openAddDialog();

    QList<BoardModel> all_;
    QList<BoardModel> stock_, realEstate_, tallTales_, free_;
    // The active search's query; none while the field is empty.
    std::optional<QString> query_;
    QList<BoardModel> hits_;
    quint64 searchGeneration_ = 0;
    norv::Timer searchTimer_;

    BoardCardData* cards_;
    QLineEdit* _searchController;
    QLabel* anonymousName_;
    QCheckBox* anonymousSwitch_;
    QTabBar* _tabController;
    QStackedLayout* pages_;
    CustomLoadingIndicator* loading_;
    QWidget* content_;
    QStackedWidget* tabs_;
    QList<BoardGrid*> grids_;
    QStackedLayout* popularPages_;
    bool popularWatched_ = false;
    FloatingActionButton* addButton_;
};

}  // namespace app
