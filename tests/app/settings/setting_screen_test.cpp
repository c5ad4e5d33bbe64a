/*
 * Drives the settings screen through simulated clicks and key presses and checks what the user
 * sees against what the backend stored. The fixture swaps in a backend whose updates to `users`
 * can be refused, then a test adds a user, shows the screen alone or inside the router, acts, and
 * reads the message bar, the screen's flags and the stored row. Platform sides such as
 * notifications, the clipboard, the keyring and the browser are replaced by handlers that record
 * calls or answer with chosen failures. Those handlers stay installed after the objects that set
 * them, so they have to be removed before the state they capture goes away. The backend must be in
 * place before the auth repository starts, and in most tests a user must be signed in before the
 * screen is shown.
 */
#include "app/features/settings/views/setting_screen.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "app/common/env.h"
#include "app/common/navigation/main_navigation.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/settings_config.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/settings/models/lock_code.h"
#include "app/features/settings/views/connections_section.h"
#include "app/features/settings/views/customer_support_dialog.h"
#include "app/features/settings/views/donation_settings_widget.h"
#include "app/features/settings/views/licenses_page.h"
#include "app/features/settings/views/message_lock_section.h"
#include "app/features/settings/views/my_posts_screen.h"
#include "app/features/settings/views/notification_section.h"
#include "app/features/settings/views/profile_card.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/user_view_model.h"
#include "app/features/users/views/user_profile_screen.h"
#include "app/router.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/backend_error.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/method_result.h"
#include "platform/system/channel_names.h"
#include "platform/system/secure_storage.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::backend::BackendClient;

// Answers edge functions with a fixed failure, as an unreachable or broken function would.
class FailingFunctions : public norv::backend::FunctionsTransport {
public:
    QCoro::Task<norv::backend::FunctionResponse> invoke(QString,
                                                        norv::backend::FunctionInvokeOptions) override {
        // The body matters as much as the failure: it comes back word for word at the end of the
        // message that AFailedDeletionIsReportedAndTheUserStays expects. The status lies in the
        // 2xx range, so that test also shows that deletion does not take every 2xx answer for
        // success.
        co_return norv::backend::FunctionResponse::fromBody(204, QByteArray("gone fishing"),
                                                            QStringLiteral("text/plain"));
    }
};

// Shared ground for the screen tests: a backend with a switchable refusal, one window at a time,
// and helpers to read or clear the message bar. `window` owns everything on display, so a
// reference obtained from showScreen() or showRoutedScreen() is dead once `window` is reset.
class SettingScreenTest : public AppFixture {
protected:
    void SetUp() override {
        // The base comes first because `dir` and `sessions`, used just below, belong to it.
        AppFixture::SetUp();
        // Writes to `users` pass through a transport that can refuse them; a folder of its own, so the
        // engine the base fixture opened never competes for the same database.
        auto services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("refusing-backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        // The wrapper is built around the real table transport before it takes that transport's
        // place, so whatever it does not refuse still reaches the embedded database. Only updates
        // to `users` are named here, which leaves a test free to insert its user and read the row
        // back while refusal is on.
        tables = std::make_shared<RefusingTransport>(
            services.tables, QStringLiteral("users"), norv::backend::Operation::Update,
            norv::backend::BackendError(QStringLiteral("permission denied for table users")));
        services.tables = tables;
        // Read once, here, so a derived fixture has to set the flag before it calls this SetUp; a
        // change made in a test body comes too late.
        if (failFunctions) services.functions = std::make_shared<FailingFunctions>();
        // Installed before auth().initialize() below, so that the repository starts on the altered
        // services and not on those the base fixture set up.
        BackendClient::initialize(services);
        wait(auth().initialize());
    }

    // Widgets go first, while the providers and the backend they listen to still exist. Objects
    // that asked for deleteLater() are then destroyed explicitly, because plain event processing
    // outside a running event loop can leave them waiting until after the base has been taken
    // down.
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }

    // The screen alone in a window, once the user's profile is shown.
    SettingScreen& showScreen(NotificationService* notifications = nullptr) {
        // Replacing `window` destroys an earlier one together with its screen, so a second call in
        // the same test starts a fresh visit.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // Created without a parent; adding it to the layout makes `window` its owner.
        // `notifications` is passed as a bare pointer, so a service given by a test has to outlive
        // the window.
        screen = new SettingScreen(nullptr, notifications);
        layout->addWidget(screen);
        window->resize(1000, 900);
        window->show();
        // The column appears only once the profile has been read, so calling this with nobody
        // signed in waits in vain and fails here. Tests for the loading and the error state build
        // their window themselves for that reason.
        EXPECT_TRUE(waitUntil([&] { return screen->column()->isVisible(); }));
        QCoreApplication::processEvents();  // the work after the first frame
        return *screen;
    }

    // The application's router in a window, at /settings.
    SettingScreen* showRoutedScreen() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // Reading the provider creates the router if it does not exist yet.
        // AFailedDeletionIsReportedAndTheUserStays relies on this: it shows the screen without the
        // router and later checks that none was created.
        layout->addWidget(norv::container().read(routerProvider)->widget());
        window->resize(1300, 900);
        window->show();
        goToLocation(QStringLiteral("/settings"));
        EXPECT_TRUE(settled(QStringLiteral("/settings")));
        SettingScreen* found = nullptr;
        // The predicate stores the widget as it searches, because the router may build the page
        // some time after the location has changed. `found` stays null if no screen turns up,
        // which is why callers assert on the result before using it.
        waitUntil(
            [&] { return (found = window->findChild<SettingScreen*>()) && found->column()->isVisible(); });
        screen = found;
        return found;
    }

    // Both conditions are needed: the location alone could already match while a navigation is
    // still under way, and an idle router could still be at the old place.
    bool settled(const QString& location) {
        return waitUntil([&] {
            const auto router = norv::container().read(routerProvider);
            return !router->isNavigating() && router->location() == location;
        });
    }

    // Looks the bar up afresh on each call, since bars are replaced and deleted during a test; a
    // kept pointer could dangle. With no window there is no bar.
    SnackBar* bar() const { return window ? SnackBar::current(window.get()) : nullptr; }
    // No bar and a bar with empty text both read as an empty string, so tests that expect silence
    // compare bar() with nullptr instead.
    QString message() const { return bar() ? bar()->text() : QString(); }
    bool messageIs(const QString& text) {
        return waitUntil([&] { return message() == text; });
    }
    // False when there is no bar, so a check for "not red" says something only after the message
    // itself has been confirmed.
    bool redMessage() const { return bar() && bar()->background() == QColor(0xF4, 0x43, 0x36); }
    // Deletes at once instead of waiting for a timeout, which the fake clock would not let pass.
    // Without this, a step expecting the same text as the step before it would be satisfied by the
    // old bar. Deleting null is harmless when nothing is shown.
    void clearMessage() {
        delete bar();
        QCoreApplication::processEvents();
    }

    // Clicks only a collapsed section, so calling it on an open one leaves it open. The ASSERT
    // ends this helper alone: the calling test goes on after a failure.
    void expand(ExpandableSection* section) {
        if (!section->isExpanded()) QTest::mouseClick(section->header(), Qt::LeftButton);
        ASSERT_TRUE(section->bodyWidget()->isVisible());
    }

    // Clears first because several steps type into the same field, then sends real key events so
    // that the field handles the text as it would a user's typing.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Message bars stay until replaced: their 4 s never pass.
    norv::FakeClock clock;
    // Declared after `clock` on purpose: members are destroyed in reverse order, so this one is
    // gone before the clock it refers to.
    norv::ScopedClock useClock{clock};
    bool failFunctions = false;
    // Shared with the installed backend, so setting its `refuse` in the middle of a test affects
    // the very next write.
    std::shared_ptr<RefusingTransport> tables;
    std::unique_ptr<QWidget> window;
    // Not an owner: it points into `window` and is stale after window.reset() until one of the
    // show helpers runs again.
    SettingScreen* screen = nullptr;
};

TEST(LockCodeTest, ReadsSignedDecimalAndHexadecimalThatFitIn64Bits) {
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    // The two notations have different upper limits. Decimal must fit the signed range, so
    // 9223372036854775808, one above the maximum, is refused. Hexadecimal may fill all 64 bits and
    // is then read as two's complement: sixteen F digits give -1, while a 1 followed by sixteen
    // zeros needs a 65th bit and is refused. A prefix or a sign without digits is no number, and
    // neither is text with a space inside.
    const Case cases[] = {
        {"1234", 1234},
        {"007", 7},
        {"+42", 42},
        {"-42", -42},
        {"0x1F", 31},
        {"0XfF", 255},
        {"-0x10", -16},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"0x10000000000000000", std::nullopt},
        {"abcd", std::nullopt},
        {"12a", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {"١٢", std::nullopt},  // Arabic-Indic digits are not a typed code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Decoded as UTF-8 because the Arabic-Indic case is not ASCII; read as Latin-1 it would
        // turn into unrelated characters and no longer test digits of another script.
        EXPECT_EQ(parseLockCode(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST_F(SettingScreenTest, WithoutAUserShowsOnlyTheLoadingIndicator) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    // Adding a user leaves that user signed in, so signing out is what produces the state under
    // test while keeping an account for the sign-in further down.
    wait(auth().signOut());
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // Built by hand because showScreen() waits for the column, which must stay hidden here.
    auto* shown = new SettingScreen();
    layout->addWidget(shown);
    window->resize(800, 600);
    window->show();
    // Waits until the auth state itself has been resolved. The indicator checked below is then
    // there because nobody is signed in, not because the answer is still on its way.
    ASSERT_TRUE(waitUntil([] { return !norv::container().read(authStateProvider).isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->loadingIndicator()->isVisible());
    EXPECT_EQ(shown->loadingIndicator()->size(), 24.0);
    EXPECT_FALSE(shown->column()->isVisible());
    EXPECT_EQ(shown->profileCard(), nullptr);

    // Signing in brings the column.
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    // The screen is the one created before the sign-in, so it has to notice the change of user by
    // itself; nothing rebuilds it.
    EXPECT_TRUE(waitUntil([&] { return shown->column()->isVisible(); }));
    EXPECT_EQ(shown->profileCard()->nameLabel()->text(), QStringLiteral("ann"));
}

TEST_F(SettingScreenTest, ShowsTheProfileCardAndTheSectionsInOrder) {
    QJsonObject extra;
    // The text "undefined" is not a usable address. The avatar check below expects the person icon
    // for it, not an attempt to load a picture.
    extra.insert(QStringLiteral("avatar_url"), QStringLiteral("undefined"));
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("앤"), extra);
    SettingScreen& shown = showScreen();

    ProfileCard* card = shown.profileCard();
    EXPECT_EQ(card->nameLabel()->text(), QStringLiteral("앤"));
    EXPECT_EQ(card->nameLabel()->font().pixelSize(), 20);
    EXPECT_TRUE(card->nameLabel()->font().bold());
    EXPECT_EQ(card->emailLabel()->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(card->emailLabel()->font().pixelSize(), 16);
    EXPECT_EQ(card->editButton()->text(), QStringLiteral("프로필 수정"));
    EXPECT_EQ(card->avatar()->radius(), 40);
    EXPECT_EQ(card->avatar()->content(), AvatarCircle::Content::Person);
    // Positions are mapped to the screen first because the labels and the avatar may sit in
    // different parent widgets, whose own coordinates cannot be compared.
    EXPECT_GT(card->emailLabel()->mapTo(&shown, QPoint()).y(),
              card->nameLabel()->mapTo(&shown, QPoint()).y());
    EXPECT_GT(card->nameLabel()->mapTo(&shown, QPoint()).x(), card->avatar()->mapTo(&shown, QPoint()).x());

    // Top to bottom: the card, then the rows and sections in their fixed order.
    const QList<QWidget*> order = {card,
                                   shown.row(QStringLiteral("내가 쓴 글 목록")),
                                   shown.messageLockSection(),
                                   shown.notificationSection(),
                                   shown.connectionsSection(),
                                   shown.donationSettings(),
                                   shown.row(QStringLiteral("공지사항")),
                                   shown.row(QStringLiteral("고객센터")),
                                   shown.row(QStringLiteral("라이선스")),
                                   shown.row(QStringLiteral("계정 삭제하기"))};
    // Starts below zero so that a card at the very top, y = 0, still counts as lower than the
    // previous position.
    int previous = -1;
    for (QWidget* widget : order) {
        // Stops on a missing row, since the next line would otherwise call through a null pointer.
        ASSERT_NE(widget, nullptr);
        // Measured against the content inside the scroll area, not the visible part, so rows below
        // the fold still have a position and scrolling cannot change the result. The comparison is
        // strict: two rows at the same height fail.
        const int top = widget->mapTo(shown.column()->widget(), QPoint()).y();
        EXPECT_GT(top, previous) << widget->objectName().toStdString();
        previous = top;
    }
    EXPECT_EQ(shown.messageLockSection()->title(), QStringLiteral("메시지 보안설정"));
    EXPECT_EQ(shown.notificationSection()->title(), QStringLiteral("알림 설정"));
    EXPECT_EQ(shown.connectionsSection()->title(), QStringLiteral("내 연결"));
    EXPECT_EQ(shown.donationSettings()->title(), QStringLiteral("후원 설정"));

    // "공지사항" does nothing.
    QTest::mouseClick(shown.row(QStringLiteral("공지사항")), Qt::LeftButton);
    // Gives a bar or a dialog queued by the click the chance to appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar(), nullptr);
    EXPECT_TRUE(shown.column()->isVisible());
}

TEST_F(SettingScreenTest, AProfileThatCannotBeReadShowsItsError) {
    startOddSchemaBackend();
    // A fatal failure inside a helper returns only from that helper, so the test has to ask for it
    // and stop itself.
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject extra;
    // The text "yes" is what makes the profile unreadable, and the error shown has to name this
    // column.
    extra.insert(QStringLiteral("has_avatar"), QStringLiteral("yes"));
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), extra);

    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* shown = new SettingScreen();
    layout->addWidget(shown);
    window->resize(800, 600);
    window->show();
    // Waits for the error label instead of the column, which must not appear at all for a profile
    // that failed to load.
    ASSERT_TRUE(waitUntil([&] { return shown->errorLabel()->isVisible(); }));
    EXPECT_FALSE(shown->errorLabel()->text().isEmpty());
    EXPECT_TRUE(shown->errorLabel()->text().contains(QStringLiteral("has_avatar")))
        << shown->errorLabel()->text().toStdString();
    EXPECT_EQ(shown->errorLabel()->alignment(), Qt::AlignCenter);
    EXPECT_FALSE(shown->column()->isVisible());
}

// One visit of the message-lock section: the user's actions in order, each with the bar it shows.
struct LockStep {
    // Selects which fields of the step count: Switch just clicks and uses neither text, Confirm
    // uses `first`, Save uses both.
    enum Kind { Switch, Confirm, Save } kind;
    QString first{};    // Confirm: the current code; Save: the new code
    QString second{};   // Save: the new code again
    QString message{};  // empty: no bar at all
    // Compared only when `message` is not empty, since without a bar there is no colour to check.
    bool red = false;
};

// `hasLock` and `storedCode` describe the profile before the visit. `lockOn` and `verified` are
// the screen's flags after the last step, and `storedLock` and `storedNumber` the row in the
// database. The two outcomes are kept apart because a refused save leaves them different: the
// switch is on while the stored lock is still off.
struct LockCase {
    const char* name;
    bool hasLock = false;
    std::optional<qint64> storedCode;
    QList<LockStep> steps;
    bool lockOn = false;
    bool verified = false;
    bool storedLock = false;
    qint64 storedNumber;
};

// Runs each case as its own user and its own visit. A profile without a lock starts out confirmed;
// one with a lock must have its code confirmed before the switch moves or new codes can be typed.
// A successful save drops the confirmation again, so `verified` is true at the end only if a
// confirmation came last or nothing was saved.
TEST_F(SettingScreenTest, MessageLockRules) {
    const QString saved = QStringLiteral("메시지 잠금 설정이 업데이트되었습니다.");
    const QString confirmed = QStringLiteral("비밀번호가 확인되었습니다. 이제 설정을 변경할 수 있습니다.");
    const QString wrong = QStringLiteral("잘못된 비밀번호입니다.");
    const QString first = QStringLiteral("비밀번호를 먼저 확인해주세요.");
    // Take the code 007. The switch turns the lock on, the save stores the number 7 and drops the
    // confirmation, and the field for the current code appears. Typing 007 there is refused
    // although it was the text just saved, because the entry is held against the stored number
    // written in decimal; 7 is accepted. Spaces around the entry do not count. Saving with the
    // lock off stores 0 whatever code was there before, as the case that starts from 4321 shows.
    const QList<LockCase> cases = {
        {.name = "no lock: saving writes lock off with 0",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Save, {}, {}, saved}},
         .storedNumber = 0},
        {.name = "turning on and saving stores the code; it is then confirmed with spaces around",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch},
                   {LockStep::Save, QStringLiteral("1234"), QStringLiteral("1234"), saved},
                   {LockStep::Confirm, QStringLiteral("  1234 "), {}, confirmed}},
         .lockOn = true,
         .verified = true,
         .storedLock = true,
         .storedNumber = 1234},
        {.name = "leading zeros are dropped and must be left out to confirm",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch},
                   {LockStep::Save, QStringLiteral("007"), QStringLiteral("007"), saved},
                   {LockStep::Confirm, QStringLiteral("007"), {}, wrong, true},
                   {LockStep::Confirm, QStringLiteral("7"), {}, confirmed}},
         .lockOn = true,
         .verified = true,
         .storedLock = true,
         .storedNumber = 7},
        {.name = "hexadecimal is read as a number",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch},
                   {LockStep::Save, QStringLiteral("0x1F"), QStringLiteral("0x1F"), saved}},
         .lockOn = true,
         .storedLock = true,
         .storedNumber = 31},
        {.name = "letters are not saved and say nothing",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch}, {LockStep::Save, QStringLiteral("abcd"), QStringLiteral("abcd")}},
         .lockOn = true,
         .verified = true,
         .storedNumber = 0},
        {.name = "different new codes are refused",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch},
                   {LockStep::Save, QStringLiteral("1111"), QStringLiteral("2222"),
                    QStringLiteral("새 비밀번호가 일치하지 않습니다."), true}},
         .lockOn = true,
         .verified = true,
         .storedNumber = 0},
        {.name = "an empty new code is refused",
         .storedCode = std::nullopt,
         .steps = {{LockStep::Switch},
                   {LockStep::Save, QStringLiteral("  "), QStringLiteral(""),
                    QStringLiteral("비밀번호를 입력해주세요."), true}},
         .lockOn = true,
         .verified = true,
         .storedNumber = 0},
        {.name = "a lock that is on and unconfirmed keeps the switch on",
         .hasLock = true,
         .storedCode = 4321,
         .steps = {{LockStep::Switch, {}, {}, first, true}},
         .lockOn = true,
         .storedLock = true,
         .storedNumber = 4321},
        {.name = "a wrong current code is refused",
         .hasLock = true,
         .storedCode = 4321,
         .steps = {{LockStep::Confirm, QStringLiteral("1234"), {}, wrong, true}},
         .lockOn = true,
         .storedLock = true,
         .storedNumber = 4321},
        {.name = "confirmed, turned off and saved: lock off with 0",
         .hasLock = true,
         .storedCode = 4321,
         .steps = {{LockStep::Confirm, QStringLiteral("4321"), {}, confirmed},
                   {LockStep::Switch},
                   {LockStep::Save, {}, {}, saved}},
         .storedNumber = 0},
        {.name = "confirmed, a new code replaces the old one",
         .hasLock = true,
         .storedCode = 4321,
         .steps = {{LockStep::Confirm, QStringLiteral("4321"), {}, confirmed},
                   {LockStep::Save, QStringLiteral("-55"), QStringLiteral("-55"), saved}},
         .lockOn = true,
         .storedLock = true,
         .storedNumber = -55},
    };
    int index = 0;
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject extra;
        extra.insert(QStringLiteral("has_message_lock"), c.hasLock);
        // Left out when the case has no code, so the row starts with whatever the schema gives it
        // instead of an explicit number.
        if (c.storedCode) extra.insert(QStringLiteral("message_lock_number"), *c.storedCode);
        const QString user = addUser(QStringLiteral("lock%1@example.com").arg(index),
                                     QStringLiteral("lock%1").arg(index), extra);
        ++index;
        SettingScreen& shown = showScreen();
        MessageLockSection* lock = shown.messageLockSection();
        expand(lock);
        // The lock's start-up runs after the first frame.
        EXPECT_TRUE(waitUntil([&] { return shown.verified() == !c.hasLock; }));
        // Checked before any step: the switch has to start from the profile, or the first click
        // would move it the wrong way.
        EXPECT_EQ(lock->lockSwitch()->value(), c.hasLock);

        for (const LockStep& step : c.steps) {
            // The bar checked at the end of a step must come from that step, so the previous one
            // is removed first.
            clearMessage();
            switch (step.kind) {
                case LockStep::Switch:
                    QTest::mouseClick(lock->lockSwitch(), Qt::LeftButton);
                    break;
                case LockStep::Confirm:
                    // The field is shown only while the lock is on and unconfirmed. A case that
                    // confirms at the wrong moment stops here instead of typing into a hidden
                    // field.
                    ASSERT_TRUE(lock->currentCodeField()->isVisible());
                    type(lock->currentCodeField(), step.first);
                    // One bullet is expected for each character typed, spaces included: "  1234 "
                    // shows seven. This proves both that the code is masked and that the field
                    // itself does not trim it.
                    EXPECT_EQ(lock->currentCodeField()->displayText(),
                              QString(step.first.size(), QChar(0x2022)));
                    QTest::mouseClick(lock->confirmButton(), Qt::LeftButton);
                    break;
                case LockStep::Save:
                    // Save is hidden while a lock waits for its code, so a visible button also
                    // proves that the steps before it had their effect.
                    ASSERT_TRUE(lock->saveButton()->isVisible());
                    type(lock->newCodeField(), step.first);
                    type(lock->newCodeAgainField(), step.second);
                    QTest::mouseClick(lock->saveButton(), Qt::LeftButton);
                    break;
            }
            if (step.message.isEmpty()) {
                QCoreApplication::processEvents();  // a save stopped before any await
                EXPECT_EQ(bar(), nullptr) << message().toStdString();
            } else {
                // Waits, because the bar after a save comes only once the write has been answered.
                EXPECT_TRUE(messageIs(step.message)) << message().toStdString();
                EXPECT_EQ(redMessage(), step.red);
            }
        }
        EXPECT_EQ(shown.lockOn(), c.lockOn);
        EXPECT_EQ(lock->lockSwitch()->value(), c.lockOn);
        EXPECT_EQ(shown.verified(), c.verified);
        // The fields follow the two flags.
        EXPECT_EQ(lock->currentCodeField()->isVisible(), c.lockOn && !c.verified);
        // This condition is the exact opposite of the one for the current code, so the screen
        // shows either the confirmation field or the fields for a new code, never both or neither.
        // With lock on and unconfirmed it is the first; the other three combinations give the
        // second.
        EXPECT_EQ(lock->newCodeField()->isVisible(), c.verified || !c.lockOn);
        EXPECT_EQ(lock->newCodeAgainField()->isVisible(), c.verified || !c.lockOn);
        EXPECT_EQ(lock->saveButton()->isVisible(), c.verified || !c.lockOn);
        const QJsonObject row = storedUserRow(user);
        EXPECT_EQ(row.value(QStringLiteral("has_message_lock")).toBool(), c.storedLock);
        // toInteger() gives 0 for a null or missing number as well, so an expected 0 covers both a
        // code reset by a save and one that was never written.
        EXPECT_EQ(row.value(QStringLiteral("message_lock_number")).toInteger(), c.storedNumber);
        // Destroys the screen before its user signs out, so it does not react to the change.
        // `shown` and `lock` must not be used after this.
        window.reset();
        wait(auth().signOut());
    }
}

// Covers what a save leaves behind on the same visit and what a new visit knows of it. The lock is
// remembered through the profile, while the confirmation belongs to one screen object and ends
// with it.
TEST_F(SettingScreenTest, ASavedLockLeavesTheFieldsEmptyAndANewVisitStartsFromTheProfile) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    MessageLockSection* lock = shown.messageLockSection();
    expand(lock);
    QTest::mouseClick(lock->lockSwitch(), Qt::LeftButton);
    type(lock->newCodeField(), QStringLiteral("2468"));
    type(lock->newCodeAgainField(), QStringLiteral("2468"));
    QTest::mouseClick(lock->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(messageIs(QStringLiteral("메시지 잠금 설정이 업데이트되었습니다.")));
    EXPECT_TRUE(lock->newCodeField()->text().isEmpty());
    EXPECT_TRUE(lock->newCodeAgainField()->text().isEmpty());
    // Looks at the profile held in memory, not the database: the save has to update it too, since
    // the second visit below takes its switch from there.
    EXPECT_TRUE(norv::container().read(usersProvider(ann)).value().hasMessageLock);

    // Confirming here, then leaving: the next visit asks again.
    type(lock->currentCodeField(), QStringLiteral("2468"));
    QTest::mouseClick(lock->confirmButton(), Qt::LeftButton);
    // No wait is needed, because the code is checked within the click itself.
    ASSERT_TRUE(shown.verified());
    window.reset();
    // Creates a new screen for the same signed-in user, which starts with the lock on and the code
    // unconfirmed.
    SettingScreen& again = showScreen();
    EXPECT_TRUE(again.lockOn());
    EXPECT_FALSE(again.verified());
}

TEST_F(SettingScreenTest, ARefusedLockWriteShowsTheFailureAndChangesNothingShown) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    MessageLockSection* lock = shown.messageLockSection();
    expand(lock);
    QTest::mouseClick(lock->lockSwitch(), Qt::LeftButton);
    type(lock->newCodeField(), QStringLiteral("1357"));
    type(lock->newCodeAgainField(), QStringLiteral("1357"));
    // Turned on only now, so that adding the user and building the screen have passed through an
    // obliging backend and the save is the first write to be refused.
    tables->refuse = true;
    QTest::mouseClick(lock->saveButton(), Qt::LeftButton);

    // Matches the beginning only, as the backend's own error text follows it; that part is checked
    // separately below.
    ASSERT_TRUE(waitUntil([&] {
        return message().startsWith(QStringLiteral("메시지 잠금 설정 저장 중 오류가 발생했습니다: "));
    })) << message().toStdString();
    EXPECT_TRUE(message().contains(QStringLiteral("permission denied for table users")));
    EXPECT_TRUE(redMessage());
    // As before the click: switch on, confirmed, the codes still typed; the profile and the row unchanged.
    EXPECT_TRUE(lock->lockSwitch()->value());
    EXPECT_TRUE(shown.verified());
    EXPECT_EQ(lock->newCodeField()->text(), QStringLiteral("1357"));
    EXPECT_EQ(lock->newCodeAgainField()->text(), QStringLiteral("1357"));
    EXPECT_FALSE(norv::container().read(usersProvider(ann)).value().hasMessageLock);
    EXPECT_FALSE(storedUserRow(ann).value(QStringLiteral("has_message_lock")).toBool());
}

// Plays the same visit with permission refused and granted, and compares the header, the
// explanation and the result of the button. The button fails the same way in both rounds, since
// its outcome depends on the platform and not on the permission.
TEST_F(SettingScreenTest, NotificationSectionFollowsThePermissionFlag) {
    const QString channel = QString::fromLatin1(norv::channel_names::kLocalNotifications);
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        // Installed before the service starts, because its initialisation already asks over this
        // channel.
        norv::MethodChannel(channel).setMethodCallHandler(
            [granted](const norv::MethodCall& call, norv::MethodResult result) {
                // Both calls carry the answer of this round; any other method succeeds without a
                // value so that it cannot disturb the start-up.
                if (call.method == QStringLiteral("initialize") ||
                    call.method == QStringLiteral("requestPermissions"))
                    result.success(granted);
                else
                    result.success();
            });
        // Lives for one round only, while the screen holds a pointer to it. That is why the window
        // is reset before the end of the loop body.
        NotificationService service;
        wait(service.initialize());
        ASSERT_EQ(service.permissionGranted(), granted);

        addUser(QStringLiteral("n%1@example.com").arg(granted), QStringLiteral("n%1").arg(granted));
        SettingScreen& shown = showScreen(&service);
        EXPECT_EQ(shown.permissionGranted(), granted);
        NotificationSection* section = shown.notificationSection();
        EXPECT_EQ(section->subtitle(), granted ? QStringLiteral("활성화됨") : QStringLiteral("권한 필요"));
        expand(section);
        EXPECT_EQ(section->statusText()->text(),
                  granted ? QStringLiteral("알림을 받을 수 있습니다.")
                          : QStringLiteral("알림을 받으려면 시스템 설정에서 알림을 허용해주세요."));
        // There is no notification page to open here: the bar says so, in red.
        QTest::mouseClick(section->openButton(), Qt::LeftButton);
        EXPECT_TRUE(messageIs(QStringLiteral("시스템 설정을 열 수 없습니다: ") +
                              NotificationSection::noSettingsPageReason()));
        EXPECT_TRUE(redMessage());
        window.reset();
        wait(auth().signOut());
        // Clears the channel so that this round's answer is not there for whoever uses it next.
        norv::MethodChannel(channel).setMethodCallHandler(nullptr);
    }
}

// Start-up does not wait for the notification server, so the screen may be up before its answer.
TEST_F(SettingScreenTest, NotificationSectionTakesAnAnswerThatComesAfterTheScreenIsShown) {
    const QString channel = QString::fromLatin1(norv::channel_names::kLocalNotifications);
    // Keeps the unanswered request. As long as nothing is called on it, the service's
    // initialisation stays suspended, which is the moment this test needs.
    std::optional<norv::MethodResult> permission;
    norv::MethodChannel(channel).setMethodCallHandler(
        [&](const norv::MethodCall& call, norv::MethodResult result) {
            if (call.method == QStringLiteral("requestPermissions"))
                permission = std::move(result);
            else
                result.success(true);
        });
    NotificationService service;
    // Started but deliberately not waited for: waiting here would never end, since the answer is
    // given further down in this same function.
    auto initializing = service.initialize();
    ASSERT_TRUE(waitUntil([&] { return permission.has_value(); }));

    addUser(QStringLiteral("late@example.com"), QStringLiteral("late"));
    SettingScreen& shown = showScreen(&service);
    NotificationSection* section = shown.notificationSection();
    // Until the answer arrives the section must read as not permitted instead of guessing.
    EXPECT_EQ(section->subtitle(), QStringLiteral("권한 필요"));

    // Answers while the screen is already up. The waits end with the service's initialisation, so
    // the checks that follow show that the open screen was told of the change and did not just
    // read it once when it was built.
    permission->success(true);
    wait(initializing);
    EXPECT_TRUE(shown.permissionGranted());
    EXPECT_EQ(section->subtitle(), QStringLiteral("활성화됨"));
    window.reset();
    wait(auth().signOut());
    // The handler refers to `permission` on this stack frame and must not be reachable once the
    // test returns.
    norv::MethodChannel(channel).setMethodCallHandler(nullptr);
}

TEST_F(SettingScreenTest, MyPostsAndLicencesArePushedBesideTheRailAndBackReturnsHere) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    // Needs the router, because both pages are pushed as routes; the bare window from showScreen()
    // has none.
    SettingScreen* shown = showRoutedScreen();
    ASSERT_NE(shown, nullptr);
    auto* rail = window->findChild<QWidget*>(QStringLiteral("navigationRail"));
    ASSERT_NE(rail, nullptr);
    // A change on the screen that must survive the round trip.
    expand(shown->donationSettings());

    QTest::mouseClick(shown->row(QStringLiteral("내가 쓴 글 목록")), Qt::LeftButton);
    MyPostsScreen* posts = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (posts = window->findChild<MyPostsScreen*>()) && posts->isVisible(); }));
    EXPECT_TRUE(rail->isVisible());
    // Hidden, not destroyed: the same pointer is used after going back, and the section opened
    // above must still be open then.
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(posts->findChild<QLabel*>(QStringLiteral("myPostsTitle"))->text(),
              QStringLiteral("내가 쓴 글 목록"));
    QTest::mouseClick(posts->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); }));
    // Visibility alone would not show that the location followed, so the address is checked as
    // well.
    EXPECT_TRUE(settled(QStringLiteral("/settings")));
    EXPECT_TRUE(shown->donationSettings()->isExpanded());

    QTest::mouseClick(shown->row(QStringLiteral("라이선스")), Qt::LeftButton);
    LicensesPage* licenses = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (licenses = window->findChild<LicensesPage*>()) && licenses->isVisible(); }));
    EXPECT_TRUE(rail->isVisible());
    EXPECT_EQ(licenses->findChild<QLabel*>(QStringLiteral("licensesApplicationName"))->text(),
              QStringLiteral("Norvendale"));
    EXPECT_EQ(licenses->findChild<QLabel*>(QStringLiteral("licensesApplicationVersion"))->text(),
              QStringLiteral("1.0"));
    QStringList names;
    for (QLabel* label : licenses->findChildren<QLabel*>(QStringLiteral("licenseName")))
        names.append(label->text());
    // Compares the whole list, so order counts and an added or dropped component fails here until
    // the list is brought up to date.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Qt"), QStringLiteral("QCoro"), QStringLiteral("SQLite"),
                                  QStringLiteral("libsodium"), QStringLiteral("QtKeychain"),
                                  QStringLiteral("GoogleTest"), QStringLiteral("Caveat"),
                                  QStringLiteral("Excalidraw"), QStringLiteral("React"),
                                  QStringLiteral("Virgil, Cascadia Code and Assistant fonts"),
                                  QStringLiteral("Gumbo"), QStringLiteral("MD4C")}));
    // Goes through the page's own table as well, to tie each entry on display to its data: the
    // entry is found by an object name made of a fixed prefix and the component's name. The notice
    // has to be filled in for every component.
    for (const LicensedComponent& component : LicensesPage::components()) {
        auto* entry = licenses->findChild<QWidget*>(QStringLiteral("licenseEntry_") + component.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("licenseId"))->text(), component.license);
        EXPECT_FALSE(component.notice.isEmpty());
    }
    // The same twelve names as above, now counted inside the scrolled content, which proves that
    // none of them sits outside it where a long list could not be reached.
    EXPECT_EQ(licenses->scrollArea()->widget()->findChildren<QLabel*>(QStringLiteral("licenseName")).size(),
              12);
    QTest::mouseClick(licenses->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); }));
    EXPECT_TRUE(settled(QStringLiteral("/settings")));
}

TEST_F(SettingScreenTest, CustomerSupportDialogCopiesTheAddress) {
    QStringList copied;
    // Read by the handler on every call, so changing it halfway turns the second copy into a
    // failure without installing another handler.
    bool failCopy = false;
    const norv::MethodChannel clipboard(QString::fromLatin1(norv::channel_names::kClipboard));
    clipboard.setMethodCallHandler([&](const norv::MethodCall& call, norv::MethodResult result) {
        if (call.method != QStringLiteral("setData")) return result.notImplemented();
        // Returns before recording, which is why the list still holds a single address after the
        // failed attempt.
        if (failCopy)
            return result.error(QStringLiteral("NO_CLIPBOARD"), QStringLiteral("no clipboard owner"));
        copied.append(call.arguments.toMap().value(QStringLiteral("text")).toString());
        result.success();
    });
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();

    QTest::mouseClick(shown.row(QStringLiteral("고객센터")), Qt::LeftButton);
    CustomerSupportDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (dialog = shown.findChild<CustomerSupportDialog*>()) && dialog->isVisible(); }));
    auto text = [&](const char* name) {
        return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(text("supportAppName"), QStringLiteral("Norvendale"));
    EXPECT_EQ(text("supportRepresentative"), QStringLiteral("대표: ") + settings_config::representative());
    EXPECT_EQ(text("supportHeading"), QStringLiteral("고객 지원 안내"));
    EXPECT_EQ(
        text("supportText"),
        QStringLiteral(
            "서비스 이용 중 불편사항이나 문의사항, 또는 개선사항이 있으시면 아래 이메일로 연락해 주세요."));
    EXPECT_EQ(text("supportMailTitle"), QStringLiteral("문의 이메일"));
    EXPECT_EQ(text("supportEmail"), settings_config::supportEmail());
    EXPECT_EQ(text("supportHours"), QStringLiteral("평일 09:00 - 18:00 응답"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("supportLogo"))->size(), QSize(65, 65));
    // The limits follow the window. At 1000 by 900 the dialog may be at most 500 wide and 540
    // high, and the scroll area checked below takes the text that does not fit.
    EXPECT_LE(dialog->width(), window->width() / 2);
    EXPECT_LE(dialog->height(), window->height() * 6 / 10);
    EXPECT_NE(dialog->findChild<QScrollArea*>(QStringLiteral("customerSupportScroll")), nullptr);

    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(messageIs(QStringLiteral("이메일 주소가 복사되었습니다.")));
    EXPECT_FALSE(redMessage());
    // Compared as a whole list, so a second copy from a single click would fail too.
    EXPECT_EQ(copied, QStringList{settings_config::supportEmail()});

    clearMessage();
    failCopy = true;
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return message().startsWith(QStringLiteral("이메일 주소 복사에 실패했습니다: ")); }));
    EXPECT_TRUE(redMessage());
    EXPECT_EQ(copied.size(), 1);

    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    // The dialog has to be destroyed, not just hidden, or each visit to customer support would
    // leave another one under the screen.
    EXPECT_TRUE(waitUntil([&] { return shown.findChild<CustomerSupportDialog*>() == nullptr; }));
    // The handler captures `copied` and `failCopy` by reference, so it is removed while both still
    // exist.
    clipboard.setMethodCallHandler(nullptr);
}

TEST_F(SettingScreenTest, AccountDeletionAsksFirstThenDeletesSignsOutAndEndsOnLogin) {
    // Bob is there to look at the table after ann has gone. Ann is added last and is therefore the
    // one signed in when the screen opens.
    addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    // Shown through the router, since a successful deletion has to end at /login.
    SettingScreen* shown = showRoutedScreen();
    ASSERT_NE(shown, nullptr);
    // Clicks the row and waits for a new dialog each time, because a closed one is destroyed. It
    // returns null if none appears.
    auto openDialog = [&] {
        QTest::mouseClick(shown->row(QStringLiteral("계정 삭제하기")), Qt::LeftButton);
        DarkDialog* dialog = nullptr;
        waitUntil([&] {
            return (dialog = shown->findChild<DarkDialog*>(QStringLiteral("deleteAccountDialog"))) &&
                   dialog->isVisible();
        });
        return dialog;
    };

    // "취소", then a dismissal: nothing is deleted.
    for (const bool dismiss : {false, true}) {
        SCOPED_TRACE(dismiss);
        DarkDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("계정 삭제"));
        EXPECT_EQ(dialog->text(),
                  QStringLiteral("정말로 계정을 삭제하시겠습니까? 이 작업은 되돌릴 수 없습니다."));
        ASSERT_NE(dialog->button(QStringLiteral("삭제")), nullptr);
        // Escape is the way out without choosing a button; it must count as a refusal just like
        // the cancel button.
        if (dismiss)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->button(QStringLiteral("취소")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shown->findChild<DarkDialog*>() == nullptr; }));
        // Lets anything the closed dialog might have started run first, so that the login and the
        // row are checked after the fact and not too early.
        QCoreApplication::processEvents();
        EXPECT_TRUE(norv::container().read(autRepo)->isLoggedIn());
        EXPECT_FALSE(storedUserRow(ann).isEmpty());
    }

    // Third opening of the dialog, and the first one that is accepted. The deletion and the
    // sign-out run asynchronously, so the change of location is what the test waits for.
    QTest::mouseClick(openDialog()->button(QStringLiteral("삭제")), Qt::LeftButton);
    EXPECT_TRUE(settled(QStringLiteral("/login")));
    EXPECT_FALSE(norv::container().read(autRepo)->isLoggedIn());
    // Success is silent: arriving at the login page is the only sign, and a bar here would mean
    // that a step failed along the way.
    EXPECT_EQ(bar(), nullptr) << message().toStdString();
    // The row went with the account: another user finds neither, and the account cannot sign in.
    EXPECT_ANY_THROW(wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword)));
    wait(auth().signInWithPassword(QStringLiteral("bob@example.com"), kPassword));
    const QJsonValue rows =
        wait(backend().from(QStringLiteral("users")).select(QStringLiteral("id")).execute());
    // One row is left of the two accounts, and the next check makes sure that it is not ann's.
    ASSERT_EQ(rows.toArray().size(), 1);
    EXPECT_NE(rows.toArray().first().toObject().value(QStringLiteral("id")).toString(), ann);
}

// Same fixture, but with edge functions that fail. It has to be a class of its own because the
// choice is made during SetUp, before a test body runs.
class FailingDeletionTest : public SettingScreenTest {
protected:
    void SetUp() override {
        // Must come before the base call, which reads the flag while it puts the services
        // together.
        failFunctions = true;
        SettingScreenTest::SetUp();
    }
};

TEST_F(FailingDeletionTest, AFailedDeletionIsReportedAndTheUserStays) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    QTest::mouseClick(shown.row(QStringLiteral("계정 삭제하기")), Qt::LeftButton);
    DarkDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (dialog = shown.findChild<DarkDialog*>(QStringLiteral("deleteAccountDialog"))); }));
    QTest::mouseClick(dialog->button(QStringLiteral("삭제")), Qt::LeftButton);
    // The text is built in three layers: the screen's own sentence, the prefix for a failed
    // deletion, and the body that FailingFunctions returned.
    ASSERT_TRUE(
        messageIs(QStringLiteral("계정 삭제 중 오류가 발생했습니다: Failed to delete user: gone fishing")))
        << message().toStdString();
    EXPECT_TRUE(redMessage());
    EXPECT_TRUE(norv::container().read(autRepo)->isLoggedIn());
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(storedUserRow(ann).isEmpty());
    // The screen was shown without the router, so a router existing now would mean that the failed
    // deletion had tried to navigate.
    EXPECT_FALSE(norv::container().exists(routerProvider));
}

// Google's side of the sign-in: the browser (the URL-launcher channel), the token endpoint (a fake server),
// and the secure store (an in-memory map on its channel).
class GoogleSide {
public:
    // The routes come before the settings file because the addresses written there point at this
    // server. Build one before the screen is used, as connecting reads those settings and goes
    // through the opener and the keyring handler installed here.
    GoogleSide(const QString& envFile) {
        // The token is read from the member when the request arrives, so a test can change it
        // after construction.
        tokens.route("POST", QStringLiteral("/token"), [this](const norv::test::FakeHttpServer::Request&) {
            return norv::test::FakeHttpServer::Response::json(
                200, QByteArrayLiteral(R"({"access_token": "at-1", "refresh_token": ")") +
                         refreshToken.toUtf8() +
                         QByteArrayLiteral(R"(", "expires_in": 3599, "token_type": "Bearer"})"));
        });
        tokens.route("POST", QStringLiteral("/revoke"), [this](const norv::test::FakeHttpServer::Request& r) {
            // Recorded before the answer is chosen, so a token appears in the list even when the
            // revocation is answered with a failure status.
            revoked.append(QUrlQuery(QString::fromUtf8(r.body)).queryItemValue(QStringLiteral("token")));
            return norv::test::FakeHttpServer::Response::json(revokeStatus, "{}");
        });
        QFile env(envFile);
        env.open(QIODevice::WriteOnly);
        env.write("GOOGLE_CLIENT_ID=client-1\n");
        // Nothing connects to this address: the opener below catches the URL, and only its query
        // is used. The token, calendar and revocation addresses do lead to the local server.
        env.write("GOOGLE_OAUTH_AUTH_URL=https://accounts.example/auth\n");
        env.write(
            ("GOOGLE_OAUTH_TOKEN_URL=" + tokens.url(QStringLiteral("/token")).toString() + "\n").toUtf8());
        env.write(("GOOGLE_CALENDAR_API_URL=" + tokens.url(QStringLiteral("/")).toString() + "\n").toUtf8());
        env.write(
            ("GOOGLE_OAUTH_REVOKE_URL=" + tokens.url(QStringLiteral("/revoke")).toString() + "\n").toUtf8());
        env.close();
        norv::test::wait(loadEnv(envFile));
        // Comes from the process environment and not from the file, so it outlasts this object
        // unless the destructor removes it.
        qputenv("GOOGLE_CLIENT_SECRET", "secret-1");

        // Keeps the URL instead of starting a browser and reports success. A valid `opened` is
        // therefore the signal that the program is now waiting for the user's answer.
        UrlLauncherService::setOpener([this](const QUrl& url) {
            opened = url;
            return true;
        });
        norv::MethodChannel(QString::fromLatin1(norv::channel_names::kSecureStorage))
            .setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
                const QVariantMap arguments = call.arguments.toMap();
                const QString key = arguments.value(QStringLiteral("key")).toString();
                // Filled in up front for the refused write. A refused deletion overwrites the same
                // key with the reason for a locked keyring, since inserting into the map replaces
                // the earlier value. The screen words its message by this reason, not by the error
                // text.
                QVariantMap details;
                details.insert(QStringLiteral("reason"),
                               QString::fromLatin1(norv::keyring_reasons::kNoCollection));
                // Refuses before anything is stored, so a failed connect leaves no entry behind
                // from the refused write.
                if (call.method == QStringLiteral("write") && !keyringRefusal.isEmpty())
                    return result.error(QString::fromLatin1(norv::kSecureStorageError), keyringRefusal,
                                        details);
                // Refuses single keys, so that one entry can fail while the others are still
                // deleted.
                if (call.method == QStringLiteral("delete") && undeletable.contains(key)) {
                    details.insert(QStringLiteral("reason"),
                                   QString::fromLatin1(norv::keyring_reasons::kLocked));
                    return result.error(QString::fromLatin1(norv::kSecureStorageError),
                                        QStringLiteral("the desktop keyring could not delete ") + key,
                                        details);
                }
                if (call.method == QStringLiteral("write"))
                    store.insert(key, arguments.value(QStringLiteral("value")).toString());
                if (call.method == QStringLiteral("delete")) store.remove(key);
                // A missing key is a success without a value, not an error. The early return keeps
                // the result from being answered a second time below.
                if (call.method == QStringLiteral("read"))
                    return store.contains(key) ? result.success(store.value(key)) : result.success();
                result.success();
            });
    }
    // The opener and the handler both capture `this`, so they have to be gone before the members
    // are destroyed.
    ~GoogleSide() {
        UrlLauncherService::setOpener({});
        norv::MethodChannel(QString::fromLatin1(norv::channel_names::kSecureStorage))
            .setMethodCallHandler(nullptr);
        qunsetenv("GOOGLE_CLIENT_SECRET");
    }

    // The browser comes back to the program with `answer` (code or error) and the request's state.
    void redirect(const QString& name, const QString& value) {
        // Works on the URL caught last, so it must not be called before `opened` is valid. Both
        // values are taken out fully decoded, since the return address is percent-encoded inside
        // the query and would not be a usable URL as it stands.
        const QUrlQuery asked(opened);
        QUrl back(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery query;
        query.addQueryItem(name, value);
        // The state goes back unchanged, which lets the program match the answer to the request it
        // made.
        query.addQueryItem(QStringLiteral("state"),
                           asked.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        back.setQuery(query);
        // Plays the browser following the redirect. The reply's content is of no interest, so it
        // deletes itself when finished; the effect shows up on the screen.
        QNetworkReply* reply = browser.get(QNetworkRequest(back));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

    norv::test::FakeHttpServer tokens;
    QNetworkAccessManager browser;
    // Cleared by a test before each new attempt, otherwise the URL of the last attempt would end
    // the wait at once.
    QUrl opened;
    QString refreshToken = QStringLiteral("rt-1");
    QMap<QString, QString> store;
    // While not empty, the keyring refuses every write with it (as one without a collection would).
    QString keyringRefusal;
    // Keys the keyring will not delete.
    QSet<QString> undeletable;
    // Tokens revoked at Google, and the status its revocation address answers.
    QStringList revoked;
    int revokeStatus = 200;
};

// Three failed attempts are followed by one that works, all on the same visit, so each failure
// must leave the switch ready for another try. The connected state at the end of the loop is what
// the disconnecting half starts from.
TEST_F(SettingScreenTest, GoogleCalendarConnectAndDisconnect) {
    GoogleSide google(dir.filePath(QStringLiteral("google.env")));
    struct Case {
        const char* name;
        QString answer;  // "code" or "error"
        bool refuseWrite = false;
        QString keyringRefusal = {};
        QString message;
        bool red = false;
        bool connected = false;
    };
    // The order matters: the successful case has to be last, because a click on the switch while
    // connected would disconnect instead of opening the browser.
    const Case cases[] = {
        {.name = "the browser is turned down",
         .answer = QStringLiteral("error"),
         .message = QStringLiteral("Google Calendar 연동에 실패했습니다."),
         .red = true},
        {.name = "the profile write is refused",
         .answer = QStringLiteral("code"),
         .refuseWrite = true,
         .message = QStringLiteral("오류가 발생했습니다: permission denied for table users"),
         .red = true},
        // Said, naming the keyring; the next try succeeds once the keyring takes the tokens again.
        {.name = "the keyring refuses the tokens",
         .answer = QStringLiteral("code"),
         .keyringRefusal = QStringLiteral(
             "the desktop keyring could not store access_token: it has no default or login collection"),
         // In the user's words: the keyring's own go to the console.
         .message =
             QStringLiteral("Google Calendar 연동에 실패했습니다. 데스크톱 키링에 토큰을 저장할 수 없습니다: "
                            "키링에 비밀 정보를 보관할 기본 모음이 없습니다."),
         .red = true},
        {.name = "connected",
         .answer = QStringLiteral("code"),
         .message = QStringLiteral("Google Calendar 연동이 완료되었습니다."),
         .connected = true},
    };
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    ConnectionsSection* connections = shown.connectionsSection();
    expand(connections);
    EXPECT_FALSE(connections->googleSwitch()->value());
    EXPECT_EQ(connections->googleStatus()->text(), QStringLiteral("연동되지 않음"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearMessage();
        google.opened.clear();
        // Both refusals are set for every case, also to "none", so that one case's trouble does
        // not leak into the next.
        tables->refuse = c.refuseWrite;
        google.keyringRefusal = c.keyringRefusal;
        QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
        // The click only starts the process; the URL reaches the opener some time later.
        ASSERT_TRUE(waitUntil([&] { return google.opened.isValid(); }));
        // Waiting for the browser: busy, and the switch cannot be moved.
        EXPECT_TRUE(shown.googleBusy());
        EXPECT_FALSE(connections->googleSwitch()->isEnabled());
        EXPECT_EQ(QUrlQuery(google.opened).queryItemValue(QStringLiteral("client_id")),
                  QStringLiteral("client-1"));
        // A refusal comes back under the name `error` instead of `code`, so the program must tell
        // the two apart by the parameter and not by its value.
        google.redirect(c.answer, c.answer == QStringLiteral("code") ? QStringLiteral("code-1")
                                                                     : QStringLiteral("access_denied"));

        ASSERT_TRUE(messageIs(c.message)) << message().toStdString();
        EXPECT_EQ(redMessage(), c.red);
        // Waited for on its own, because the bar may appear before the busy state has been lifted.
        EXPECT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));
        EXPECT_TRUE(connections->googleSwitch()->isEnabled());
        EXPECT_EQ(connections->googleSwitch()->value(), c.connected);
        EXPECT_EQ(connections->googleStatus()->text(),
                  c.connected ? QStringLiteral("연동됨") : QStringLiteral("연동되지 않음"));
        const QJsonObject row = storedUserRow(ann);
        EXPECT_EQ(row.value(QStringLiteral("has_google_calendar_enabled")).toBool(), c.connected);
        // Compares with an explicit null: a missing column would read as undefined and fail. After
        // the keyring refuses the tokens, neither the flag nor the token may be left in the row.
        EXPECT_EQ(row.value(QStringLiteral("google_calendar_refresh_token")),
                  c.connected ? QJsonValue(QStringLiteral("rt-1")) : QJsonValue(QJsonValue::Null));
    }
    tables->refuse = false;
    EXPECT_EQ(connections->googleStatus()->styleSheet(), QStringLiteral("color: #4caf50;"));
    // The token lives in two places once connected, the keyring and the profile row, and switching
    // off has to clear both.
    EXPECT_EQ(google.store.value(QStringLiteral("refresh_token")), QStringLiteral("rt-1"));

    // A refused write while disconnecting keeps the link as it was.
    clearMessage();
    tables->refuse = true;
    QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(messageIs(QStringLiteral("오류가 발생했습니다: permission denied for table users")));
    EXPECT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));
    EXPECT_TRUE(connections->googleSwitch()->value());
    // The profile is written first when switching off. Since that write was refused, the keyring
    // must still hold the token and Google must not have been asked to revoke it, or the link
    // would look alive but no longer work.
    EXPECT_TRUE(google.store.contains(QStringLiteral("refresh_token")));
    EXPECT_TRUE(google.revoked.isEmpty());

    clearMessage();
    tables->refuse = false;
    QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(messageIs(QStringLiteral("Google Calendar 연동이 해제되었습니다.")));
    EXPECT_FALSE(redMessage());
    EXPECT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));
    EXPECT_FALSE(connections->googleSwitch()->value());
    EXPECT_EQ(connections->googleStatus()->text(), QStringLiteral("연동되지 않음"));
    // The whole store is empty, so every entry that connecting had put there is gone, not just the
    // refresh token.
    EXPECT_TRUE(google.store.isEmpty());
    const QJsonObject row = storedUserRow(ann);
    EXPECT_FALSE(row.value(QStringLiteral("has_google_calendar_enabled")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("google_calendar_refresh_token")), QJsonValue(QJsonValue::Null));
    // Neither the profile held nor Google keeps the token.
    EXPECT_EQ(norv::container().read(usersProvider(ann)).value().googleRefreshToken, std::nullopt);
    // Exactly one revocation after two clicks: the refused attempt sent none.
    EXPECT_EQ(google.revoked, QStringList({QStringLiteral("rt-1")}));

    QFile empty(dir.filePath(QStringLiteral("empty.env")));
    empty.open(QIODevice::WriteOnly);
    empty.close();
    // The destructor of `google` does not touch the settings it loaded, so an empty file is loaded
    // over them before the test ends.
    wait(loadEnv(empty.fileName()));
}

// Once the profile has the link off, what of the rest fails (the keyring keeping an entry, Google refusing
// the revocation) is said in red; the link stays off.
TEST_F(SettingScreenTest, SwitchingGoogleOffSaysWhatOfItFailed) {
    // Starts with an ordinary connect; the failures are arranged afterwards so that they strike
    // only the disconnect.
    GoogleSide google(dir.filePath(QStringLiteral("google.env")));
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    ConnectionsSection* connections = shown.connectionsSection();
    expand(connections);
    QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return google.opened.isValid(); }));
    google.redirect(QStringLiteral("code"), QStringLiteral("code-1"));
    ASSERT_TRUE(messageIs(QStringLiteral("Google Calendar 연동이 완료되었습니다.")));
    ASSERT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));

    clearMessage();
    // Two independent failures at once: one entry the keyring keeps, and a revocation answered
    // with 503. The message has to report both, each with its reason.
    google.undeletable = {QStringLiteral("access_token")};
    google.revokeStatus = 503;
    QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
    // One bar carries everything: the link is off, the key that stayed with the keyring's reason
    // in the user's words, then the status Google gave. It is red although the switch did move,
    // because something is left for the user to deal with.
    ASSERT_TRUE(messageIs(QStringLiteral(
        "Google Calendar 연동이 해제되었습니다. 데스크톱 키링에서 지우지 못한 토큰이 있습니다: access_token "
        "(키링이 잠겨 있습니다.) Google이 토큰 취소를 거절했습니다: HTTP 503")))
        << message().toStdString();
    EXPECT_TRUE(redMessage());
    EXPECT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));
    EXPECT_FALSE(connections->googleSwitch()->value());
    // Only the entry that could not be deleted remains, so the failure did not stop the other
    // deletions.
    EXPECT_EQ(google.store.keys(), QStringList({QStringLiteral("access_token")}));
    // The token was still sent for revocation after the keyring trouble, and it is listed despite
    // the 503 because the route records it before answering.
    EXPECT_EQ(google.revoked, QStringList({QStringLiteral("rt-1")}));
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("google_calendar_refresh_token")),
              QJsonValue(QJsonValue::Null));
}

// Here the browser never comes back: no redirect is sent, and cancelling is the only thing that
// can end the wait.
TEST_F(SettingScreenTest, AGoogleCalendarConnectWaitingForTheBrowserCanBeCancelled) {
    GoogleSide google(dir.filePath(QStringLiteral("google.env")));
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    ConnectionsSection* connections = shown.connectionsSection();
    expand(connections);
    EXPECT_FALSE(connections->googleCancel()->isVisible());
    clearMessage();
    QTest::mouseClick(connections->googleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return google.opened.isValid(); }));
    // The cancel button exists for this waiting period only; it is hidden before the click and
    // again once the attempt is over.
    ASSERT_TRUE(connections->googleCancel()->isVisible());
    QTest::mouseClick(connections->googleCancel(), Qt::LeftButton);
    ASSERT_TRUE(messageIs(QStringLiteral("Google Calendar 연동을 취소했습니다."))) << message().toStdString();
    // Cancelling has to release the busy state as well, or the switch would stay disabled and no
    // new attempt could be made.
    EXPECT_TRUE(waitUntil([&] { return !shown.googleBusy(); }));
    EXPECT_TRUE(connections->googleSwitch()->isEnabled());
    EXPECT_FALSE(connections->googleSwitch()->value());
    EXPECT_FALSE(connections->googleCancel()->isVisible());
}

TEST_F(SettingScreenTest, ProfileEditOpensTheProfileDialog) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    SettingScreen& shown = showScreen();
    QTest::mouseClick(shown.profileCard()->editButton(), Qt::LeftButton);
    UserProfileScreen* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = shown.findChild<UserProfileScreen*>()) && dialog->isVisible(); }));
    // Modal, yet the click returned and the test goes on, so the dialog is opened without blocking
    // in a nested event loop.
    EXPECT_TRUE(dialog->isModal());
    dialog->close();
    // The closed dialog is destroyed through deleteLater(), and the predicate delivers those
    // deletions itself on each turn because ordinary event processing here may not do so.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown.findChild<UserProfileScreen*>() == nullptr;
    }));
}

}  // namespace
}  // namespace app::test
