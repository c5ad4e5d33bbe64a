/*
 * Checks which screen a visit ends on, first by calling redirectFor directly with a sign-in state,
 * a URL state and a location, then by driving the application's router in a window. The stored
 * last route links both halves: a signed-in visit to a main route writes it under kLastRouteKey,
 * and a later restore reads it back. The table test seeds that key before a visit and reads it
 * afterwards, while the window tests reach it through sign-up, sign-out, URL-state changes and
 * navigation. The last test swaps in a counting redirect to find how many hops the router follows.
 */
#include "app/router.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "app/common/navigation/main_navigation.h"
#include "app/common/url_state.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/router_redirect.h"
#include "platform/async/delay.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/router_window_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using AuthValue = norv::AsyncValue<std::optional<AuthUser>>;

AuthValue signedIn() {
    QJsonObject user;
    user.insert(QStringLiteral("id"), QStringLiteral("0b5f6a8e-0000-4000-8000-000000000001"));
    user.insert(QStringLiteral("email"), QStringLiteral("ann@example.com"));
    return AuthValue::data(AuthUser::fromJson(user));
}
// A loaded value that holds no user is not the same as loading() or failed(): the table sends this
// one to /login and expects the other two to stay where they are.
AuthValue signedOut() {
    return AuthValue::data(std::nullopt);
}
AuthValue loading() {
    return AuthValue::loading();
}
AuthValue failed() {
    return AuthValue::error(std::make_exception_ptr(std::runtime_error("stream failed")));
}

const QString kReset = QStringLiteral("https://release.example/norvendale-release/reset-password?code=abc");
const QString kConfirmed = QStringLiteral("https://release.example/norvendale-release/email-confirmed");

class RedirectTest : public AppFixture {};

// Runs each case as one visit: seed or clear the stored route, call redirectFor, then compare both
// the returned target and the record left behind.
TEST_F(RedirectTest, RulesInOrder) {
    struct Case {
        const char* name;
        AuthValue auth;
        std::optional<QString> urlState;
        QString location;
        std::optional<QString> lastRoute;  // stored before the visit
        std::optional<QString> expected;   // none: stay
        std::optional<QString> recorded;   // last_route after the visit
    };
    // Several cases fix the order of the rules. A reset link under a loading state still stays, so
    // the sign-in state is settled before the link counts. A reset link with a signed-in user on
    // /notes leads to /reset-password and records nothing, so the link comes before recording. In
    // the last case the stored /settings/licenses gives the target /settings while the stored text
    // stays as it was.
    const Case cases[] = {
        {"loading stays", loading(), {}, "/settings", {}, {}, {}},
        {"error stays", failed(), {}, "/board", {}, {}, {}},
        {"loading stays even with a reset link", loading(), kReset, "/notes", {}, {}, {}},
        {"reset link, signed out", signedOut(), kReset, "/login", {}, "/reset-password", {}},
        {"reset link, signed in", signedIn(), kReset, "/notes", {}, "/reset-password", {}},
        {"reset link on its screen stays", signedIn(), kReset, "/reset-password", {}, {}, {}},
        {"signed out below the board", signedOut(), {}, "/board/3", {}, "/login", {}},
        {"signed out on an unknown location", signedOut(), {}, "/nowhere", {}, "/login", {}},
        {"signed out on sign-up stays", signedOut(), {}, "/signup", {}, {}, {}},
        {"signed out on login stays", signedOut(), kConfirmed, "/login", {}, {}, {}},
        {"signed in on reset with another link stays", signedIn(), kConfirmed, "/reset-password", {}, {}, {}},
        {"signed in on reset without a link restores",
         signedIn(),
         {},
         "/reset-password",
         "/board",
         "/board",
         "/board"},
        {"signed in on login restores the last route",
         signedIn(),
         {},
         "/login",
         "/calendar",
         "/calendar",
         "/calendar"},
        {"signed in on login without a last route", signedIn(), {}, "/login", {}, "/notes", {}},
        {"a foreign last route is ignored", signedIn(), {}, "/signup", "/elsewhere", "/notes", "/elsewhere"},
        {"signed in on an unknown location restores",
         signedIn(),
         {},
         "/nowhere",
         "/automation",
         "/automation",
         "/automation"},
        {"signed in on a main route is recorded", signedIn(), {}, "/notes", {}, {}, "/notes"},
        {"a location below the board is recorded whole",
         signedIn(),
         {},
         "/board/7",
         "/notes",
         {},
         "/board/7"},
        {"a prefix match counts as a main route", signedIn(), {}, "/notesXYZ", {}, {}, "/notesXYZ"},
        {"the own posts page is not recorded",
         signedIn(),
         {},
         "/settings/my-posts",
         "/settings",
         {},
         "/settings"},
        {"the licences page is not recorded",
         signedIn(),
         {},
         "/settings/licenses",
         "/settings",
         {},
         "/settings"},
        {"a pushed page recorded earlier restores its screen",
         signedIn(),
         {},
         "/login",
         "/settings/licenses",
         "/settings",
         "/settings/licenses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        norv::Preferences* preferences = wait(norv::Preferences::instance());
        // The cases share one preferences store, so a case without a lastRoute has to clear the
        // key; otherwise the route recorded by an earlier case would be restored or compared here.
        if (c.lastRoute)
            wait(preferences->setString(QString::fromLatin1(kLastRouteKey), *c.lastRoute));
        else
            wait(preferences->remove(QString::fromLatin1(kLastRouteKey)));

        const std::optional<QString> target = wait(redirectFor(c.auth, c.urlState, c.location));
        EXPECT_EQ(target, c.expected);
        // The record is written without being awaited. A reload goes to the host after it and brings back
        // what the host holds, so a record that did not land (or one that should not be) shows here.
        wait(preferences->reload());
        EXPECT_EQ(storedPreference(QString::fromLatin1(kLastRouteKey)), c.recorded);
    }
}

TEST_F(RedirectTest, PreferenceFailuresCountAsNothingStored) {
    // The plug-in goes before the reset, so preferences fetched from here on have no plug-in to
    // load from.
    preferencesPlugin.reset();
    norv::Preferences::resetForTests();
    // Without a preferences plug-in the record fails quietly and the restore falls back to the notes.
    EXPECT_EQ(wait(redirectFor(signedIn(), {}, QStringLiteral("/login"))), QStringLiteral("/notes"));
    // A main route, so this visit would normally be recorded; the failed write must leave the
    // answer at staying.
    EXPECT_EQ(wait(redirectFor(signedIn(), {}, QStringLiteral("/calendar"))), std::nullopt);
    EXPECT_EQ(wait(loadLastRoute()), std::nullopt);
}

// The application's router on the process-wide container, shown in a window.
class RouterTest : public RouterWindowFixture {
protected:
    // The callback is global and outlives a test, so it is cleared on both sides: one left set
    // would hold up the next test's exit from the notes.
    void SetUp() override {
        RouterWindowFixture::SetUp();
        globalNoteSaveCallback = nullptr;
    }
    void TearDown() override {
        // Cleared before the window is torn down: the test body has ended by now, and a callback
        // that captured one of its locals by reference must not run any more.
        globalNoteSaveCallback = nullptr;
        RouterWindowFixture::TearDown();
    }
};

TEST_F(RouterTest, SignedOutStartShowsLoginAndSignInRestoresTheLastMainScreen) {
    // Stored before the window opens, so that reaching /calendar after the sign-up shows a restore
    // and not the /notes fallback.
    wait(wait(norv::Preferences::instance())
             ->setString(QString::fromLatin1(kLastRouteKey), QStringLiteral("/calendar")));
    show();
    settleAt(QStringLiteral("/login"));
    ASSERT_NE(visible<LoginScreen>(), nullptr);
    EXPECT_EQ(visible<MainNavigation>(), nullptr);

    signUp(QStringLiteral("ann@example.com"));
    settleAt(QStringLiteral("/calendar"));
    EXPECT_NE(visible<MainNavigation>(), nullptr);

    // Nothing is asked of the router here; the change of sign-in state alone has to bring it to
    // /login.
    wait(auth().signOut());
    settleAt(QStringLiteral("/login"));
    EXPECT_EQ(visible<MainNavigation>(), nullptr);
}

TEST_F(RouterTest, UrlStateChangesReRunTheRedirect) {
    signUp(QStringLiteral("ann@example.com"));
    show();
    settleAt(QStringLiteral("/notes"));
    // The last step depends on this record. The request for /board made under the link must not
    // replace it, or clearing the link would restore /board instead of /notes.
    EXPECT_EQ(storedPreference(QString::fromLatin1(kLastRouteKey)), QStringLiteral("/notes"));

    norv::container().notifier(urlStateProvider).setState(kReset);
    settleAt(QStringLiteral("/reset-password"));
    // Every request ends on the reset screen while the link is there.
    router().go(QStringLiteral("/board"));
    settleAt(QStringLiteral("/reset-password"));

    norv::container().notifier(urlStateProvider).setState(std::nullopt);
    settleAt(QStringLiteral("/notes"));
}

TEST_F(RouterTest, LeavingNotesAwaitsThePendingSaveWhateverItsOutcome) {
    signUp(QStringLiteral("ann@example.com"));
    show();
    settleAt(QStringLiteral("/notes"));

    // With no note open the exit is allowed at once.
    goToLocation(QStringLiteral("/board"));
    settleAt(QStringLiteral("/board"));

    goToLocation(QStringLiteral("/notes"));
    settleAt(QStringLiteral("/notes"));
    int saves = 0;
    // The delay keeps the save pending while the location is checked below. The count rises after
    // the await, so a final 1 means that the task ran to its end once.
    globalNoteSaveCallback = [&saves]() -> QCoro::Task<void> {
        co_await norv::delay(std::chrono::milliseconds(30));
        ++saves;
    };
    goToLocation(QStringLiteral("/calendar"));
    // The page stays until the save finished.
    EXPECT_EQ(router().location(), QStringLiteral("/notes"));
    settleAt(QStringLiteral("/calendar"));
    EXPECT_EQ(saves, 1);

    goToLocation(QStringLiteral("/notes"));
    settleAt(QStringLiteral("/notes"));
    // A save that fails must not hold the user on the notes: the exit waits for the task to end,
    // then goes on to /settings in spite of the exception.
    globalNoteSaveCallback = []() -> QCoro::Task<void> {
        co_await norv::delay(std::chrono::milliseconds(1));
        throw std::runtime_error("disk full");
    };
    goToLocation(QStringLiteral("/settings"));
    settleAt(QStringLiteral("/settings"));
}

TEST_F(RouterTest, TheRestoredRouteIsRecordedAgain) {
    signUp(QStringLiteral("ann@example.com"));
    wait(wait(norv::Preferences::instance())
             ->setString(QString::fromLatin1(kLastRouteKey), QStringLiteral("/board/2")));
    show();
    // A signed-in visit to /login is answered with the stored route. That route lies below the
    // board, so the restore has to bring back /board/2 whole and not just /board.
    goToLocation(QStringLiteral("/login"));
    settleAt(QStringLiteral("/board/2"));
    EXPECT_EQ(storedPreference(QString::fromLatin1(kLastRouteKey)), QStringLiteral("/board/2"));
}

// Five redirects are followed, a sixth is not. With hops at 5, the steps 0 to 4 each name the next
// board and /board/5 answers nothing, so the router lands there without an error. With hops at 6
// one more redirect is needed, and the state carries an error instead.
TEST_F(RouterTest, RedirectChainsEndOnTheErrorPageAfterFiveSteps) {
    // The application's configuration with a redirect that hops through /board/1, /board/2, ... `hops` times.
    for (const int hops : {5, 6}) {
        SCOPED_TRACE(hops);
        // A container of its own keeps this router apart from the one in the process-wide
        // container.
        norv::ProviderContainer container;
        const norv::Provider<std::shared_ptr<norv::Router>> hopping{[hops](norv::Ref& ref) {
            norv::RouterConfig config = routerConfig(ref);
            config.redirect = [hops](const norv::RouteState& state) -> QCoro::Task<std::optional<QString>> {
                // Splitting /board/3 at the slashes gives an empty section 0, then board, then 3,
                // so step is 3. Text that is no number would give 0.
                const int step = state.uri.path().section(u'/', 2).toInt();
                if (step >= hops) co_return std::nullopt;
                co_return QStringLiteral("/board/%1").arg(step + 1);
            };
            config.initialLocation = QStringLiteral("/board/0");
            return std::make_shared<norv::Router>(std::move(config));
        }};
        auto router = container.read(hopping);
        // Declared after the router, so it is destroyed first and takes the router's widget, its
        // child through the layout, along while the router still exists.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->addWidget(router->widget());
        // Holds for both runs: a chain that is cut off has to finish its navigation too.
        EXPECT_TRUE(waitUntil([&] { return !router->isNavigating(); }));
        if (hops == 5) {
            EXPECT_EQ(router->location(), QStringLiteral("/board/5"));
            EXPECT_FALSE(router->currentState().error.has_value());
        } else {
            EXPECT_TRUE(router->currentState().error.has_value());
        }
    }
}

}  // namespace
}  // namespace app::test
