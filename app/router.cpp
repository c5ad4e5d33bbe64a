/*
 * Builds the application's router: the table from paths to screens, the redirect that guards it,
 * and the saving of the open note before its screen or the program goes away. The first read of
 * routerProvider runs routerConfig, which also registers services that some screens depend on.
 * Every redirect decision is left to redirectFor, fed with the authentication and URL state of
 * that moment. The two global callbacks are the only link to the open note: leaveNotes awaits one
 * without a time limit, saveBeforeClosing awaits the other for a limited time.
 */
#include "app/router.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <memory>

#include "app/auth_notifier.h"
#include "app/chat_notes_bridge.h"
#include "app/command_panels_bridge.h"
#include "app/common/console.h"
#include "app/common/navigation/main_navigation.h"
#include "app/common/url_state.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/reset_password_screen.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/board/views/boarding_screen.h"
#include "app/features/calendar/views/calendar_screen.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/extensions/views/extension_screen.h"
#include "app/features/notes/merge_request/merge_request_list_screen.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/merge_request/simple_merge_screen.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/settings/views/licenses_page.h"
#include "app/features/settings/views/my_posts_screen.h"
#include "app/features/settings/views/setting_screen.h"
#include "app/router_redirect.h"
#include "app/space_notes_bridge.h"
#include "platform/async/timer.h"
#include "platform/state/errors.h"

namespace app {

// Empty means there is nothing to save, and both users of these hooks test for that before
// calling.
std::function<QCoro::Task<void>()> globalNoteSaveCallback;
std::function<QCoro::Task<void>()> globalNoteCloseCallback;

namespace {

// Leaving the note screen first saves what it holds; the exit is allowed whatever the save's outcome.
QCoro::Task<bool> leaveNotes(const norv::RouteState&) {
    // A copy, because the global may be reassigned or cleared while the save is suspended; a
    // coroutine lambda's captures live in the function object, so that object must last until the
    // await ends.
    const auto save = globalNoteSaveCallback;
    if (save) {
        try {
            // The call and the await both sit inside the try, so an exception thrown on either is
            // logged and the exit still goes ahead.
            auto saving = save();
            co_await saving;
            printLine(QStringLiteral("Successfully saved note before route exit"));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Error saving note on route exit: ") +
                                        norv::describeError(std::current_exception());
        }
    }
    co_return true;
}

// Runs the close hook to its end, then calls `finished`.
QCoro::Task<void> runCloseHook(std::function<QCoro::Task<void>()> hook, std::function<void()> finished) {
    // The hook is taken by value, so the coroutine frame owns it even after saveBeforeClosing has
    // given up waiting and returned.
    try {
        auto saving = hook();
        co_await saving;
    } catch (...) {
        printFailure(QStringLiteral("Error saving note before closing: "), std::current_exception());
    }
    // Reached after a failure too, so a save that fails ends the wait at once instead of using up
    // the whole bound.
    finished();
}

}  // namespace

QCoro::Task<void> saveBeforeClosing(std::chrono::milliseconds bound) {
    const auto hook = globalNoteCloseCallback;
    if (!hook) co_return;
    // Whichever comes first, the save's end or the bound, ends the wait; the save runs on regardless.
    const auto done = std::make_shared<QPromise<void>>();
    // Started before anything can finish it: a hook that completes without suspending calls finish
    // while runCloseHook is still being called, and the await below then finds a finished future.
    done->start();
    // Runs up to twice, once for the timer and once for the save. With a bound of 5 s and a save
    // of 8 s, the timer finishes the promise and the later call sees it finished and returns. The
    // shared pointer keeps the promise alive for that late call, when this coroutine is already
    // gone.
    const auto finish = [done] {
        if (done->future().isFinished()) return;
        done->finish();
    };
    // Armed before the hook starts, so that the hook's own start-up counts towards the bound.
    const norv::Timer limit = norv::Timer::singleShot(bound, finish);
    // The task is not awaited on purpose: awaiting it would hold the caller until the save ended,
    // however long that took.
    runCloseHook(hook, finish);
    QFuture<void> waiting = done->future();
    co_await waiting;
}

norv::RouterConfig routerConfig(norv::Ref& ref) {
    auto notifier = std::make_shared<AuthNotifier>(ref);
    // The lambdas below keep this pointer long after the call, so the container must outlive the
    // router.
    norv::ProviderContainer* container = &ref.container();

    // The scenario screen's cell editor, with the code font it writes in.
    CustomScriptEditPanel::registerWithScenarioScreen();
    // Its assistant's space picker and note preview.
    EnhancedChatDrawer::setDefaultServices({makeCommandSidePanels().pickSpaces, makeSpaceNotesAccess()});

    norv::RouterConfig config;
    config.initialLocation = QStringLiteral("/notes");
    // Chains from redirectFor are short: a signed-out visit to /calendar is sent to /login, and
    // the decision there is to stay.
    config.redirectLimit = 5;
    config.refreshListenable = notifier;
    // Both providers are read on each call, so a decision follows the current sign-in state and
    // not the one at start-up.
    config.redirect = [container](const norv::RouteState& state) {
        // redirectFor compares whole strings such as "/login", so the fallback is the path without
        // its query: "/login?x=1" is judged as "/login".
        return redirectFor(container->read(authStateProvider), container->read(urlStateProvider),
                           state.matchedLocation.isEmpty() ? state.uri.path() : state.matchedLocation);
    };

    norv::ShellRoute shell;
    shell.navigatorKey = QStringLiteral("shellNavigator");
    shell.builder = [](const norv::RouteState&, QWidget* navigator) -> QWidget* {
        return new MainNavigation(navigator);
    };
    // Each top-level path here must also stand in mainRoutes(). A signed-in visit to one missing
    // there counts as unknown and is redirected to the last remembered screen. Nested paths need
    // no entry, since they begin with their parent's path.
    shell.routes = {
        norv::Route{.path = QStringLiteral("/command"),
                    .builder = [](const norv::RouteState&) -> QWidget* {
                        return new CommandScreen(makeChatNotesAccess(), makeCommandSidePanels());
                    }},
        norv::Route{.path = QStringLiteral("/automation"),
                    .builder = [](const norv::RouteState&) -> QWidget* { return new NewScenarioScreen(); }},
        norv::Route{.path = QStringLiteral("/calendar"),
                    .builder = [](const norv::RouteState&) -> QWidget* { return buildCalendarScreen(); }},
        // A single post by its number; nothing links to it yet, so it shows the board.
        norv::Route{.path = QStringLiteral("/board"),
                    .builder = [](const norv::RouteState&) -> QWidget* { return new BoardingScreen(); },
                    .routes = {norv::Route{.path = QStringLiteral(":index"),
                                           .builder = [](const norv::RouteState&) -> QWidget* {
                                               return new BoardingScreen();
                                           }}}},
        norv::Route{.path = QStringLiteral("/notes"),
                    .builder = [container](const norv::RouteState&) -> QWidget* {
                        // Set before the screen is constructed, so the services are in place for
                        // whatever it creates.
                        NoteChatPanel::setDefaultServices(
                            {makeCommandSidePanels().pickSpaces, makeSpaceNotesAccess()});
                        // The router is read when the screen is built, not in routerConfig itself,
                        // which runs while routerProvider is still creating that router. The
                        // screen gets a plain pointer and does not own it.
                        return new NoteScreen(container->read(routerProvider).get());
                    },
                    .onExit = &leaveNotes,
                    // A note's merge requests and the review of one, pushed over the note screen.
                    .routes = {norv::Route{.path = QStringLiteral("merge-requests/:noteId"),
                                           .builder = [](const norv::RouteState& state) -> QWidget* {
                                               // For /notes/merge-requests/42 the note id is "42".
                                               // The flag travels in `extra`, outside the path, and
                                               // is false when the visit carries none.
                                               return new MergeRequestListScreen(
                                                   state.pathParameters.value("noteId"),
                                                   state.extra.toBool());
                                           }},
                               norv::Route{.path = QStringLiteral("merge/:id"),
                                           .builder = [](const norv::RouteState& state) -> QWidget* {
                                               // Expects a map with "isHistory" and "status";
                                               // without one the map is empty, giving false and an
                                               // empty status.
                                               const QVariantMap extra = state.extra.toMap();
                                               return new MergeScreen(state.pathParameters.value("id"),
                                                                      extra.value("isHistory").toBool(),
                                                                      extra.value("status").toString());
                                           }}}},
        norv::Route{.path = QStringLiteral("/extension"),
                    .builder = [](const norv::RouteState&) -> QWidget* { return new ExtensionScreen(); }},
        // The settings screen pushes its two pages on the shell's stack, so the rail stays beside them.
        norv::Route{
            .path = QStringLiteral("/settings"),
            .builder = [](const norv::RouteState&) -> QWidget* { return new SettingScreen(); },
            .routes = {norv::Route{
                           .path = QStringLiteral("my-posts"),
                           .builder = [](const norv::RouteState&) -> QWidget* { return new MyPostsScreen(); },
                           .routes = {norv::Route{.path = QStringLiteral("merge/:id"),
                                                  .builder = [](const norv::RouteState& state) -> QWidget* {
                                                      // Here `extra` is a plain string, unlike the map
                                                      // that /notes/merge/:id takes, so callers of the two
                                                      // routes can't share it.
                                                      return new SimpleMergeScreen(
                                                          state.pathParameters.value("id"),
                                                          state.extra.toString());
                                                  }}}},
                       norv::Route{.path = QStringLiteral("licenses"),
                                   .builder = [](const norv::RouteState&) -> QWidget* {
                                       return new LicensesPage();
                                   }}}},
    };

    // Routes beside the shell are shown without the main navigation. The authentication paths must
    // match authRoutes(): a signed-out visit to any other path is sent to /login.
    config.routes = {
        // The authentication screens keep a page stack of their own, onto which the sign-up flow is pushed.
        norv::Route{.path = QStringLiteral("/login"),
                    .builder = [](const norv::RouteState&) -> QWidget* {
                        return new AuthNavigator(new LoginScreen);
                    }},
        norv::Route{.path = QStringLiteral("/reset-password"),
                    .builder = [](const norv::RouteState&) -> QWidget* { return new ResetPasswordScreen; }},
        norv::Route{.path = QStringLiteral("/signup"),
                    .builder = [](const norv::RouteState&) -> QWidget* {
                        return new AuthNavigator(new SignUpScreen);
                    }},
        std::move(shell),
    };
    return config;
}

// The lambda runs on the first read, not during static initialisation, so the container and the
// providers it needs can be set up first.
const norv::Provider<std::shared_ptr<norv::Router>> routerProvider{
    [](norv::Ref& ref) { return std::make_shared<norv::Router>(routerConfig(ref)); },
    {.name = "routerProvider"}};

void goToLocation(const QString& location) {
    // Uses the process-wide container, so callers need no Ref; if nothing has read the router yet,
    // this call creates it.
    norv::container().read(routerProvider)->go(location);
}

}  // namespace app
