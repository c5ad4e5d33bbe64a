#include "app/main.h"

#include <QCoreApplication>
#include <exception>

#include "app/auth_event_listener.h"
#include "app/common/console.h"
#include "app/common/release_site.h"
#include "app/common/services/auto_updater_service.h"
#include "app/common/url_state.h"
#include "app/configure_window.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "app/quorvex.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/embedding/engine_view.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Inside a catch handler: says why the backend cannot be used, and gives the exit status.
int backendFailure() {
    printFailure(QStringLiteral("❌ Failed to initialize the backend: "), std::current_exception());
    return 1;
}

QCoro::Task<void> run(norv::EngineView& engine) {
    auto started = main(engine, engine.arguments());
    const std::optional<int> status = co_await started;
    if (status) QCoreApplication::exit(*status);
}

}  // namespace

std::optional<QString> deepLinkFromArguments(const QStringList& arguments) {
    if (arguments.isEmpty() || !arguments.first().startsWith(releasePrefix())) return std::nullopt;
    return arguments.first();
}

bool openDeepLink(const QString& link) {
    const std::optional<QString> accepted = deepLinkFromArguments({link});
    if (accepted) norv::container().notifier(urlStateProvider).setState(*accepted);
    return accepted.has_value();
}

QCoro::Task<std::optional<int>> main(norv::EngineView& engine, QStringList arguments, QString envPath) {
    // The host created the application object before the engine ran us, so the toolkit is up.
    // The environment comes first: every later step reads its settings from it.
    try {
        auto load = loadEnv(envPath);
        co_await load;
    } catch (...) {
        printLine(norv::describeError(std::current_exception()));
        co_return 1;
    }
    // Without a backend nothing below can work, so the process ends before anything touches one.
    // A key that is present with an empty value passes.
    const std::optional<QString> url = envValue(QString::fromLatin1(env_keys::kSupabaseUrl));
    const std::optional<QString> anonKey = envValue(QString::fromLatin1(env_keys::kSupabaseAnonKey));
    if (!url || !anonKey) {
        printLine(QStringLiteral("Supabase URL or Anon Key is not set."));
        co_return 1;
    }
    try {
        norv::backend::BackendClient::initialize(
            norv::backend::createBackend(*url, norv::backend::installedSchemaFolder(), {}, *anonKey));
    } catch (...) {
        co_return backendFailure();
    }
    // The stored session is restored while the window is set up (a hosted backend may renew it over the
    // network); only the router's first redirect needs to know whether somebody is signed in.
    auto restore = norv::backend::BackendClient::instance().auth().initialize();
    // Neither the notification server's answer nor the update feed may hold the window back: both run on
    // by themselves. The plug-in schedules the reminders kept from the last run again, and keeps any that a
    // screen adds meanwhile; both report their own failures and never fail.
    auto notifications = NotificationService::instance().initialize(
        [](const QString& message) { printLine(QStringLiteral("Notification Error: ") + message); });
    // The first check comes 2 s from now, then one a day.
    auto updater = AutoUpdaterService::instance().initialize(appcastFeedUrl());
    // The window gets its size and place before the first screen is drawn into it, so it never jumps.
    try {
        auto window = configureWindow();
        co_await window;
    } catch (...) {
        // Without the window manager the window is at least shown as the host made it.
        printFailure(QStringLiteral("❌ Failed to configure the window: "), std::current_exception());
        engine.window()->show();
    }
    try {
        co_await restore;
    } catch (...) {
        co_return backendFailure();
    }
    // Listening starts before the root view exists, so that no authentication event (the restored session's
    // included) reaches a router that is not there to act on the URL state it sets.
    listenToAuthEvents();
    if (!arguments.isEmpty()) openDeepLink(arguments.first());
    // Last, so that the router's first redirect sees the session, the URL state and the sized window.
    engine.setRootView(new Quorvex());
    co_return std::nullopt;
}

void entry(norv::EngineView& engine) {
    // The note screen keeps a drawing page loaded ahead, so that canvases open at once.
    ExcalidrawPageKeeper::setEnabled(true);
    run(engine);
}

}  // namespace app
