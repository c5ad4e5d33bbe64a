// Times the script and template library over the embedded backend: the script listing over 1,000 public
// scripts of 200 owners (5 cells each) with the viewer's likes read in one query, beside the same listing
// with one like lookup per script; the script browser from opening to its first painted grid, beside a plain
// QListWidget of the same names from the same query, and a keystroke of its filter; and, over 10,000 public
// templates, the first public page, the next page ("Load More") and the popular list, each beside its 50 ms
// target. The views are drawn offscreen unless QT_QPA_PLATFORM says otherwise.
//
//   script_library_bench [--runs N] [--schema DIR] [--keep DIR]

#include <sodium.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/features/automation/models/automation_template_model.h"
#include "app/features/automation/repo/automation_template_repo.h"
#include "app/features/automation/repo/custom_script_repository.h"
#include "app/features/automation/view_models/custom_script_view_model.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/server_script_browser_panel.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_auth.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::medianMs;
using norv::bench::signUp;

// With these counts the seeding makes 200 × 5 = 1,000 scripts and 1,000 × 5 = 5,000 cells.
constexpr int kOwners = 200;
constexpr int kScriptsPerOwner = 5;
constexpr int kCellsPerScript = 5;
constexpr int kTemplates = 10000;
constexpr int kBatch = 500;
// The targets only choose the word printed after a time; a case over its target does not stop the
// run or change what run() returns.
constexpr double kTemplateTargetMs = 50;
constexpr double kBrowserTargetMs = 300;
constexpr double kKeystrokeTargetMs = 16;

// Runs the event loop until `done` holds.
void until(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

const char* verdict(bool ok) {
    return ok ? "ok" : "OVER";
}

// Gives a task without a result the value true, so that await has something to hand back. The task
// is taken by value and so lives in this coroutine's frame until it has finished.
QCoro::Task<bool> done(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// The listing as one like lookup per script would read it: the scripts, then each script's like.
QCoro::Task<int> listingWithLookups(BackendClient client, QString userId) {
    // The client and the user id are parameters by value because they are used again after each
    // suspension. The filter joins two groups that cannot overlap, the user's own scripts (public
    // or not) and the public ones of others, so no script is listed twice.
    auto reading =
        client.from(QStringLiteral("custom_scripts"))
            .select(QStringLiteral("*, custom_script_cells(id, script_id, cell_order, code_content, "
                                   "cell_type, created_at, updated_at)"))
            .orFilter(QStringLiteral("user_id.eq.") + userId +
                      QStringLiteral(",and(is_public.eq.true,user_id.neq.") + userId + QLatin1Char(')'))
            .order(QStringLiteral("created_at"), {.ascending = false})
            .execute();
    const QJsonArray rows = (co_await reading).toArray();
    int liked = 0;
    // Each lookup is awaited before the next one starts, so 1,000 scripts cost 1,001 queries in a
    // row.
    for (const QJsonValue& row : rows) {
        auto looking =
            client.from(QStringLiteral("custom_script_likes"))
                .select(QStringLiteral("id"))
                .eq(QStringLiteral("script_id"), row.toObject().value(QStringLiteral("id")).toString())
                .eq(QStringLiteral("user_id"), userId)
                .limit(1)
                .execute();
        QJsonObject object = row.toObject();
        // One matching row is enough to count as a like, hence the limit of 1 above. The flag goes
        // into the JSON before fromJson, so building the models is part of this listing's time
        // too.
        object.insert(QStringLiteral("is_liked_by_current_user"), !(co_await looking).toArray().isEmpty());
        liked += app::CustomScriptModel::fromJson(object).isLikedByCurrentUser ? 1 : 0;
    }
    co_return liked;
}

int run(const QCommandLineParser& parser) {
    // Sign-ups are not what is timed: the least hashing cost keeps 200 of them short.
    EmbeddedAuth::Options options = EmbeddedAuth::defaultOptions();
    // Set before the backend is created and before the first sign-up, so that every account below
    // is made at this cost.
    options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    EmbeddedAuth::setDefaultOptions(options);

    QTemporaryDir temporary;
    // With --keep the data goes to the named folder and outlives the run; otherwise it goes to the
    // temporary folder, which is removed when `temporary` is destroyed at the end of this
    // function.
    const QString folder =
        parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) : temporary.path();
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    // Has to come before instance(), which hands out the client set up here.
    BackendClient::initialize(createBackend(QStringLiteral("embedded:") + folder,
                                            parser.value(QStringLiteral("schema")),
                                            std::make_shared<MemorySessionStorage>()));
    BackendClient client = BackendClient::instance();
    await(done(client.auth().initialize()));

    std::printf("seeding %d scripts of %d owners (%d cells each)...\n", kOwners * kScriptsPerOwner, kOwners,
                kCellsPerScript);
    app::CustomScriptRepository scripts(client);
    QStringList scriptIds;
    for (int owner = 0; owner < kOwners; ++owner) {
        const QString id = signUp(client, QStringLiteral("owner%1").arg(owner));
        for (int s = 0; s < kScriptsPerOwner; ++s) {
            QStringList cells;
            // For script 2 of an owner, cell 3 reads "x_3 = 2" and then "print(x_3)": the cell
            // number fills both places of %1.
            for (int c = 0; c < kCellsPerScript; ++c)
                cells.append(QStringLiteral("x_%1 = %2\nprint(x_%1)").arg(c).arg(s));
            scriptIds.append(
                await(scripts.saveCustomScript(cells, QStringLiteral("A script of owner %1").arg(owner), true,
                                               QStringLiteral("Script %1-%2").arg(owner).arg(s),
                                               QStringLiteral("fork_edit"), id))
                    .id);
        }
    }
    // The viewer signs up after all the owners and owns none of the scripts, so the listing
    // reaches them through the public half of its filter.
    const QString viewer = signUp(client, QStringLiteral("viewer"));
    // Toggles every tenth script once: indexes 0, 10, ... 990 of 1,000, which makes 100 likes.
    for (int i = 0; i < scriptIds.size(); i += 10) await(scripts.toggleScriptLike(scriptIds.at(i), viewer));

    int listed = 0;
    // `listed` is more than a printed number: the browser cases below wait until their grid holds
    // this many rows, so this listing has to run first.
    const double oneQuery =
        medianMs(runs, [&] { listed = int(await(scripts.getAllAccessibleScripts(viewer)).size()); });
    int likedSeen = 0;
    const double lookups = medianMs(runs, [&] { likedSeen = await(listingWithLookups(client, viewer)); });
    std::printf("script listing, %d scripts, likes in one query:    %8.1f ms\n", listed, oneQuery);
    std::printf("script listing, %d scripts, one lookup per script: %8.1f ms (%d liked)\n", listed, lookups,
                likedSeen);

    // The browser panel, opened on a fresh view model each time, until its grid of every script is painted.
    QWidget window;
    window.resize(1600, 1100);
    window.show();
    // The panel takes no user id here, so the benchmark waits until the app itself reports the
    // viewer as the current user before opening one.
    until([&] { return app::currentUserId() == viewer; });
    const double browser = medianMs(runs, [&] {
        // Drops the view model left by the run before, so that each opening reads the scripts
        // again.
        norv::container().invalidate(app::customScriptViewModelProvider);
        auto* panel = new app::ServerScriptBrowserPanel({}, &window);
        panel->setSlide(0);
        panel->show();
        // Both conditions must hold: the panel shows its grid and the grid has a row for every
        // listed script. Stopping earlier would time a partly filled browser.
        until([&] {
            return panel->shownState() == QLatin1String("grid") && panel->cards()->rowCount() == listed;
        });
        // grab() renders the window and its children before it returns, so the time includes
        // painting without waiting for a paint event.
        window.grab();
        delete panel;
    });
    // The reference repeats the query inside the timed part, as the browser does, and also ends
    // with a grab and the deletion. A browser at 120 ms beside a list at 80 ms prints 1.50x and is
    // within the 2x target.
    const double plain = medianMs(runs, [&] {
        auto* list = new QListWidget(&window);
        list->resize(720, 880);
        list->show();
        for (const app::CustomScriptModel& script : await(scripts.getAllAccessibleScripts(viewer)))
            list->addItem(script.name);
        window.grab();
        delete list;
    });
    std::printf("script browser, open to first painted grid: %8.1f ms (target %.0f ms: %s)\n", browser,
                kBrowserTargetMs, verdict(browser <= kBrowserTargetMs));
    std::printf("plain QListWidget of the same names:        %8.1f ms (browser %.2fx, target 2x: %s)\n",
                plain, browser / plain, verdict(browser <= 2 * plain));

    // Typing "script 12" into the filter, one keystroke at a time, each until the panel is painted again.
    auto* panel = new app::ServerScriptBrowserPanel({}, &window);
    panel->setSlide(0);
    panel->show();
    // The opening is left out of the keystroke times: the grid must be complete before the first
    // letter is typed.
    until(
        [&] { return panel->shownState() == QLatin1String("grid") && panel->cards()->rowCount() == listed; });
    const QString typed = QStringLiteral("script 12");
    std::vector<double> keystrokes;
    // Round 0 is a warm-up whose times are dropped, hence `<=`. With 5 runs there are 6 rounds,
    // and 5 × 9 letters leave 45 samples.
    for (int round = 0; round <= runs; ++round) {
        // Each round starts from an empty filter that is already painted, so the cost of clearing
        // does not fall on the first letter.
        panel->searchField()->clear();
        window.grab();
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            // Sets the growing prefix ("s", "sc", "scr", ...) and paints at once; the event loop
            // is not run in between.
            panel->searchField()->setText(typed.left(i));
            window.grab();
            if (round > 0) keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    delete panel;
    std::sort(keystrokes.begin(), keystrokes.end());
    // Of 45 sorted samples this takes index 22, the middle one; the last is the slowest.
    const double keyMedian = keystrokes[keystrokes.size() / 2];
    const double keyWorst = keystrokes.back();
    std::printf("filter keystroke, median:                   %8.1f ms (target %.0f ms: %s)\n", keyMedian,
                kKeystrokeTargetMs, verdict(keyMedian <= kKeystrokeTargetMs));
    std::printf("filter keystroke, slowest:                  %8.1f ms (target %.0f ms: %s)\n", keyWorst,
                kKeystrokeTargetMs, verdict(keyWorst <= kKeystrokeTargetMs));

    std::printf("seeding %d public templates...\n", kTemplates);
    // Built once and shared by all the rows: the templates differ in name and time, not in
    // content.
    const QJsonObject data = app::AutomationTemplateModel::fromScriptNodes(
        {std::make_shared<app::ScriptNode>(
            QStringLiteral("a"), QStringLiteral("A"),
            app::ScriptNodeOptions{.customScriptCells = {QStringLiteral("print(1)")}})},
        viewer, std::nullopt, QStringLiteral("T"));
    // 10,000 rows in batches of 500 make 20 inserts.
    for (int start = 0; start < kTemplates; start += kBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(kTemplates, start + kBatch); ++i) {
            // The times are one second apart, so no two templates tie when ordered by creation;
            // the last is 9,999 seconds (2:46:39) after the first.
            const QString stamp =
                QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i).toString(Qt::ISODateWithMs);
            rows.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Template %1").arg(i)},
                                    {QStringLiteral("created_by"), viewer},
                                    {QStringLiteral("is_public"), true},
                                    {QStringLiteral("template_data"), data},
                                    {QStringLiteral("created_at"), stamp},
                                    {QStringLiteral("updated_at"), stamp}});
        }
        await(client.from(QStringLiteral("automation_templates")).insert(rows).execute());
    }
    app::AutomationTemplateRepo templates(client);
    // This untimed read supplies the ids to like. The modulo below keeps the index inside the page
    // whatever its length, provided it is not empty.
    const QList<app::AutomationTemplateModel> first = await(templates.getPublicTemplates(0));
    for (int i = 0; i < 50; ++i) await(templates.toggleTemplateLike(first.at(i % first.size()).id));
    const double page = medianMs(runs, [&] { await(templates.getPublicTemplates(0)); });
    const double more =
        medianMs(runs, [&] { await(templates.getPublicTemplates(app::AutomationTemplateRepo::kPageSize)); });
    // Timed after the toggles above, so that there are likes in the table when the popular list is
    // read.
    const double popular = medianMs(runs, [&] { await(templates.getPopularTemplates()); });
    std::printf("templates, first public page:   %8.1f ms (target %.0f ms: %s)\n", page, kTemplateTargetMs,
                verdict(page <= kTemplateTargetMs));
    std::printf("templates, next page:           %8.1f ms (target %.0f ms: %s)\n", more, kTemplateTargetMs,
                verdict(more <= kTemplateTargetMs));
    std::printf("templates, popular list:        %8.1f ms (target %.0f ms: %s)\n", popular, kTemplateTargetMs,
                verdict(popular <= kTemplateTargetMs));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which chooses its platform plugin while it is constructed. A
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs per case."), QStringLiteral("count"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addOption(
        {QStringLiteral("keep"), QStringLiteral("Backend folder to keep."), QStringLiteral("dir")});
    // Ends the program itself on --help or an unknown option, so run() starts only with arguments
    // that parsed.
    parser.process(application);
    return norv::bench::reportingFailures([&] { return run(parser); });
}
