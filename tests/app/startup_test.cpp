/*
 * Runs the program's start-up against an embedded backend in a temporary folder and checks what it
 * does, in which order, and how it ends when its environment is incomplete. Most tests call the
 * start-up coroutine, the auth event handler or the deep-link functions directly, with platform
 * channels answered by recording handlers or by plug-ins over fake stores. The process-wide
 * container links them: links and auth events set the URL state there, and the router reacts to
 * it. Code that needs the release origin or the backend loads an environment file first. The last
 * test starts the built program as a process of its own.
 */
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVariantMap>
#include <optional>

#include "app/auth_event_listener.h"
#include "app/common/env.h"
#include "app/common/navigation/main_navigation.h"
#include "app/common/url_state.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/settings/service/google_calendar_service.h"
#include "app/main.h"
#include "app/router.h"
#include "host/app_delegate.h"
#include "host/generated_plugin_registrant.h"
#include "platform/async/fake_clock.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/method_result.h"
#include "platform/embedding/engine_view.h"
#include "platform/system/channel_names.h"
#include "platform/system/secure_storage.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "plugins/secure_storage/secret_service_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_secret_service.h"
#include "tests/support/private_bus.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

const QString kOrigin = QStringLiteral("https://release.example");

// Holds the engine under test and the list of recorded platform calls. A test sets its channel
// handlers first, then makes the engine, then calls main(), so that no call is made before
// something is there to record it.
class StartUpTest : public AppFixture {
protected:
    void TearDown() override {
        // The handlers point at this fixture, and in one test at locals that are gone by now, so
        // they are taken off before the engine's end could still call them.
        for (const char* name : {norv::channel_names::kLocalNotifications, norv::channel_names::kAutoUpdater,
                                 norv::channel_names::kWindowManager, norv::channel_names::kPreferences}) {
            norv::MethodChannel(QString::fromLatin1(name)).setMethodCallHandler(nullptr);
        }
        // As a member the engine would otherwise be destroyed only after the base class has torn
        // down what it stands on.
        engine.reset();
        AppFixture::TearDown();
    }

    // Each call replaces the same file. The QFile closes, and so flushes, when the function
    // returns, so the text is complete before a caller passes the path on.
    QString writeEnv(const QString& text) {
        const QString path = dir.filePath(QStringLiteral("test.env"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return path;
    }

    // The backend URL names a folder after "embedded:". Both values go into one arg() call, so a
    // percent sign in the folder's path cannot be taken for the second placeholder.
    QString validEnv(const QString& origin = kOrigin) {
        return writeEnv(
            QStringLiteral("SUPABASE_URL=embedded:%1\nSUPABASE_ANON_KEY=public-key\nRELEASE_SITE_ORIGIN=%2\n")
                .arg(dir.filePath(QStringLiteral("backend")), origin));
    }

    // Answers the notification, updater and window channels and writes every call to `calls` as
    // "channel.method".
    void recordPlatformCalls() {
        for (const char* name : {norv::channel_names::kLocalNotifications, norv::channel_names::kAutoUpdater,
                                 norv::channel_names::kWindowManager}) {
            // Keeps what follows the first slash of the channel name, which makes the entries read
            // like "window_manager.focus".
            const QString channel = QString::fromLatin1(name).section(u'/', 1);
            norv::MethodChannel(QString::fromLatin1(name))
                .setMethodCallHandler(
                    [this, channel](const norv::MethodCall& call, norv::MethodResult result) {
                        // Recorded before it is answered, so the list keeps the order in which the
                        // calls arrived.
                        calls.append(channel + u'.' + call.method);
                        // The window state questions, such as isMaximized, get false, and the list
                        // of pending reminders is empty. Whatever is not named here succeeds
                        // without a value, so start-up is not left waiting for a reply.
                        if (call.method == QLatin1String("initialize") ||
                            call.method == QLatin1String("requestPermissions"))
                            result.success(true);
                        else if (call.method.startsWith(QLatin1String("is")))
                            result.success(false);
                        else if (call.method == QLatin1String("pendingNotificationRequests"))
                            result.success(QVariantList());
                        else
                            result.success();
                    });
        }
    }

    // The callback is empty because a test installs the handlers or plug-ins it needs and calls
    // main() itself. A second call replaces the engine of the first.
    void makeEngine(QStringList arguments = {}) {
        engine = std::make_unique<norv::EngineView>([](norv::EngineView&) {}, std::move(arguments));
        engine->resize(1300, 800);
    }

    // The position of the first recorded call that starts with `prefix`, or -1 when there is none.
    // Tests use it both to compare the order of two calls and to show that a call was not made.
    int indexOf(const QString& prefix) const {
        for (int i = 0; i < calls.size(); ++i) {
            if (calls[i].startsWith(prefix)) return i;
        }
        return -1;
    }

    QStringList calls;
    std::unique_ptr<norv::EngineView> engine;
};

TEST_F(StartUpTest, TheWindowShowsBeforeTheSessionIsReadAndWaitsForNoOutsideService) {
    // The fake clock is in place before main() runs, so that the waits of start-up count program
    // time, which moves only when the test advances it.
    norv::FakeClock clock;
    norv::ScopedClock useClock(clock);
    norv::test::ConsoleCapture console;
    recordPlatformCalls();
    // A notification server that has not answered yet.
    std::optional<norv::MethodResult> permission;
    // Takes the place of the handler recordPlatformCalls() set on this channel, and so records the
    // calls in the same form itself.
    norv::MethodChannel(QString::fromLatin1(norv::channel_names::kLocalNotifications))
        .setMethodCallHandler([&](const norv::MethodCall& call, norv::MethodResult result) {
            calls.append(QStringLiteral("local_notifications.") + call.method);
            // Moving the result out of the handler leaves the request open until the test answers
            // it through `permission`.
            if (call.method == QLatin1String("requestPermissions"))
                permission = std::move(result);
            else
                result.success(true);
        });
    // A preferences store (where the session is kept) that has not been read yet.
    std::optional<norv::MethodResult> preferences;
    norv::MethodChannel(QString::fromLatin1(norv::channel_names::kPreferences))
        .setMethodCallHandler([&](const norv::MethodCall& call, norv::MethodResult result) {
            if (call.method == QLatin1String("getAll"))
                preferences = std::move(result);
            else
                result.success(true);
        });
    makeEngine({kOrigin + QStringLiteral("/norvendale-release/email-confirmed?x=1")});

    // No program time passes: the updater is still in its first 2 s and the server still silent.
    auto startUp = main(*engine, engine->arguments(), validEnv());
    // `startUp` is not awaited yet, as it cannot finish while the preferences are held.
    // waitUntil() lets it run on to the point where the window has been shown and focused.
    ASSERT_TRUE(waitUntil([&] { return indexOf(QStringLiteral("window_manager.focus")) >= 0; }))
        << calls.join(u' ').toStdString();
    // Only the root view waits for the session, so that the router's first redirect knows it.
    ASSERT_TRUE(flushEvents());
    // The queued events have been handled, so a missing root view means that start-up is waiting
    // for the session and not merely that its turn has not come.
    EXPECT_EQ(engine->rootView(), nullptr);
    ASSERT_TRUE(preferences.has_value());
    // An empty map stands for a store without a session, so start-up goes on with nobody signed
    // in.
    preferences->success(QVariantMap());
    ASSERT_TRUE(waitUntil([&] { return engine->rootView() != nullptr; })) << calls.join(u' ').toStdString();
    // No status means that the program keeps running; the failing cases below end with 1. The
    // permission request is still open here, which shows that start-up does not wait for it.
    EXPECT_EQ(wait(startUp), std::nullopt);
    EXPECT_EQ(engine->rootView()->objectName(), QStringLiteral("Quorvex"));
    EXPECT_EQ(indexOf(QStringLiteral("auto_updater.checkForUpdates")), -1);
    ASSERT_TRUE(waitUntil([&] { return permission.has_value(); }));

    // The list is compared whole, so a window call that is added, dropped or moved in start-up
    // fails the test until it is updated here.
    QStringList window;
    for (const QString& call : calls) {
        if (call.startsWith(QLatin1String("window_manager."))) window.append(call.section(u'.', 1));
    }
    EXPECT_EQ(window, QStringList({"ensureInitialized", "waitUntilReadyToShow", "setTitleBarStyle",
                                   "isFullScreen", "isMaximized", "isMinimized", "center", "setMinimumSize",
                                   "setBackgroundColor", "setSkipTaskbar", "show", "focus"}));
    // The listener still hears the event raised at connection time.
    EXPECT_TRUE(
        waitUntil([&] { return console.contains(QStringLiteral("Auth State Event: INITIAL_SESSION")); }));
    EXPECT_EQ(norv::container().read(urlStateProvider),
              kOrigin + QStringLiteral("/norvendale-release/email-confirmed?x=1"));

    // The update check still comes 2 s after start-up began, on the feed and interval set first.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCount() > 0; }));
    // The wait is already pending, so the advance counts against it: 1999 ms must leave the check
    // undone, and the one millisecond after that brings the total to 2000 and starts it.
    clock.advance(std::chrono::milliseconds(1999));
    ASSERT_TRUE(flushEvents());  // a check started by the advance would be recorded by now
    EXPECT_EQ(indexOf(QStringLiteral("auto_updater.checkForUpdates")), -1);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return indexOf(QStringLiteral("auto_updater.checkForUpdates")) >= 0; }));
    EXPECT_LT(indexOf(QStringLiteral("auto_updater.setFeedURL")),
              indexOf(QStringLiteral("auto_updater.setScheduledCheckInterval")));
    EXPECT_LT(indexOf(QStringLiteral("auto_updater.setScheduledCheckInterval")),
              indexOf(QStringLiteral("auto_updater.checkForUpdates")));

    // The stored reminders were started, and the late answer still sets the flag.
    EXPECT_GE(indexOf(QStringLiteral("local_notifications.initialize")), 0);
    // The permission request is still unanswered, so its outcome cannot have been printed.
    EXPECT_FALSE(console.contains(QStringLiteral("After initialization")));
    permission->success(true);
    EXPECT_TRUE(waitUntil(
        [&] { return console.contains(QStringLiteral("After initialization - Permission granted: true")); }));
    EXPECT_TRUE(NotificationService::instance().permissionGranted());
}

TEST_F(StartUpTest, EndsWithStatusOneWhenABackendKeyIsAbsent) {
    // `env` is the whole environment file, `status` what main() returns and `line` a text the
    // console must hold.
    struct Case {
        const char* env;
        std::optional<int> status;
        const char* line;
    };
    const Case cases[] = {
        {"SUPABASE_ANON_KEY=k\n", 1, "Supabase URL or Anon Key is not set."},
        {"SUPABASE_URL=embedded:\n", 1, "Supabase URL or Anon Key is not set."},
        {"# nothing\n", 1, "Supabase URL or Anon Key is not set."},
        // Present but empty passes the check; the empty URL then names no backend.
        {"SUPABASE_URL=\nSUPABASE_ANON_KEY=k\n", 1, "❌ Failed to initialize the backend: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        norv::test::ConsoleCapture console;
        // The list belongs to the fixture and not to a case, so calls recorded in one case would
        // otherwise count against the next.
        calls.clear();
        recordPlatformCalls();
        makeEngine();
        EXPECT_EQ(wait(main(*engine, {}, writeEnv(QString::fromUtf8(c.env)))), c.status);
        EXPECT_TRUE(console.contains(QString::fromUtf8(c.line))) << console.lines().join(u'\n').toStdString();
        // These cases stop at the check of the keys, so opening the backend must not even have
        // been tried. The last case passes that check and fails in the backend, where this line is
        // the expected one.
        if (QString::fromUtf8(c.line).startsWith(QLatin1String("Supabase"))) {
            EXPECT_FALSE(console.contains(QStringLiteral("❌ Failed to initialize the backend")));
        }
        // Neither notifications, the updater nor the window were touched.
        EXPECT_TRUE(calls.isEmpty()) << calls.join(u' ').toStdString();
        EXPECT_EQ(engine->rootView(), nullptr);
    }
}

TEST_F(StartUpTest, AMissingEnvironmentFileEndsStartUp) {
    norv::test::ConsoleCapture console;
    recordPlatformCalls();
    makeEngine();
    // The folder exists and only the file is absent, so the status comes from the failed load and
    // not from the check of the keys.
    EXPECT_EQ(wait(main(*engine, {}, dir.filePath(QStringLiteral("absent.env")))), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("absent.env")));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(StartUpTest, OnlyAFirstArgumentOnTheReleaseSiteIsADeepLink) {
    // The function under test gets nothing but the arguments, so the release origin has to be in
    // the loaded environment.
    wait(loadEnv(validEnv()));
    const QString prefix = kOrigin + QStringLiteral("/norvendale-release");
    struct Case {
        QStringList arguments;
        std::optional<QString> expected;
    };
    // Only the first argument is looked at: with "--verbose" in front, a link that would otherwise
    // be taken gives nothing. A taken link keeps its query. The match is on the leading text, so a
    // path that goes on with "-other/page" is expected to be taken as well.
    const Case cases[] = {
        {{}, std::nullopt},
        {{QStringLiteral("https://elsewhere.example/norvendale-release/x")}, std::nullopt},
        {{QStringLiteral("--verbose"), prefix + QStringLiteral("/reset-password?code=1")}, std::nullopt},
        {{prefix + QStringLiteral("/reset-password?code=1&type=recovery")},
         prefix + QStringLiteral("/reset-password?code=1&type=recovery")},
        {{prefix}, prefix},
        {{prefix + QStringLiteral("-other/page"), QStringLiteral("ignored")},
         prefix + QStringLiteral("-other/page")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deepLinkFromArguments(c.arguments), c.expected) << c.arguments.join(u' ').toStdString();
    }
}

// A later start of the program hands its link to the running one, which takes it as it takes a first
// argument: the URL state changes and the router acts on it; the window comes to the front, also when the
// link was not one to take.
TEST_F(StartUpTest, ALinkHandedOverByALaterStartIsHandledLikeAFirstArgument) {
    wait(loadEnv(validEnv()));
    norv::Router& router = *norv::container().read(routerProvider);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(router.widget());
    window.resize(1300, 800);
    window.show();
    // Nobody is signed in, so the router settles on the login page. Waiting for that first keeps
    // its own first redirect apart from the move the link causes.
    ASSERT_TRUE(
        waitUntil([&] { return router.location() == QLatin1String("/login") && !router.isNavigating(); }));
    norv::host::AppDelegate delegate(*qApp);
    delegate.setUrlHandler(&window, &openDeepLink);

    const QString link = kOrigin + QStringLiteral("/norvendale-release/reset-password?code=1");
    const struct {
        const char* name;
        QString handed;
        bool taken;
        // `taken` is what openUrl() returns. An empty string counts as taken though it holds no
        // link: such a start only asks for the window.
        std::optional<QString> urlState;
    } cases[] = {
        {"a link elsewhere",
         QStringLiteral("https://elsewhere.example/norvendale-release/reset-password?code=1"), false,
         std::nullopt},
        {"no link", QString(), true, std::nullopt},
        {"a reset link", link, true, link},
    };
    // The URL state is not reset between the cases, so the two that expect none come before the
    // link that sets it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Minimized anew for each case, so that the check below shows this very call brought the
        // window back.
        window.setWindowState(Qt::WindowMinimized);
        EXPECT_EQ(delegate.openUrl(c.handed), c.taken);
        EXPECT_EQ(norv::container().read(urlStateProvider), c.urlState);
        // A link it does not take is ignored, but the user still gets the window in front.
        EXPECT_FALSE(window.isMinimized());
    }
    // The state changed within openUrl(), but the router navigates through the event loop, so its
    // location has to be waited for.
    EXPECT_TRUE(waitUntil(
        [&] { return router.location() == QLatin1String("/reset-password") && !router.isNavigating(); }));
}

// The Google tokens belong to the account signed in: signing out deletes them from the keyring (the next
// account's link comes from its own profile); no other event touches them.
TEST_F(StartUpTest, ASignOutDeletesTheGoogleTokensFromTheKeyring) {
    wait(loadEnv(validEnv()));
    const auto store = std::make_shared<norv::MemorySecretStore>();
    // SecureStorage sends its calls over the default messenger, where this plug-in answers them
    // from the in-memory store. It has to live as long as the storage is used.
    const norv::SecureStoragePlugin plugin(&norv::defaultMessenger(), store);
    const norv::SecureStorage storage;
    // The fourth entry is no token. It shows that a sign-out deletes by key and does not empty the
    // store.
    const QMap<QString, QString> tokens{
        {"access_token", "ya29.a"}, {"refresh_token", "1//r"}, {"expires_in", "3599"}, {"other", "kept"}};
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) wait(storage.write(it.key(), it.value()));

    using norv::backend::AuthEvent;
    // The whole map is compared after each event, so the event that touched a token is the one
    // named in the failure.
    for (const AuthEvent event : {AuthEvent::InitialSession, AuthEvent::SignedIn, AuthEvent::TokenRefreshed,
                                  AuthEvent::UserUpdated, AuthEvent::PasswordRecovery}) {
        wait(handleAuthEvent({event, std::nullopt}));
        EXPECT_EQ(wait(storage.readAll()), tokens) << norv::backend::authEventName(event).toStdString();
    }
    wait(handleAuthEvent({AuthEvent::SignedOut, std::nullopt}));
    EXPECT_EQ(wait(storage.readAll()), (QMap<QString, QString>{{"other", "kept"}}));
}

// An install upgraded from builds that kept the tokens through another keyring library, on a keyring of the
// test's own bus: the link reads the refresh token those builds kept, and a sign-out leaves none of their
// items.
TEST_F(StartUpTest, ASignOutAlsoDeletesTheTokensEarlierBuildsKeptInTheKeyring) {
    if (!norv::test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    wait(loadEnv(validEnv()));
    norv::test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QList<norv::test::FakeSecretService::Item> items;
    const QMap<QString, QByteArray> tokens{
        {"access_token", "ya29.old"}, {"refresh_token", "1//old"}, {"expires_in", "3599"}};
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        norv::test::FakeSecretService::Item item;
        item.path = QStringLiteral("/org/freedesktop/secrets/collection/login/earlier_") + it.key();
        // The key's name stands in the `user` attribute, under the schema of the other library, so
        // a lookup for these items has to ask for those attributes.
        item.attributes = {{"xdg:schema", "org.qt.keychain"},
                           {"user", it.key()},
                           {"server", "Norvendale"},
                           {"type", "plaintext"}};
        item.value = it.value();
        items.append(item);
    }
    // The keyring and the store below each get a connection of their own to the private bus, so
    // they talk as two programs would, away from the user's real keyring.
    norv::test::FakeSecretService keyring(bus.connect(), true, items);
    ASSERT_TRUE(keyring.registered());
    const norv::SecureStoragePlugin plugin(
        &norv::defaultMessenger(),
        std::make_shared<norv::SecretServiceStore>(norv::SecureStoragePlugin::kServiceName, bus.connect()));

    const auto service = norv::container().read(googleCalendarServiceProvider);
    // Read before the sign-out, this shows that the old items are found at all; the empty answer
    // at the end then comes from their deletion.
    EXPECT_EQ(wait(service->getRefreshToken()), std::optional<QString>("1//old"));
    wait(handleAuthEvent({norv::backend::AuthEvent::SignedOut, std::nullopt}));
    // The keyring held just the three old items, so an empty list means that each of them was
    // deleted.
    EXPECT_TRUE(keyring.items().isEmpty());
    EXPECT_EQ(wait(service->getRefreshToken()), std::nullopt);
}

TEST_F(StartUpTest, TheListenerPointsTheUrlStateAtThePageToShow) {
    wait(loadEnv(validEnv()));
    // Signing up also signs in, which is what gives currentSession() the value dereferenced on the
    // next line.
    const AuthUser ann = signUp(QStringLiteral("ann@example.com"));
    norv::backend::Session session = *auth().currentSession();
    norv::backend::Session anonymous = session;
    // A session whose user is an empty object: the sign-in event arrives with a session but
    // without an account.
    anonymous.user = QJsonObject();
    using norv::backend::AuthEvent;
    const QString confirmed = kOrigin + QStringLiteral("/norvendale-release/email-confirmed");
    const QString reset = kOrigin + QStringLiteral("/norvendale-release/reset-password");
    struct Case {
        std::vector<std::pair<AuthEvent, std::optional<norv::backend::Session>>> events;
        std::optional<QString> expected;
    };
    // The last event that names a page wins: a recovery sets the reset page, and a sign-in after
    // it replaces that with the confirmed page. A sign-in without a user or without a session sets
    // nothing, and neither do the four events of the last case.
    const Case cases[] = {
        {{{AuthEvent::SignedIn, session}}, confirmed},
        {{{AuthEvent::PasswordRecovery, session}}, reset},
        {{{AuthEvent::PasswordRecovery, session}, {AuthEvent::SignedIn, session}}, confirmed},
        {{{AuthEvent::SignedIn, anonymous}}, std::nullopt},
        {{{AuthEvent::SignedIn, std::nullopt}}, std::nullopt},
        {{{AuthEvent::InitialSession, session},
          {AuthEvent::TokenRefreshed, session},
          {AuthEvent::UserUpdated, session},
          {AuthEvent::SignedOut, std::nullopt}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The container outlives a case, so the page set by one would otherwise be read as the
        // result of the next.
        norv::container().notifier(urlStateProvider).setState(std::nullopt);
        norv::test::ConsoleCapture console;
        // Each event is awaited before the next is sent, which keeps the order that the expected
        // page depends on.
        for (const auto& [event, eventSession] : c.events) wait(handleAuthEvent({event, eventSession}));
        EXPECT_EQ(norv::container().read(urlStateProvider), c.expected);
        // One line is printed for each event, also for those that leave the URL state alone.
        EXPECT_EQ(console.count(QStringLiteral("Auth State Event: ")), static_cast<int>(c.events.size()));
    }
    EXPECT_FALSE(ann.id.isEmpty());
}

// Points the user's folders at a temporary folder while it lives.
class ScopedFolders {
public:
    explicit ScopedFolders(const QTemporaryDir& dir) {
        // Each variable gets a folder named after itself, for example XDG_DATA_HOME inside the
        // temporary folder. The old values are appended in the order of kNames, and the destructor
        // relies on that order to put them back.
        for (const char* name : kNames) {
            saved_.append(qgetenv(name));
            qputenv(name, dir.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    ~ScopedFolders() {
        for (int i = 0; i < 3; ++i) {
            // qgetenv() gives a null array for a variable that was not set. Such a variable is
            // removed again, as putting back an empty value would leave it set.
            if (saved_[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], saved_[i]);
        }
    }

private:
    // The destructor's loop counts to 3, so its bound has to change together with this list.
    static constexpr const char* kNames[3] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    QList<QByteArray> saved_;
};

// The whole start-up with the host's real plug-ins: the login page first, the shell once somebody signs in.
TEST_F(StartUpTest, FreshDataFolderShowsLoginThenTheShellAfterSignIn) {
    // The host's plug-ins keep their files under the user's folders: point those at the temporary folder.
    ScopedFolders folders(dir);
    norv::FakeClock clock;
    norv::ScopedClock useClock(clock);
    makeEngine();
    // Registered only after the folders are redirected and the clock is replaced, so that the real
    // plug-ins start with both in place.
    norv::host::registerGeneratedPlugins(engine->registry());
    // Nothing answers on this port, so the update check fails at once and start-up goes on.
    auto startUp = main(*engine, {}, validEnv(QStringLiteral("http://127.0.0.1:1")));
    // Program time passes only here: enough for the updater's first wait.
    norv::test::waitUntilAdvancing(clock, std::chrono::milliseconds(100),
                                   [&] { return engine->rootView() != nullptr; });
    // The refused update check does not end the program: start-up still finishes without a status.
    EXPECT_EQ(wait(startUp), std::nullopt);
    ASSERT_NE(engine->rootView(), nullptr);
    EXPECT_TRUE(engine->window()->isVisible());
    EXPECT_EQ(engine->window()->minimumSize(), QSize(1300, 700));

    // The pointer passed in is null and carries only the type to look for, which spares the
    // callers the awkward syntax of naming a lambda's template argument. Widgets that exist but
    // are hidden do not count.
    auto visible = [&]<typename W>(W*) {
        for (W* widget : engine->rootView()->findChildren<W*>()) {
            if (widget->isVisible()) return widget;
        }
        return static_cast<W*>(nullptr);
    };
    auto& router = *norv::container().read(routerProvider);
    ASSERT_TRUE(
        waitUntil([&] { return router.location() == QLatin1String("/login") && !router.isNavigating(); }));
    ASSERT_NE(visible(static_cast<LoginScreen*>(nullptr)), nullptr);

    // Nothing tells the router to move: the sign-in alone has to take it from the login page to
    // the notes.
    signUp(QStringLiteral("ann@example.com"));
    ASSERT_TRUE(
        waitUntil([&] { return router.location() == QLatin1String("/notes") && !router.isNavigating(); }));
    MainNavigation* shell = visible(static_cast<MainNavigation*>(nullptr));
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("navigationRail")), nullptr);
}

// The program itself: a missing key ends it with status 1 before any window shows.
TEST(StartUpProcess, ExitsWithStatusOneWhenAKeyIsMissing) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Norvendale"));
    // The process is given neither a path to the .env file nor a working directory, so the program
    // runs as a copy that has the file beside it.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Norvendale"), program));
    QFile env(dir.filePath(QStringLiteral(".env")));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write("SUPABASE_URL=embedded:\n");
    // Closing flushes the text, so the process cannot start on a file that is still empty.
    env.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    // Fails when the program is still running after 30 seconds, as it would be if it had opened
    // its window instead of ending.
    ASSERT_TRUE(process.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Under the sanitizers a report ends the program with a status of its own (see norv_test); its lines
    // are checked too, in case a run sets none.
    EXPECT_EQ(process.exitCode(), 1);
    // Both outputs are joined, so the checks do not depend on which of them the message went to.
    const QString output =
        QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("Supabase URL or Anon Key is not set.")));
    EXPECT_FALSE(output.contains(QRegularExpression(QStringLiteral("ERROR: \\w+Sanitizer"))))
        << output.toStdString();
    // The data folder was redirected above, so a backend that had been opened would have left its
    // folder there. Its absence shows that start-up ended before that step.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("data"))).exists(QStringLiteral("Norvendale/backend")));
}

}  // namespace
}  // namespace app::test
