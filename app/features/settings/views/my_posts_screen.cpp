/*
 * Shows the signed-in user's profile with three counts, and below it a tab bar over three card
 * grids: posts, comments and merge requests. The constructor builds the widgets first and then
 * watches the providers, whose callbacks fill labels and grids and switch between loading and
 * content. The tab bar is not part of the scrolled column: an empty slot keeps its place there,
 * and placeTabBar() moves the bar along with the slot or pins it at the top. Card buttons lead on
 * to a merge request's page or, through openPost(), to a freshly read post.
 */
#include "app/features/settings/views/my_posts_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/common/console.h"
#include "app/common/remote_picture.h"
#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/repo/comment_repository.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/board/view_models/user_list_view_model.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/settings/views/my_posts_grid.h"
#include "app/features/users/view_models/user_view_model.h"
#include "app/router.h"
#include "platform/async/clock.h"
#include "platform/state/state.h"

namespace app {

namespace {

// The values are also the positions in pages_, loading_, grids_ and the tab bar's labels, so their
// order must match the order in which the pages are built.
enum MyPostsTab { kPostsTab = 0, kCommentsTab = 1, kMergeRequestsTab = 2 };

constexpr int kAvatarRadius = 80;

// The label is made without a parent; it gets one when its layout belongs to a widget.
QLabel* myPostsLabel(const QString& text, const QString& name, int pixels, bool bold, const QColor& color) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // User text: never read as markup.
    label->setTextFormat(Qt::PlainText);
    theme::setTextStyle(label, pixels, bold, color);
    return label;
}

// A status other than "open" and "merged" gets red, an unknown or empty one included.
QColor statusColor(const QString& status) {
    if (status == QLatin1String("open")) return theme::color::blue;
    if (status == QLatin1String("merged")) return theme::color::green;
    return theme::color::red;
}

// Stricter than hasValue() alone: a state that is loading or has failed is not ready even if it
// carries a value.
template <typename T>
bool readyValue(const norv::AsyncValue<T>& state) {
    return !state.isLoading() && !state.hasError() && state.hasValue();
}

}  // namespace

PersistentTabBar::PersistentTabBar(QWidget* parent)
    : QWidget(parent),
      labels_{QStringLiteral("Board"), QStringLiteral("Comment"), QStringLiteral("Merge Request")} {
    setObjectName(QStringLiteral("persistentTabBar"));
    setFixedHeight(kExtent);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
}

void PersistentTabBar::setCurrentIndex(int index) {
    // Ignoring the current index is also what ends the round trip with MyPostsScreen::showTab(),
    // which is called by currentChanged and may itself call setCurrentIndex().
    if (index == current_ || index < 0 || index >= labels_.size()) return;
    current_ = index;
    update();
    emit currentChanged(index);
}

QRect PersistentTabBar::tabRect(int index) const {
    // Whole pixels: a width of 360 gives three tabs of 120. At 361 the last pixel column belongs
    // to no tab, and a press there changes nothing.
    const int width = this->width() / int(labels_.size());
    return QRect(index * width, 0, width, kExtent);
}

QSize PersistentTabBar::sizeHint() const {
    return QSize(360, kExtent);
}

void PersistentTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::color::white);
    QFont font = this->font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (int i = 0; i < labels_.size(); ++i) {
        const QRect tab = tabRect(i);
        const bool selected = i == current_;
        painter.setPen(selected ? theme::color::lightBlue : theme::color::grey600);
        painter.drawText(tab, Qt::AlignCenter, labels_[i]);
        if (!selected) continue;
        // The indicator is as wide as the label.
        const int labelWidth = metrics.horizontalAdvance(labels_[i]);
        // The indicator fills the three lowest pixel rows of the tab, centred under the label.
        painter.fillRect(QRect(tab.center().x() - labelWidth / 2, tab.bottom() - 2, labelWidth, 3),
                         theme::color::lightBlue);
    }
    // Drawn last, so the line runs unbroken over the lowest row of the indicator too.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme::color::grey300);
}

void PersistentTabBar::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < labels_.size(); ++i)
        if (tabRect(i).contains(event->position().toPoint())) setCurrentIndex(i);
}

// Whole units are counted and the remainder is dropped: 5400 seconds are 5400 / 3600 = 1 hour, not
// 1.5. A time in the future gives a negative number and so falls under the first case. From 7 days
// on, the date itself is shown.
QString MyPostsScreen::_formatDateTime(const QDateTime& time) {
    const qint64 seconds = time.secsTo(norv::clock().now());
    if (seconds < 60) return QStringLiteral("방금 전");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("분 전");
    if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("시간 전");
    if (seconds < 7 * 86400) return QString::number(seconds / 86400) + QStringLiteral("일 전");
    return time.toString(QStringLiteral("yyyy.MM.dd"));
}

// Gives the first text insert that is more than white space, untrimmed. Inserts that are not
// strings, such as embedded objects, are passed over, and without a match the result is empty, so
// the card is painted without a body.
QString MyPostsScreen::_getTextContent(const QJsonArray& operations) {
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        if (insert.isString() && !insert.toString().trimmed().isEmpty()) return insert.toString();
    }
    return QString();
}

MyPostsScreen::MyPostsScreen(QWidget* parent) : QWidget(parent), back_(new QToolButton(this)) {
    setObjectName(QStringLiteral("myPostsScreen"));
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    // Without a signed-in user the id is empty; the merge request tab checks for that further
    // down.
    userId_ = user ? user->id : QString();

    back_->setObjectName(QStringLiteral("myPostsBackButton"));
    back_->setText(QStringLiteral("←"));
    back_->setToolTip(QStringLiteral("뒤로"));
    back_->setAutoRaise(true);
    auto* title = myPostsLabel(QStringLiteral("내가 쓴 글 목록"), QStringLiteral("myPostsTitle"), 20, true,
                               theme::color::text);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 0, 16, 0);
    bar->addWidget(back_);
    bar->addWidget(title, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);

    auto* body = new QWidget;
    auto* states = new QStackedLayout(body);
    // The stacked layout shows either this indicator or the page. The profile watch below switches
    // between them.
    loadingProfile_ = new CustomLoadingIndicator(24);
    states->addWidget(loadingProfile_);
    auto* page = new QWidget;
    states->addWidget(page);
    layout->addWidget(body, 1);

    scroll_ = new QScrollArea(page);
    scroll_->setObjectName(QStringLiteral("myPostsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll_);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    // buildProfile() fills avatar_, userName_, email_ and counts_, which the callbacks below use
    // without a check, so it has to run before the watches start.
    profile_ = buildProfile();
    column->addWidget(profile_);
    // The bar itself floats over the page: here it stands while the block above is in view, and at the top
    // once that block has scrolled away.
    tabSlot_ = new QWidget;
    tabSlot_->setFixedHeight(PersistentTabBar::kExtent);
    column->addWidget(tabSlot_);
    for (int tab = 0; tab < 3; ++tab) {
        // The pages have to be built in tab order, as buildTabPage() appends to loading_ and
        // grids_ and the callbacks find their widgets there by tab number.
        pages_.append(buildTabPage(tab));
        column->addWidget(pages_.last());
    }
    column->addStretch();
    scroll_->setWidget(content);
    // The bar is a sibling of the scroll area, not a part of its content, so scrolling does not
    // carry it along. Raising it keeps it above the cards that pass beneath.
    tabBar_ = new PersistentTabBar(page);
    tabBar_->raise();
    // The bar follows its slot wherever the page's layout puts it.
    tabSlot_->installEventFilter(this);
    // Needs pages_ and tabBar_, so it comes after both were made. It leaves one page visible and
    // hides the other two.
    showTab(kPostsTab);

    connect(back_, &QToolButton::clicked, this, [] { norv::container().read(routerProvider)->pop(); });
    connect(tabBar_, &PersistentTabBar::currentChanged, this, &MyPostsScreen::showTab);
    // Scrolling moves the content and not the slot inside it, so the event filter sees nothing of
    // it. The scroll bar's signals cover that case, and a changed range as well.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MyPostsScreen::placeTabBar);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MyPostsScreen::placeTabBar);

    states->setCurrentWidget(loadingProfile_);
    norv::watch(this, usersProvider(userId_),
                [this, states, page](const norv::AsyncValue<UserProfileModel>& state) {
                    if (state.hasError() && !state.isLoading())
                        printLine(QStringLiteral("Error in Profile : ") + state.errorMessage());
                    // A reload takes the whole page away until the profile is ready again; the
                    // widgets keep their contents meanwhile.
                    if (!readyValue(state)) {
                        states->setCurrentWidget(loadingProfile_);
                        return;
                    }
                    const UserProfileModel& profile = state.value();
                    userName_->setText(profile.userName);
                    email_->setText(profile.email);
                    const QString url = profile.avatarUrl.value_or(QString());
                    // Both the flag and an address are needed. Otherwise the person symbol
                    // replaces whatever picture was shown for an earlier state.
                    if (profile.hasAvatar && !url.isEmpty()) {
                        avatarPicture_->load(url);
                    } else {
                        avatar_->showPerson(false);
                    }
                    states->setCurrentWidget(page);
                    // The page may just have come into view with new text in its labels, so the
                    // bar is put in place again.
                    placeTabBar();
                });
    norv::watch(this, userStatsProvider(userId_), [this](const norv::AsyncValue<QMap<QString, int>>& state) {
        // In the order of counts_, which buildProfile() fills as posts, comments and merge
        // requests.
        static const char* const keys[] = {"postCount", "commentCount", "mergeRequestCount"};
        for (int i = 0; i < 3; ++i) {
            // Loading is tested first, so a reload after an error shows "-" and not "?". A key
            // that the map lacks gives 0, the default of QMap::value().
            if (state.isLoading() || (!state.hasError() && !state.hasValue()))
                counts_[i]->setText(QStringLiteral("-"));
            else if (state.hasError())
                counts_[i]->setText(QStringLiteral("?"));
            else
                counts_[i]->setText(QString::number(state.value().value(QString::fromLatin1(keys[i]))));
        }
    });
    norv::watch(this, boardCurrentUserDataStreamProvider,
                [this](const norv::AsyncValue<QList<BoardModel>>& state) {
                    const bool ready = readyValue(state);
                    loading_[kPostsTab]->setVisible(!ready);
                    grids_[kPostsTab]->setVisible(ready);
                    // While the state is not ready the grid is hidden but keeps its old cards;
                    // they are replaced with the next ready state.
                    if (!ready) return;
                    QList<MyPostsCard> cards;
                    for (const BoardModel& post : state.value()) {
                        MyPostsCard card;
                        card.key = post.id.value_or(QString());
                        card.heading = post.title;
                        card.body = _getTextContent(post.content);
                        card.bodyLines = 2;
                        card.time = post.createdAt;
                        card.button = QStringLiteral("자세히 보기");
                        cards.append(card);
                    }
                    grids_[kPostsTab]->cards()->setCards(cards);
                });
    norv::watch(this, commentCurrentUserDataStreamProvider,
                [this](const norv::AsyncValue<QList<CommentModel>>& state) {
                    const bool ready = readyValue(state);
                    loading_[kCommentsTab]->setVisible(!ready);
                    grids_[kCommentsTab]->setVisible(ready);
                    if (!ready) return;
                    QList<MyPostsCard> cards;
                    for (const CommentModel& comment : state.value()) {
                        MyPostsCard card;
                        // The key is the post the comment belongs to, so the button opens that
                        // post through openPost(), the same way as in the posts tab.
                        card.key = comment.boardId;
                        card.heading = comment.content;
                        // The comment's text stands in for a title: plain weight, cut to one line
                        // by the painting code, and no body beneath.
                        card.boldHeading = false;
                        card.time = comment.createdAt;
                        card.button = QStringLiteral("게시글 보기");
                        cards.append(card);
                    }
                    grids_[kCommentsTab]->cards()->setCards(cards);
                });
    // With no user id there is nothing to ask for, so no watch is set up and the notice is the
    // tab's fixed content.
    if (userId_.isEmpty()) {
        loading_[kMergeRequestsTab]->hide();
        grids_[kMergeRequestsTab]->hide();
        mergeNotice_->setText(QStringLiteral("User not found"));
        mergeNotice_->show();
    } else {
        norv::watch(
            this, userMergeRequestsProvider(userId_),
            [this](const norv::AsyncValue<QList<MergeRequestModel>>& state) {
                if (state.hasError() && !state.isLoading())
                    printLine(QStringLiteral("Error loading merge requests: ") + state.errorMessage());
                const bool ready = readyValue(state);
                // The tab shows one of three things: the indicator while not ready, the notice for
                // an empty list, or the grid. With 0 requests, ready and empty are both true, so
                // the grid is hidden and the notice appears.
                const bool empty = ready && state.value().isEmpty();
                loading_[kMergeRequestsTab]->setVisible(!ready);
                grids_[kMergeRequestsTab]->setVisible(ready && !empty);
                mergeNotice_->setText(empty ? QStringLiteral("No merge requests found") : QString());
                mergeNotice_->setVisible(empty);
                if (!ready) return;
                QList<MyPostsCard> cards;
                for (const MergeRequestModel& request : state.value()) {
                    MyPostsCard card;
                    card.key = request.id;
                    card.heading = request.title;
                    // The status is both the pill's text and, through card.pill, the value handed
                    // to the router when the button is pressed. Changing the shown text would
                    // change that value too.
                    card.pill = request.status;
                    card.pillColor = statusColor(request.status);
                    card.body = request.description;
                    card.bodyLines = 2;
                    card.time = request.createdAt;
                    card.button = QStringLiteral("자세히 보기");
                    cards.append(card);
                }
                grids_[kMergeRequestsTab]->cards()->setCards(cards);
            });
    }
}

MyPostsScreen::~MyPostsScreen() = default;

QWidget* MyPostsScreen::buildProfile() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("myPostsProfile"));
    auto* column = new QVBoxLayout(block);
    column->setSpacing(6);
    avatar_ = new AvatarCircle;
    avatar_->setObjectName(QStringLiteral("myPostsAvatar"));
    avatar_->setRadius(kAvatarRadius);
    avatar_->setColor(theme::color::grey400);
    avatar_->setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
    avatar_->showPerson(false);
    // Called with the picture or, when loading failed, with nothing. A failure falls back to the
    // person symbol, so the circle does not keep an earlier picture.
    avatarPicture_ = new RemotePicture(this, [this](std::optional<QPixmap> picture) {
        if (picture) {
            avatar_->showPicture(*picture);
            return;
        }
        printLine(QStringLiteral("Error loading avatar: the picture could not be fetched or decoded"));
        avatar_->showPerson(false);
    });
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    userName_ = myPostsLabel(QString(), QStringLiteral("myPostsUserName"), 20, true, theme::color::text);
    column->addWidget(userName_, 0, Qt::AlignHCenter);
    email_ = myPostsLabel(QString(), QStringLiteral("myPostsEmail"), 14, false, theme::color::grey600);
    column->addWidget(email_, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->addStretch();
    const QStringList captions = {QStringLiteral("Posts"), QStringLiteral("Comments"),
                                  QStringLiteral("Merge\nRequests")};
    for (int i = 0; i < 3; ++i) {
        // A dividing line goes before the second and third cell, which leaves none at the outer
        // edges.
        if (i > 0) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::VLine);
            line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
            row->addWidget(line);
        }
        auto* cell = new QVBoxLayout;
        auto* count =
            myPostsLabel(QStringLiteral("-"), QStringLiteral("myPostsCount"), 18, true, theme::color::text);
        count->setAlignment(Qt::AlignCenter);
        counts_.append(count);
        cell->addWidget(count);
        auto* caption = myPostsLabel(captions[i], QStringLiteral("myPostsCountCaption"), 12, false,
                                     theme::color::grey600);
        caption->setAlignment(Qt::AlignCenter);
        cell->addWidget(caption);
        auto* holder = new QWidget;
        // Equal widths keep the three counts evenly spaced, whatever the length of the numbers or
        // captions.
        holder->setFixedWidth(100);
        holder->setLayout(cell);
        row->addWidget(holder);
    }
    row->addStretch();
    column->addLayout(row);
    return block;
}

// Builds the indicator and the grid of one tab, of which the provider callbacks show one at a
// time. The grid starts hidden, so the indicator stands alone until the first ready state.
QWidget* MyPostsScreen::buildTabPage(int tab) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    auto* loading = new QWidget;
    loading->setFixedSize(100, 100);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CustomLoadingIndicator(24), 0, Qt::AlignCenter);
    loading_.append(loading);
    column->addWidget(loading, 0, Qt::AlignHCenter);
    // Comment cards have no body and are therefore flatter: at 400 wide they are 400 / 5 = 80
    // high, against 133 for the other two tabs.
    auto* grid = new MyPostsGrid(tab == kCommentsTab ? 5.0 : 3.0);
    grid->setObjectName(QStringLiteral("myPostsGrid"));
    grid->hide();
    grids_.append(grid);
    column->addWidget(grid);
    if (tab == kMergeRequestsTab) {
        mergeNotice_ =
            myPostsLabel(QString(), QStringLiteral("myPostsNotice"), 14, false, theme::color::grey700);
        mergeNotice_->setAlignment(Qt::AlignCenter);
        mergeNotice_->hide();
        column->addWidget(mergeNotice_);
        // The author's review page of the request, with the status as listed.
        connect(grid, &MyPostsGrid::buttonPressed, this, [](const MyPostsCard& card) {
            auto opening = norv::container()
                               .read(routerProvider)
                               ->push(QStringLiteral("/settings/my-posts/merge/") + card.key, card.pill);
        });
    } else {
        connect(grid, &MyPostsGrid::buttonPressed, this, [this](const MyPostsCard& card) {
            auto opening = openPost(card.key);  // runs on by itself
        });
    }
    return page;
}

MyPostsGrid* MyPostsScreen::grid(int tab) const {
    // A tab number out of range gives a null pointer, as QList::value() falls back to the default.
    return grids_.value(tab);
}

bool MyPostsScreen::isLoadingProfile() const {
    // isVisibleTo() leaves the screen's own visibility out, so the answer is right even before the
    // screen is shown.
    return loadingProfile_->isVisibleTo(this);
}

QStringList MyPostsScreen::shownCounts() const {
    QStringList shown;
    for (QLabel* count : counts_) shown.append(count->text());
    return shown;
}

QString MyPostsScreen::mergeRequestsNotice() const {
    // isHidden() looks at the notice's own flag, so the text is also returned while another tab is
    // in front.
    return mergeNotice_->isHidden() ? QString() : mergeNotice_->text();
}

bool MyPostsScreen::isTabLoading(int tab) const {
    // Works for tabs in the background too, since isHidden() ignores hidden parents. `tab` must be
    // from 0 to 2.
    return !loading_.value(tab)->isHidden();
}

// Works from both sides. A press on the bar sets its index first and then gets here, where the
// index already matches. A direct call sets the bar's index, whose signal leads here once more,
// and the second pass stops at the comparison.
void MyPostsScreen::showTab(int tab) {
    for (int i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(i == tab);
    if (tabBar_->currentIndex() != tab) tabBar_->setCurrentIndex(tab);
}

void MyPostsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTabBar();
}

bool MyPostsScreen::eventFilter(QObject* watched, QEvent* event) {
    // The slot moves inside the content when something above it changes height, for example when
    // the user name is filled in. Returning the base result lets the event go on to the slot.
    if (watched == tabSlot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeTabBar();
    return QWidget::eventFilter(watched, event);
}

// With the slot at 400 in the content and the page scrolled by 150, the bar stands at 250, right
// over the slot. Scrolled by 450, the slot would be at -50, and std::max keeps the bar at 0. Left
// edge and width come from the slot, so the bar keeps the column's margins.
void MyPostsScreen::placeTabBar() {
    const QWidget* content = scroll_->widget();
    if (!content) return;
    // Where the slot stands in the page now; pinned at the page's top once the slot went above it.
    const int inPage = tabSlot_->mapTo(content, QPoint(0, 0)).y() - scroll_->verticalScrollBar()->value();
    const QPoint slot = scroll_->viewport()->mapTo(tabBar_->parentWidget(), QPoint(0, std::max(0, inPage)));
    tabBar_->setGeometry(slot.x() + tabSlot_->x(), slot.y(), tabSlot_->width(), PersistentTabBar::kExtent);
}

// The id is taken by value because the coroutine outlives the button's signal, and the card it
// came from may be replaced during the wait.
QCoro::Task<void> MyPostsScreen::openPost(QString postId) {
    const QPointer<MyPostsScreen> self(this);
    std::optional<BoardModel> post;
    try {
        // Read afresh: the post as it is now, not as the card was built.
        auto reading = norv::container().notifier(boardProvider).getBoardById(postId);
        post = co_await reading;
    } catch (...) {
        // A failed read is printed and leaves `post` empty, so it goes on like a post that was not
        // found.
        printFailure(QStringLiteral("Error reading post: "), std::current_exception());
    }
    // The screen may have been closed during the wait. Nothing before this check touches a member
    // once the coroutine has resumed.
    if (!self) co_return;
    if (post) {
        auto* detail = new BoardDetailScreen(*post, post->isAnonymous, std::nullopt, this);
        // The screen is the parent, but it may stay open for long; deleting on close keeps closed
        // detail views from piling up beneath it.
        detail->setAttribute(Qt::WA_DeleteOnClose);
        detail->open();
    }
    // Sent in both cases while the screen exists: true once the detail view was opened, false when
    // there was no post to show.
    emit postLookupFinished(post.has_value());
}

}  // namespace app
