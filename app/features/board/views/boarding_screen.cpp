/*
 * Builds the board page and keeps its grids filled. A list from boardStreamProvider goes to
 * receivePosts, which splits it by gallery, and on to showGalleries, which hands the parts to the
 * home and gallery grids; while query_ is set, findHits runs in between and the grids get hits_
 * instead. The popular grid has a stream of its own and is not searched. Tab numbers index
 * boardTabs(), grids_ and the pages of tabs_ alike, so all three must keep one order. The
 * anonymous state lives in anonymousProvider, and the switch follows it.
 */
#include "app/features/board/views/boarding_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/common/anonymous/view_models/anonymous_notifier.h"
#include "app/common/anonymous/views/anonymous_name_dialog.h"
#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/floating_action_button.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/board/views/board_card_data.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/board/views/board_editor_dialogs.h"
#include "app/features/board/views/board_grid.h"
#include "app/features/board/views/board_preview.h"
#include "platform/async/background.h"
#include "platform/state/state.h"

namespace app {

namespace {

// kHome has to stay the first tab: makeGrid takes the first grid it makes for the home grid.
enum Tab { kHome = 0, kPopular = 1, kFree = 2, kStock = 3, kRealEstate = 4, kTallTales = 5 };

// The signed-in user as the backend client holds it now; empty while nobody is signed in.
QString boardViewerId() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    return user ? user->id : QString();
}

// Copying thousands of posts takes the window a frame: a gallery that holds every post shares the list.
QList<BoardModel> postsOfGallery(const QList<BoardModel>& posts, const QString& gallery) {
    // Counting first tells whether the list can be shared and gives the exact size to reserve. An
    // empty list is shared too, as 0 equals 0.
    const qsizetype count = std::count_if(posts.cbegin(), posts.cend(),
                                          [&](const BoardModel& post) { return post.boardName == gallery; });
    if (count == posts.size()) return posts;
    QList<BoardModel> picked;
    picked.reserve(count);
    for (const BoardModel& post : posts)
        if (post.boardName == gallery) picked.append(post);
    return picked;
}

// The lists one after the other; a single list that is not empty is shared, not copied.
QList<BoardModel> joined(const QList<const QList<BoardModel>*>& lists) {
    qsizetype total = 0;
    const QList<BoardModel>* only = nullptr;
    for (const QList<BoardModel>* list : lists) {
        total += list->size();
        if (!list->isEmpty()) only = list;
    }
    // `only` is the last list that is not empty; it is the sole one just when its size is the
    // total. Sizes 0, 5, 0, 0 give 5 == 5 and share that list; sizes 2, 3, 0, 0 give 3 against 5
    // and are appended. With all four empty `only` is null and the result is an empty list.
    if (only && only->size() == total) return *only;
    QList<BoardModel> all;
    all.reserve(total);
    for (const QList<BoardModel>* list : lists) all.append(*list);
    return all;
}

}  // namespace

const QStringList& boardTabs() {
    // Entries 2 to 5 are compared with a post's boardName, so rewording such a label also changes
    // which posts its tab and the home tab show.
    static const QStringList tabs = {
        QStringLiteral("🏠홈"),           QStringLiteral("🔥인기"),
        QStringLiteral("🆓자유게시판"),   QStringLiteral("📈주식갤러리"),
        QStringLiteral("🏢부동산갤러리"), QStringLiteral("🗨️허언증갤러리")};
    return tabs;
}

BoardingScreen::BoardingScreen(QWidget* parent)
    : QWidget(parent), cards_(new BoardCardData(boardViewerId(), this)) {
    setObjectName(QStringLiteral("boardingScreen"));
    // A stacked layout shows the first widget added to it, so the screen starts on the loading
    // indicator and stays there until the stream hands over a list.
    pages_ = new QStackedLayout(this);
    loading_ = new CustomLoadingIndicator(24);
    pages_->addWidget(loading_);
    content_ = new QWidget;
    pages_->addWidget(content_);

    auto* column = new QVBoxLayout(content_);
    auto* header = new QHBoxLayout;
    _searchController = new QLineEdit;
    _searchController->setObjectName(QStringLiteral("boardSearch"));
    header->addWidget(_searchController, 1);
    anonymousName_ = new QLabel;
    anonymousName_->setObjectName(QStringLiteral("anonymousName"));
    // User text: never read as markup.
    anonymousName_->setTextFormat(Qt::PlainText);
    theme::setTextStyle(anonymousName_, 14, true, theme::color::text);
    header->addWidget(anonymousName_);
    auto* anonymousLabel = new QLabel(QStringLiteral("익명"));
    anonymousLabel->setTextFormat(Qt::PlainText);
    header->addWidget(anonymousLabel);
    anonymousSwitch_ = new QCheckBox;
    anonymousSwitch_->setObjectName(QStringLiteral("anonymousSwitch"));
    header->addWidget(anonymousSwitch_);
    column->addLayout(header);

    _tabController = new QTabBar;
    _tabController->setObjectName(QStringLiteral("boardTabs"));
    _tabController->setExpanding(false);
    for (const QString& label : boardTabs()) _tabController->addTab(label);
    column->addWidget(_tabController);

    tabs_ = new QStackedWidget;
    for (int tab = 0; tab < boardTabs().size(); ++tab) {
        // makeGrid looks at whether grids_ is empty, so each grid is appended only after it was
        // made.
        BoardGrid* grid = makeGrid();
        grids_.append(grid);
        if (tab != kPopular) {
            tabs_->addWidget(grid);
            continue;
        }
        // The popular tab gets a small stack of its own, indicator at 0 and grid at 1;
        // watchPopular and isPopularLoading rely on these two indexes. grids_ still holds the grid
        // itself at kPopular, while tabs_ holds the page around it.
        auto* popular = new QWidget;
        popularPages_ = new QStackedLayout(popular);
        popularPages_->addWidget(new CustomLoadingIndicator(24));
        popularPages_->addWidget(grid);
        tabs_->addWidget(popular);
    }
    column->addWidget(tabs_, 1);
    // The button is in no layout: resizeEvent places it over the grids. As a child of content_ it
    // is hidden with it while the posts load.
    addButton_ = new FloatingActionButton(content_);
    addButton_->setObjectName(QStringLiteral("boardAddButton"));
    addButton_->setToolTip(QStringLiteral("글쓰기"));
    connect(addButton_, &FloatingActionButton::clicked, this, [this] { openAddDialog(); });

    // Connected only now because QTabBar emits currentChanged for the first tab added, when tabs_
    // did not exist yet. The home page needs no such call, being the first page of tabs_.
    connect(_tabController, &QTabBar::currentChanged, this, [this](int tab) {
        _onTap();
        if (tab == kPopular) watchPopular();
        tabs_->setCurrentIndex(tab);
    });
    connect(_searchController, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    connect(anonymousSwitch_, &QCheckBox::toggled, this, [this](bool on) { _onChanged(on); });

    norv::watch(this, anonymousProvider, [this](const AnonymousState& state) {
        // Without the blocker, setChecked(true) would emit toggled, and _onChanged would turn the
        // switch off again and ask for a name once more.
        const QSignalBlocker quiet(anonymousSwitch_);
        anonymousSwitch_->setChecked(state.isAnonymous());
        const bool named = state.isAnonymous() && state.name() && !state.name()->isEmpty();
        anonymousName_->setText(named ? *state.name() : QString());
        anonymousName_->setVisible(named);
    });
    norv::watch(this, boardStreamProvider, [this](const norv::AsyncValue<QList<BoardModel>>& state) {
        // A state that is loading again may still carry the last error; it is printed only once
        // loading has ended.
        if (state.hasError() && !state.isLoading())
            printLine(QStringLiteral("Error in boardStreamProvider : ") + state.errorMessage());
        if (state.isLoading() || state.hasError() || !state.hasValue()) {
            pages_->setCurrentWidget(loading_);
            return;
        }
        // The lists are handed on before the page is switched, so that the content does not come
        // up with the previous posts where the grids take a list at once.
        receivePosts(state.value());
        pages_->setCurrentWidget(content_);
    });
}

void BoardingScreen::watchPopular() {
    // Each visit to the tab calls this; the flag keeps a second visit from adding a second watch.
    if (popularWatched_) return;
    popularWatched_ = true;
    norv::watch(this, boardOrderLikeCountStreamProvider,
                [this](const norv::AsyncValue<QList<BoardModel>>& state) {
                    const bool ready = !state.isLoading() && !state.hasError() && state.hasValue();
                    // Loading and failure look the same here: the indicator. The grid keeps its
                    // last posts behind it until a new list is ready.
                    popularPages_->setCurrentIndex(ready ? 1 : 0);
                    if (ready) grids_[kPopular]->posts()->setPosts(state.value());
                });
}

BoardingScreen::~BoardingScreen() = default;

BoardGrid* BoardingScreen::grid(int tab) const {
    // value() gives a null pointer for a tab out of range, where operator[] would not check.
    return grids_.value(tab);
}

bool BoardingScreen::isLoading() const {
    return pages_->currentWidget() == loading_;
}

bool BoardingScreen::isPopularLoading() const {
    return popularPages_->currentIndex() == 0;
}

void BoardingScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize button = addButton_->sizeHint();
    const int margin = theme::size::fabMargin;
    // The bottom right corner, less the margin: in a screen 1000 wide, a button 56 wide with a
    // margin of 16 would start at 928.
    addButton_->setGeometry(width() - button.width() - margin, height() - button.height() - margin,
                            button.width(), button.height());
    addButton_->raise();
}

void BoardingScreen::openAddDialog() {
    // The anonymous flag and name as they are at the press.
    const AnonymousState anonymous = norv::container().read(anonymousProvider);
    auto* dialog = new BoardAddDialog(anonymous.isAnonymous(), anonymous.name(), boardTabs(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

BoardGrid* BoardingScreen::makeGrid() {
    auto* grid = new BoardGrid(cards_);
    // Taken when the grid is made and copied into the handler, since by the time a post is opened
    // grids_ is full.
    const bool home = grids_.isEmpty();
    connect(grid, &BoardGrid::postOpened, this, [this, home](const BoardModel& post) {
        // The home grid hands the viewer's anonymous name on as well; the other tabs only the flag.
        const AnonymousState anonymous = norv::container().read(anonymousProvider);
        auto* detail = new BoardDetailScreen(post, anonymous.isAnonymous(),
                                             home ? anonymous.name() : std::nullopt, this);
        detail->setAttribute(Qt::WA_DeleteOnClose);
        detail->open();
    });
    connect(grid, &BoardGrid::likeToggled, this, [this](const BoardModel& post) {
        auto toggling = toggleBoardLike(post.id.value_or(QString()), cards_->userId());  // runs on by itself
    });
    connect(grid, &BoardGrid::deleteRequested, this,
            [this](const BoardModel& post) { auto t = deletePost(post); });
    return grid;
}

void BoardingScreen::receivePosts(const QList<BoardModel>& posts) {
    // all_ is set first because findHits searches it. A post whose boardName is none of the four
    // galleries stays in all_ but reaches neither the home grid nor a gallery, even as a hit.
    all_ = posts;
    stock_ = postsOfGallery(posts, boardTabs()[kStock]);
    realEstate_ = postsOfGallery(posts, boardTabs()[kRealEstate]);
    tallTales_ = postsOfGallery(posts, boardTabs()[kTallTales]);
    free_ = postsOfGallery(posts, boardTabs()[kFree]);
    // An active search follows the new list.
    if (query_) {
        auto finding = findHits();  // runs on by itself
        return;
    }
    showGalleries();
}

void BoardingScreen::_onSearchChanged() {
    // Each change of the text starts the wait anew: with keys at 0, 200 and 400 ms the search runs
    // once, at 700 ms.
    searchTimer_.cancel();
    searchTimer_ = norv::Timer::singleShot(std::chrono::milliseconds(300), [this] { runSearch(); });
}

void BoardingScreen::runSearch() {
    const QString query = _searchController->text();
    query_.reset();
    // The text is not trimmed, so a single space is a query as well. An empty field leaves query_
    // unset, and findHits then brings the full lists back.
    if (!query.isEmpty()) query_ = query;
    auto finding = findHits();  // runs on by itself
}

QCoro::Task<void> BoardingScreen::findHits() {
    // Counted up before the query is looked at, so that clearing the field also outdates a running
    // search: "a" starts as 1, clearing makes it 2, and when the hits for "a" arrive 1 no longer
    // equals 2 and they are dropped.
    const quint64 generation = ++searchGeneration_;
    if (!query_) {
        hits_.clear();
        showGalleries();
        co_return;
    }
    const QPointer<BoardingScreen> self(this);
    // Every post's text and embeds are read and lower-cased: on the pool, not on the GUI thread.
    auto finding = norv::runInBackground([posts = all_, query = *query_] {
        QList<BoardModel> found;
        for (const BoardModel& post : posts)
            if (boardPostMatches(post, query)) found.append(post);
        return found;
    });
    QList<BoardModel> found = co_await finding;
    // `self` is tested first: once the screen is gone, searchGeneration_ may not be read.
    if (!self || generation != searchGeneration_) co_return;
    hits_ = std::move(found);
    showGalleries();
}

void BoardingScreen::showGalleries() {
    // While a search is active the galleries show its hits only, none when nothing matched.
    const auto shown = [this](const QList<BoardModel>& full, int tab) {
        return query_ ? postsOfGallery(hits_, boardTabs()[tab]) : full;
    };
    const QList<BoardModel> stock = shown(stock_, kStock);
    const QList<BoardModel> realEstate = shown(realEstate_, kRealEstate);
    const QList<BoardModel> tallTales = shown(tallTales_, kTallTales);
    const QList<BoardModel> free = shown(free_, kFree);
    // Home is the galleries one after the other in this order, not mixed by time. When a single
    // gallery has posts, home shares its list.
    grids_[kHome]->posts()->setPosts(joined({&stock, &realEstate, &tallTales, &free}));
    grids_[kStock]->posts()->setPosts(stock);
    grids_[kRealEstate]->posts()->setPosts(realEstate);
    grids_[kTallTales]->posts()->setPosts(tallTales);
    grids_[kFree]->posts()->setPosts(free);
}

void BoardingScreen::_onChanged(bool on) {
    // Turning off takes effect at once. Turning on goes round by the provider: the switch is set
    // back, the name is asked for, and the watch in the constructor checks it when the state
    // changes.
    if (!on) {
        norv::container().notifier(anonymousProvider).setAnonymous(false);
        return;
    }
    // The switch stays off until a name was given.
    {
        const QSignalBlocker quiet(anonymousSwitch_);
        anonymousSwitch_->setChecked(false);
    }
    auto asking = askAnonymousName();
}

QCoro::Task<void> BoardingScreen::askAnonymousName() {
    const QPointer<BoardingScreen> self(this);
    auto showing = AnonymousNameDialog::show(this);
    const std::optional<QString> name = co_await showing;
    // Without a name nothing is set, and the switch is already off.
    if (!self || !name) co_return;
    norv::container().notifier(anonymousProvider).setAnonymous(true, *name);
}

void BoardingScreen::_onTap() {
    // Takes the cursor out of the search field when a tab is changed or a free spot is pressed.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
}

void BoardingScreen::mousePressEvent(QMouseEvent* event) {
    _onTap();
    QWidget::mousePressEvent(event);
}

// The post is taken by value: the signal's reference may be gone once the coroutine has suspended,
// but its own copy lives on in its frame.
QCoro::Task<void> BoardingScreen::deletePost(BoardModel post) {
    try {
        auto deleting = norv::container().notifier(boardProvider).deleteBoard(post.id.value_or(QString()));
        co_await deleting;
    } catch (...) {
        // No message: the post stays in the lists, as the stream shows them.
        printFailure(QStringLiteral("Error deleting board: "), std::current_exception());
    }
}

}  // namespace app
