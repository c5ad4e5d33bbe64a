/*
 * Drives the navigation shell around a routed page: the rail, the avatar, the account menu,
 * signing out and the notifications for new mentions. Tests sign up accounts in the embedded
 * backend, build the shell, click through it and wait for providers, dialogs or database rows to
 * reach the expected state. The account added last is the one signed in, so the shell's user is
 * added after the others. Time comes from a fake clock, and notifications end in a recorder that
 * has to exist before the shell opens its mention subscription.
 */
#include "app/common/navigation/main_navigation.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <functional>

#include "app/common/navigation/account_menu.h"
#include "app/common/navigation/bottom_user_avatar.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/mention/repo/mention_repository.h"
#include "app/router.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/channels/method_channel.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::backend::BackendClient;
using MentionState = norv::AsyncValue<QList<MentionModel>>;

// The recorder below registers its handler under this name; under any other, the notification
// service's calls would not reach it.
const QString kNotificationChannel = QStringLiteral("norvendale/local_notifications");

// The embedded accounts, except that a logout can be made to fail as an unreachable server would.
class FlakyAuth : public norv::backend::AuthTransport {
public:
    // The wrapped accounts do the real work, so an account signed up through this class is a
    // normal one.
    explicit FlakyAuth(std::shared_ptr<norv::backend::EmbeddedAuth> inner) : inner_(std::move(inner)) {}
    // Read at each logout, so a test can sign up first and switch the failure on afterwards.
    bool failLogout = false;

    QCoro::Task<QJsonObject> signUp(QString email, QString password, QJsonObject data,
                                    norv::backend::CodeChallenge pkce, QString redirectTo) override {
        return inner_->signUp(email, password, data, pkce, redirectTo);
    }
    QCoro::Task<QJsonObject> passwordGrant(QString email, QString password) override {
        return inner_->passwordGrant(email, password);
    }
    QCoro::Task<QJsonObject> pkceGrant(QString code, QString verifier) override {
        return inner_->pkceGrant(code, verifier);
    }
    QCoro::Task<QJsonObject> refreshTokenGrant(QString token) override {
        return inner_->refreshTokenGrant(token);
    }
    QCoro::Task<void> recover(QString email, QString redirectTo, norv::backend::CodeChallenge pkce) override {
        return inner_->recover(email, redirectTo, pkce);
    }
    QCoro::Task<QJsonObject> getUser(QString token) override { return inner_->getUser(token); }
    QCoro::Task<QJsonObject> updateUser(QString token, QJsonObject attributes) override {
        return inner_->updateUser(token, attributes);
    }
    // A coroutine, unlike the overrides that simply pass on the inner task: the throw is kept in
    // the task and comes out where the caller awaits it, as a network failure would.
    QCoro::Task<void> logout(QString token) override {
        if (failLogout) throw std::runtime_error("network unreachable");
        auto task = inner_->logout(token);
        co_await task;
    }

private:
    std::shared_ptr<norv::backend::EmbeddedAuth> inner_;
};

// Records what the shell hands to the notification plug-in; grants permission.
class NotificationRecorder {
public:
    // The handler has to be in place before initialize() is waited for, because the service's own
    // start-up calls go through the same channel and need the answers given here.
    NotificationRecorder() {
        norv::MethodChannel(kNotificationChannel)
            .setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
                // Recorded before the answer is sent, so the call is already in `scheduled` when
                // the service goes on.
                if (call.method == QStringLiteral("zonedSchedule")) scheduled.append(call.arguments.toMap());
                if (call.method == QStringLiteral("initialize") ||
                    call.method == QStringLiteral("requestPermissions"))
                    result.success(true);
                else
                    result.success();
            });
        wait(NotificationService::instance().initialize());
    }
    // The handler holds `this`, so it must be gone before the recorder is.
    ~NotificationRecorder() { norv::MethodChannel(kNotificationChannel).setMethodCallHandler(nullptr); }

    // The mention ids in the order they were scheduled, repeats included, which is how a doubled
    // notification would show.
    QStringList payloads() const {
        QStringList out;
        for (const QVariantMap& call : scheduled)
            out.append(call.value(QStringLiteral("payload")).toString());
        return out;
    }

    QList<QVariantMap> scheduled;
};

using norv::test::ConsoleCapture;

class MainNavigationTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Accounts made here are kept by the backend under `dir`; the shell reads them through the
        // process-wide client.
    }

    void TearDown() override {
        // The shell goes first, while the backend and the container it reads from are still there.
        shell.reset();
        // Carries out pending deleteLater() calls now; widgets left over would otherwise outlive
        // the backend that the next line takes down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }

    // Restarts the backend on hand-built services, so that a logout can fail.
    void useFlakyBackend() {
        // The same folder the other helpers use, so asUser() opens the same data. To be called
        // before accounts are added and the shell is built, so that both use the new client.
        const QString data = dir.filePath(QStringLiteral("backend"));
        auto tables = std::make_shared<norv::backend::EmbeddedTransport>(
            data, norv::test::sourcePath(QStringLiteral("backend/schema")));
        // One transport serves as the table access and as the base of the accounts, so a sign-in
        // and the queries after it concern the same backend.
        flaky = std::make_shared<FlakyAuth>(std::make_shared<norv::backend::EmbeddedAuth>(tables, data));
        auto client = std::make_shared<norv::backend::AuthClient>(flaky, sessions, tables);
        // Replaces the process-wide client, which is why the accounts are initialized again
        // afterwards.
        BackendClient::initialize(norv::backend::BackendServices{tables, client, nullptr, nullptr});
        wait(auth().initialize());
    }

    // Signs up `email` and writes its profile row; the account stays signed in.
    QString addUser(const QString& email, const QString& userName, QJsonObject extra = {}) {
        // Online unless the test says otherwise, so that the change to offline at sign-out can be
        // seen in the row.
        if (!extra.contains(QStringLiteral("is_online"))) extra.insert(QStringLiteral("is_online"), true);
        return AppFixture::addUser(email, userName, std::move(extra));
    }

    void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    // Builds the shell at a fixed 1300 by 700, which the geometry checks rely on. On a second call
    // the new shell would be made before the old one is destroyed, so a test that needs several
    // resets `shell` in between.
    MainNavigation& showShell() {
        page = new QLabel(QStringLiteral("routed page"));
        page->setObjectName(QStringLiteral("routedPage"));
        shell = std::make_unique<MainNavigation>(page);
        shell->resize(1300, 700);
        shell->show();
        return *shell;
    }

    // Needs a shell: showShell() must have been called, and the pointer is good only until that
    // shell is reset.
    BottomUserAvatar* avatar() const {
        return shell->findChild<BottomUserAvatar*>(QStringLiteral("bottomUserAvatar"));
    }
    AvatarCircle* circle() const { return shell->findChild<AvatarCircle*>(QStringLiteral("avatarCircle")); }

    // False if the profile has not arrived in the time waitUntil allows, so callers assert on it
    // before they look at the avatar's contents.
    bool profileShown() {
        return waitUntil([&] { return avatar()->state() == BottomUserAvatar::State::Data; });
    }

    // The menu is a window of its own, so it is searched for among the top-level widgets and not
    // below the shell. Only a visible one counts, as a menu closed earlier may not be deleted yet.
    // Null if none appears in time.
    AccountMenu* openMenu() {
        QTest::mouseClick(avatar(), Qt::LeftButton);
        AccountMenu* menu = nullptr;
        waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<AccountMenu*>(widget); candidate && candidate->isVisible())
                    menu = candidate;
            return menu != nullptr;
        });
        return menu;
    }

    // Dialogs, unlike the menu, are children of the shell and are found by object name. The wait
    // covers the turns of the event loop between the click and the dialog being shown.
    DarkDialog* dialog(const QString& name) {
        DarkDialog* found = nullptr;
        waitUntil([&] { return (found = shell->findChild<DarkDialog*>(name)) && found->isVisible(); });
        return found;
    }

    // Bob's own connection to the backend, as his program on the same data folder would have.
    BackendClient asUser(const QString& userId) {
        // A reference into the map: a missing user gets an empty entry, which is filled below and
        // reused by later calls for the same user.
        auto& transport = transports[userId];
        if (!transport) {
            transport = std::make_shared<norv::backend::EmbeddedTransport>(
                dir.filePath(QStringLiteral("backend")),
                norv::test::sourcePath(QStringLiteral("backend/schema")));
            // Sets the acting user directly, without a sign-in, so the shell's own session stays
            // as it is.
            transport->setUserId(userId);
        }
        return BackendClient(transport);
    }

    // Writes one mention over the sender's own connection and gives its id, which the notification
    // later carries as its payload. The comment and board ids are fresh ones with no rows written
    // for them here.
    QString sendMention(const QString& from, const QString& to, int minute, bool anonymous = false,
                        const QString& anonymousName = {}) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject row;
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("comment_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert(QStringLiteral("from_user_id"), from);
        row.insert(QStringLiteral("to_user_id"), to);
        row.insert(QStringLiteral("board_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Padded to two digits: minute 3 gives 08:03:00. Rising minutes make later mentions newer,
        // also when the times are compared as text.
        row.insert(QStringLiteral("created_at"),
                   QStringLiteral("2026-01-01T08:%1:00").arg(minute, 2, 10, QLatin1Char('0')));
        row.insert(QStringLiteral("is_anonymous"), anonymous);
        // Without a name the field is left out of the row, which is the case where the
        // notification needs a fallback.
        if (!anonymousName.isEmpty()) row.insert(QStringLiteral("anonymous_name"), anonymousName);
        row.insert(QStringLiteral("content"), QStringLiteral("reply"));
        wait(asUser(from).from(QStringLiteral("mentions")).insert(row).execute());
        return id;
    }

    // Waits until the shell's mention list holds `count` mentions and `holds` is true of it.
    bool mentionListIs(const QString& userId, int count,
                       const std::function<bool(const QList<MentionModel>&)>& holds = {}) {
        // A state that holds a value but is loading again does not count, so a list from before a
        // refresh cannot satisfy the wait. An empty `holds` sets no condition beyond the count.
        return waitUntil([&] {
            const MentionState state = norv::container().read(mentionStreamProvider(userId));
            return state.hasValue() && !state.isLoading() && state.value().size() == count &&
                   (!holds || holds(state.value()));
        });
    }

    // Stands still unless a test advances it, so a scheduled time can be compared exactly.
    norv::FakeClock clock;
    // Declared after the clock it refers to, so it is destroyed before that clock.
    norv::ScopedClock useClock{clock};
    std::shared_ptr<FlakyAuth> flaky;
    // Filled by asUser(), one connection per user id, and kept until the fixture goes.
    std::map<QString, std::shared_ptr<norv::backend::EmbeddedTransport>> transports;
    QLabel* page = nullptr;
    std::unique_ptr<MainNavigation> shell;
};

TEST_F(MainNavigationTest, ShowsOnlyTheLoadingIndicatorWithoutAUser) {
    MainNavigation& nav = showShell();
    // Until the first answer about the account it is not known that nobody is signed in; the
    // checks below are about the settled state.
    ASSERT_TRUE(waitUntil([] { return !norv::container().read(authStateProvider).isLoading(); }));

    auto* indicator = nav.findChild<CustomLoadingIndicator*>();
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->size(), 24.0);
    EXPECT_LT(std::abs(indicator->mapTo(&nav, indicator->rect().center()).x() - nav.width() / 2), 2);
    EXPECT_FALSE(nav.findChild<QWidget*>(QStringLiteral("navigationRail"))->isVisible());
    EXPECT_FALSE(page->isVisible());
    // Mentions belong to a user, so without one there is nothing to subscribe to.
    EXPECT_FALSE(nav.mentionSubscriptionOpened());
}

TEST_F(MainNavigationTest, RailHoldsTheLogoSixDestinationsInOrderAndTheAvatar) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    MainNavigation& nav = showShell();
    ASSERT_TRUE(profileShown());

    auto* rail = nav.findChild<QWidget*>(QStringLiteral("navigationRail"));
    ASSERT_TRUE(rail->isVisible());
    EXPECT_EQ(rail->width(), 70);
    EXPECT_EQ(rail->height(), nav.height());
    EXPECT_TRUE(page->isVisible());
    // The page begins where the rail ends: 1300 - 70 leaves it 1230 pixels.
    EXPECT_EQ(page->geometry().left(), 70);
    EXPECT_EQ(page->width(), nav.width() - 70);
    EXPECT_EQ(nav.findChild<QLabel*>(QStringLiteral("railLogo"))->size(), QSize(55, 55));

    struct Expected {
        const char* name;
        QString symbol;  // empty: the amber sparkle icon
        const char* tooltip;
    };
    const Expected expected[] = {
        {"railDestination_command", QStringLiteral("💬"), "Chat"},
        {"railDestination_automation", QString(), "Automation"},
        {"railDestination_board", QStringLiteral("📋"), "Board"},
        {"railDestination_calendar", QStringLiteral("🗓️"), "Calendar"},
        {"railDestination_notes", QStringLiteral("📑"), "Note"},
        {"railDestination_settings", QStringLiteral("⚙️"), "Setting"},
    };
    // Below any possible position, so a first button at 0 still passes. Each button must then lie
    // lower than the one before, which checks the order on screen and not the order of creation.
    int previousTop = -1;
    for (const Expected& entry : expected) {
        SCOPED_TRACE(entry.name);
        auto* button = rail->findChild<QToolButton*>(QString::fromLatin1(entry.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(entry.tooltip));
        EXPECT_EQ(button->text(), entry.symbol);
        if (entry.symbol.isEmpty()) {
            EXPECT_EQ(button->iconSize(), QSize(24, 24));
            const QImage icon = button->icon().pixmap(24, 24).toImage();
            // One pixel of the exact amber is enough, and the search stops there.
            bool amber = false;
            for (int y = 0; y < icon.height() && !amber; ++y)
                for (int x = 0; x < icon.width() && !amber; ++x)
                    amber = icon.pixelColor(x, y) == QColor(0xFF, 0xC1, 0x07);
            EXPECT_TRUE(amber);
        } else {
            EXPECT_EQ(button->font().pixelSize(), 18);
        }
        const int top = button->mapTo(rail, QPoint(0, 0)).y();
        EXPECT_GT(top, previousTop);
        previousTop = top;
    }
    // After the loop previousTop is the top of the last destination, so the avatar comes below it.
    EXPECT_GT(avatar()->mapTo(rail, QPoint(0, 0)).y(), previousTop);
    EXPECT_EQ(avatar()->parentWidget(), rail);
}

TEST_F(MainNavigationTest, TappingADestinationAsksTheRouterForItsRoute) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    MainNavigation& nav = showShell();
    for (const QString& route : {QStringLiteral("/calendar"), QStringLiteral("/board")}) {
        SCOPED_TRACE(route.toStdString());
        // The button's name is derived from the route: "/calendar" without its slash gives
        // "railDestination_calendar".
        QTest::mouseClick(nav.findChild<QToolButton*>(QStringLiteral("railDestination_") + route.mid(1)),
                          Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            // The location alone could be read in the middle of a change, so the router must also
            // have finished navigating.
            const auto router = norv::container().read(routerProvider);
            return !router->isNavigating() && router->location() == route;
        }));
        // The router records the visit; let that write land before the next step (and the test's end).
        EXPECT_TRUE(waitUntil([&] { return storedPreference(QStringLiteral("last_route")) == route; }));
    }
}

TEST_F(MainNavigationTest, AvatarShowsTheProfile) {
    // Has to live as long as the loop, because the last case loads its picture from this folder
    // through a file address.
    QTemporaryDir pictures;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString picturePath = pictures.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(picture.save(picturePath));

    struct Case {
        const char* email;
        const char* userName;
        bool hasAvatar = false;
        QString avatarUrl;
        QString name;
        QString initial;
        bool picture = false;
    };
    // The cases in turn: an initial from the user name, an e-mail address used as the name with
    // its own initial, an accented letter that must become a capital É although the profile claims
    // an avatar, and a real picture, which has no initial to compare.
    const Case cases[] = {
        {.email = "ann@example.com",
         .userName = "ann",
         .avatarUrl = QStringLiteral("undefined"),
         .name = QStringLiteral("ann"),
         .initial = QStringLiteral("A")},
        {.email = "zoe@example.com",
         .userName = "",
         .avatarUrl = QStringLiteral("undefined"),
         .name = QStringLiteral("zoe@example.com"),
         .initial = QStringLiteral("Z")},
        {.email = "emil@example.com",
         .userName = "émile",
         .hasAvatar = true,
         .avatarUrl = QString(),
         .name = QStringLiteral("émile"),
         .initial = QStringLiteral("É")},
        {.email = "pic@example.com",
         .userName = "pic",
         .hasAvatar = true,
         .avatarUrl = QUrl::fromLocalFile(picturePath).toString(),
         .name = QStringLiteral("pic"),
         .initial = QString(),
         .picture = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        QJsonObject extra;
        extra.insert(QStringLiteral("has_avatar"), c.hasAvatar);
        extra.insert(QStringLiteral("avatar_url"), c.avatarUrl);
        // Each pass signs up another account, which becomes the signed-in user the next shell
        // shows.
        addUser(QString::fromLatin1(c.email), QString::fromUtf8(c.userName), extra);
        showShell();
        ASSERT_TRUE(profileShown());
        EXPECT_EQ(circle()->radius(), 14);
        EXPECT_EQ(circle()->color(), QColor(0xC5, 0x34, 0xB9));
        EXPECT_EQ(avatar()->displayName(), c.name);
        auto* name = shell->findChild<QLabel*>(QStringLiteral("avatarName"));
        EXPECT_TRUE(name->isVisible());
        EXPECT_LE(name->width(), 64);
        EXPECT_EQ(name->font().pixelSize(), 10);
        if (c.picture) {
            // The picture is loaded after the profile has arrived, so it needs a wait of its own.
            EXPECT_TRUE(waitUntil([&] { return circle()->hasPicture(); }));
        } else {
            EXPECT_EQ(circle()->content(), AvatarCircle::Content::Initial);
            EXPECT_EQ(circle()->text(), c.initial);
        }
        // Gone before the next sign-up, so that this shell does not react to the change of user.
        shell.reset();
    }
}

TEST_F(MainNavigationTest, AvatarShowsLoadingUntilTheProfileArrives) {
    addUser(QStringLiteral("ann@example.com"), QString::fromUtf8("a very long nickname indeed"));
    // The profile read waits behind a busy worker.
    WorkerGate gate(backend().transport());
    showShell();
    // The read cannot come back while the gate holds: what the shell started on showing has run by now.
    ASSERT_TRUE(flushEvents());
    // Asserted while the gate is still held; once it is released the profile may arrive at any
    // moment and the loading look is gone.
    ASSERT_EQ(avatar()->state(), BottomUserAvatar::State::Loading);
    // Larger than the radius of 14 used once the profile is there, since no name is shown below it
    // yet.
    EXPECT_EQ(circle()->radius(), 22);
    EXPECT_EQ(circle()->content(), AvatarCircle::Content::Person);
    auto* progress = shell->findChild<QProgressBar*>(QStringLiteral("avatarProgress"));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->size(), QSize(64, 2));

    // Lets the worker go on to the waiting profile read.
    gate.release();
    ASSERT_TRUE(profileShown());
    EXPECT_FALSE(progress->isVisible());
    const QString shown = shell->findChild<QLabel*>(QStringLiteral("avatarName"))->text();
    // U+2026 is the single ellipsis character, so the cut is made in the label's text itself and
    // not only when it is painted.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();  // cut to one line of 64 pixels
}

TEST_F(MainNavigationTest, AvatarShowsAnErrorWhenTheProfileCannotBeRead) {
    startOddSchemaBackend();
    // A fatal failure inside a helper ends only that helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject extra;
    // The other tests write a boolean into this field. Text in its place makes the profile
    // unreadable, while the sign-up itself still succeeds.
    extra.insert(QStringLiteral("has_avatar"), QStringLiteral("yes"));
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), extra);

    showShell();
    ASSERT_TRUE(waitUntil([&] { return avatar()->state() == BottomUserAvatar::State::Error; }));
    EXPECT_EQ(circle()->radius(), 22);
    EXPECT_EQ(circle()->content(), AvatarCircle::Content::PersonOff);
    EXPECT_EQ(shell->findChild<QLabel*>(QStringLiteral("avatarName"))->text(), QStringLiteral("User"));
    EXPECT_FALSE(shell->findChild<QProgressBar*>(QStringLiteral("avatarProgress"))->isVisible());
}

TEST_F(MainNavigationTest, MenuOffersTwoEntriesAndCancelOrDismissChangeNothing) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    showShell();
    ASSERT_TRUE(profileShown());

    const RelativeRect position = avatar()->menuPosition();
    const QPoint corner = avatar()->mapTo(shell.get(), QPoint(0, 0));
    // Left and top place the menu 20 to the right of the avatar's corner and 100 above it. Right
    // and bottom are distances from the far edges with the avatar's size added: a corner at x = 3
    // and an avatar 64 wide would give left 23 and right 1300 - 23 + 64 = 1341.
    EXPECT_EQ(position, (RelativeRect{corner.x() + 20, corner.y() - 100,
                                      shell->width() - (corner.x() + 20) + avatar()->width(),
                                      shell->height() - (corner.y() - 100) + avatar()->height()}));

    // Dismissed without a choice.
    AccountMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    struct Entry {
        QString text;
        QColor color;
    };
    // In the order expected from top to bottom: logging out in red, then managing the account in
    // white.
    const Entry entries[] = {{QStringLiteral("로그아웃"), QColor(0xF4, 0x43, 0x36)},
                             {QStringLiteral("계정 관리"), Qt::white}};
    int previousTop = -1;
    for (const Entry& entry : entries) {
        QWidget* row = menu->entry(entry.text);
        ASSERT_NE(row, nullptr);
        auto* label = row->findChild<QLabel*>(QStringLiteral("accountMenuText"));
        EXPECT_EQ(label->text(), entry.text);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), entry.color);
        EXPECT_GT(row->mapTo(menu, QPoint(0, 0)).y(), previousTop);
        previousTop = row->mapTo(menu, QPoint(0, 0)).y();
    }
    menu->close();
    // Gives whatever closing the menu may have set off a chance to run before the check that no
    // dialog came up.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->findChild<DarkDialog*>(), nullptr);

    // "로그아웃", then "cancel".
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->entry(QStringLiteral("로그아웃")), Qt::LeftButton);
    DarkDialog* confirm = dialog(QStringLiteral("logoutConfirmDialog"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("로그아웃 하시겠습니까?"));
    // Only its presence is checked; the button pressed here is the other one.
    ASSERT_NE(confirm->button(QStringLiteral("Yes")), nullptr);
    QTest::mouseClick(confirm->button(QStringLiteral("cancel")), Qt::LeftButton);
    // The dialog is deleted after it closes, on a later turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return shell->findChild<DarkDialog*>() == nullptr; }));

    QCoreApplication::processEvents();
    EXPECT_TRUE(norv::container().read(autRepo)->isLoggedIn());
    // Still true, as addUser() wrote it: cancelling must not touch the presence row either.
    const QJsonValue row = wait(backend()
                                    .from(QStringLiteral("users"))
                                    .select(QStringLiteral("is_online"))
                                    .eq(QStringLiteral("id"), ann)
                                    .single()
                                    .execute());
    EXPECT_EQ(row[QStringLiteral("is_online")], QJsonValue(true));
    // Nothing has asked for the router, so nothing has navigated. exists() is used because reading
    // the provider would be such a request itself.
    EXPECT_FALSE(norv::container().exists(routerProvider));
}

TEST_F(MainNavigationTest, SignOutGoesOfflineThenSignsOutAndGoesToLogin) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    showShell();
    ASSERT_TRUE(profileShown());
    ConsoleCapture console;
    // Drops what was captured so far, so the line looked for below comes from the sign-out.
    console.clear();

    QTest::mouseClick(openMenu()->entry(QStringLiteral("로그아웃")), Qt::LeftButton);
    QTest::mouseClick(dialog(QStringLiteral("logoutConfirmDialog"))->button(QStringLiteral("Yes")),
                      Qt::LeftButton);

    ASSERT_TRUE(waitUntil([] { return !norv::container().read(autRepo)->isLoggedIn(); }));
    // The router is first needed by the sign-out, so its existence is checked before its location
    // is read.
    EXPECT_TRUE(waitUntil([] {
        return norv::container().exists(routerProvider) &&
               norv::container().read(routerProvider)->location() == QStringLiteral("/login");
    }));
    EXPECT_TRUE(console.lines().contains(QStringLiteral("Update is Online State..false")));
    // Written while still signed in: only the owner may change the row.
    const QJsonValue row = wait(asUser(ann)
                                    .from(QStringLiteral("users"))
                                    .select(QStringLiteral("is_online"))
                                    .eq(QStringLiteral("id"), ann)
                                    .single()
                                    .execute());
    EXPECT_EQ(row[QStringLiteral("is_online")], QJsonValue(false));
    // The closed confirmation goes on a later turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return shell->findChild<DarkDialog*>() == nullptr; }));
}

TEST_F(MainNavigationTest, FailedSignOutShowsLogoutErrorAndKeepsTheUser) {
    // Before the account is added, so that the sign-up and the later logout go through the same
    // flaky accounts.
    useFlakyBackend();
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    // From here on each logout throws; the sign-up above was not affected.
    flaky->failLogout = true;
    showShell();
    ASSERT_TRUE(profileShown());

    QTest::mouseClick(openMenu()->entry(QStringLiteral("로그아웃")), Qt::LeftButton);
    QTest::mouseClick(dialog(QStringLiteral("logoutConfirmDialog"))->button(QStringLiteral("Yes")),
                      Qt::LeftButton);

    DarkDialog* error = dialog(QStringLiteral("logoutErrorDialog"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), QStringLiteral("Logout Error"));
    // The text after the colon is the message of the exception thrown by FlakyAuth, passed through
    // to the user.
    EXPECT_EQ(error->text(), QStringLiteral("Could not log out: network unreachable"));
    // The failed logout must leave the session in place, and with it the shell: no router was
    // asked for, so nobody was sent to the login page.
    EXPECT_TRUE(norv::container().read(autRepo)->isLoggedIn());
    EXPECT_FALSE(norv::container().exists(routerProvider));
    // The presence update came first and stands.
    const QJsonValue row = wait(backend()
                                    .from(QStringLiteral("users"))
                                    .select(QStringLiteral("is_online"))
                                    .eq(QStringLiteral("id"), ann)
                                    .single()
                                    .execute());
    EXPECT_EQ(row[QStringLiteral("is_online")], QJsonValue(false));

    QTest::mouseClick(error->button(QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return shell->findChild<DarkDialog*>() == nullptr; }));
}

TEST_F(MainNavigationTest, EachNewMentionRaisesOneNotification) {
    // Created before the shell, so no notification can be scheduled while nobody is recording.
    NotificationRecorder notifications;
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    const QString cat = addUser(QStringLiteral("cat@example.com"), QStringLiteral("cat"));
    // Added last, so ann is the one signed in and the shell subscribes to her mentions.
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    const QString first = sendMention(bob, ann, 1);
    sendMention(cat, ann, 2);

    MainNavigation& nav = showShell();
    EXPECT_TRUE(nav.mentionSubscriptionOpened());
    // These two were there before the shell and must raise nothing. Waiting for them matters: a
    // mention sent earlier than this could become part of the baseline itself.
    ASSERT_TRUE(mentionListIs(ann, 2));  // the baseline

    const QString fresh = sendMention(bob, ann, 3);
    ASSERT_TRUE(waitUntil([&] { return notifications.scheduled.size() == 1; }));
    const QVariantMap call = notifications.scheduled.first();
    EXPECT_EQ(call.value(QStringLiteral("title")).toString(), QStringLiteral("새로운 멘션!"));
    EXPECT_EQ(call.value(QStringLiteral("body")).toString(), QStringLiteral("bob님이 ann님을 멘션했습니다."));
    EXPECT_EQ(call.value(QStringLiteral("payload")).toString(), fresh);
    // Scheduled one second ahead. The fake clock has not moved in between, so the times match
    // exactly.
    EXPECT_EQ(
        QDateTime::fromString(call.value(QStringLiteral("scheduledDate")).toString(), Qt::ISODateWithMs),
        clock.now().addSecs(1));

    // A change of another field is the same list again.
    wait(backend()
             .from(QStringLiteral("mentions"))
             .update(QJsonObject{{"is_read", true}})
             .eq(QStringLiteral("id"), first)
             .execute());
    // `first` has the oldest time and is looked for at the end, so the list runs from newest to
    // oldest. Its length stays 3, and only the flag tells that the update has arrived.
    ASSERT_TRUE(mentionListIs(ann, 3, [&](const QList<MentionModel>& list) { return list.last().isRead; }));

    // A removal (cat's account goes, and its mentions with it).
    wait(asUser(cat).from(QStringLiteral("users")).remove().eq(QStringLiteral("id"), cat).execute());
    // Only cat's mention is gone, which takes the list from 3 to 2. The next one brings it back to
    // 3, so a length seen before must not keep a new mention from being announced.
    ASSERT_TRUE(mentionListIs(ann, 2));

    // An anonymous reply names its anonymous name, never its sender.
    const QString hidden = sendMention(bob, ann, 4, true, QStringLiteral("익명의 고양이"));
    ASSERT_TRUE(waitUntil([&] { return notifications.scheduled.size() >= 2; }));
    EXPECT_TRUE(mentionListIs(ann, 3));
    // Exactly these two, so neither the changed flag nor the removal raised a notification.
    EXPECT_EQ(notifications.payloads(), (QStringList{fresh, hidden}));
    EXPECT_EQ(notifications.scheduled.last().value(QStringLiteral("body")).toString(),
              QStringLiteral("익명의 고양이님이 ann님을 멘션했습니다."));
    // Without an anonymous name it still hides the sender.
    sendMention(bob, ann, 5, true);
    ASSERT_TRUE(waitUntil([&] { return notifications.scheduled.size() >= 3; }));
    // The fallback is the word for "anonymous"; bob's name must not appear in its place.
    EXPECT_EQ(notifications.scheduled.last().value(QStringLiteral("body")).toString(),
              QStringLiteral("익명님이 ann님을 멘션했습니다."));
}

TEST_F(MainNavigationTest, RebuildsOfTheShellKeepItsOneSubscription) {
    NotificationRecorder notifications;
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    MainNavigation& nav = showShell();
    // An empty but loaded list: the subscription is running before the rebuilds begin.
    ASSERT_TRUE(mentionListIs(ann, 0));

    // Rebuilds: hidden and shown again, and a sign-out and sign-in in the same shell.
    nav.hide();
    nav.show();
    wait(auth().signOut());
    // The loading indicator shows that the shell has noticed the sign-out; signing in sooner could
    // let it miss the change.
    ASSERT_TRUE(waitUntil([&] { return nav.findChild<CustomLoadingIndicator*>()->isVisible(); }));
    signIn(QStringLiteral("ann@example.com"));
    // The page is visible again, so the same shell has taken up the returned user.
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));

    QStringList sent;
    for (int minute = 1; minute <= 2; ++minute) {
        sent.append(sendMention(bob, ann, minute));
        ASSERT_TRUE(mentionListIs(ann, minute));
        // At least, not exactly: a doubled notification should not end the wait here but be caught
        // by the exact count at the end.
        ASSERT_TRUE(waitUntil([&] { return notifications.scheduled.size() >= minute; }));
    }
    // A second subscription would have scheduled each mention twice; give it the chance.
    sendMention(bob, ann, 3);
    ASSERT_TRUE(waitUntil([&] { return notifications.scheduled.size() >= 3; }));
    // By the time the third mention is announced, a second subscription would have added repeats
    // of the first two, and the count would be above 3.
    EXPECT_EQ(notifications.scheduled.size(), 3);
    // A repeat of the first mention would also push the second out of its place here.
    EXPECT_EQ(notifications.payloads().mid(0, 2), sent);
}

}  // namespace
}  // namespace app::test
