// Times the space views over the embedded backend: the details of a space with 500 stored sources and the
// files panel with three such spaces, each from its opening to the first paint of its rows, beside a plain
// QListWidget of the same rows; and the space picker over 1,000 visible spaces of three members each (the
// read of the list, the first painted page, a tick, a hover and a query once the debounce has passed).
// Each figure is shown beside its target.
//
//   spaces_bench [--runs N] [--schema DIR]

#include <sodium.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "app/features/command/repo/spaces_repository.h"
#include "app/features/command/views/spaces/side_panels.h"
#include "app/features/command/views/spaces/space_card_screen.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "app/space_notes_bridge.h"
#include "bench/bench_account.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/state/state.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::PaintCounter;
using norv::bench::signUp;
using norv::bench::spinUntil;

constexpr int kSources = 500;
constexpr int kSpaces = 1000;
constexpr int kBatch = 500;
constexpr double kDetailsTargetMs = 200;
constexpr double kPickerPageTargetMs = 300;
constexpr double kTickTargetMs = 5;
constexpr double kQueryTargetMs = 30;
constexpr double kListTargetMs = 100;

QString addSpace(BackendClient& client, const QString& owner, const QString& title,
                 const QString& visibility) {
    return await(client.from(QStringLiteral("spaces"))
                     .insert(QJsonObject{{QStringLiteral("owner_id"), owner},
                                         {QStringLiteral("title"), title},
                                         {QStringLiteral("visibility"), visibility},
                                         {QStringLiteral("storage_id"), title}})
                     .select(QStringLiteral("id"))
                     .single()
                     .execute())
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
}

void addSources(BackendClient& client, const QString& space) {
    QJsonArray rows;
    for (int i = 0; i < kSources; ++i) {
        const bool video = i % 5 == 0;
        QJsonObject row{
            {QStringLiteral("file_id"), space + QStringLiteral("-%1").arg(i)},
            {QStringLiteral("space_id"), space},
            {QStringLiteral("file_name"), QStringLiteral("자료 %1.%2").arg(i).arg(video ? "" : "pdf")},
            {QStringLiteral("file_ext"), video ? QString() : QStringLiteral("pdf")}};
        if (video) {
            row.insert(QStringLiteral("url"),
                       QStringLiteral("https://www.youtube.com/watch?v=abcdefghij%1").arg(i % 10));
            row.insert(QStringLiteral("title"), QStringLiteral("영상 %1").arg(i));
            row.insert(QStringLiteral("author"), QStringLiteral("채널"));
        }
        rows.append(row);
    }
    await(client.from(QStringLiteral("space_files")).insert(rows).execute());
}

// A plain list of the same rows, from its making to its first paint.
double plainListMs(QWidget& window) {
    QElapsedTimer clock;
    clock.start();
    auto* list = new QListWidget(&window);
    for (int i = 0; i < kSources; ++i) list->addItem(QStringLiteral("자료 %1.pdf\nPDF 파일").arg(i));
    window.layout()->addWidget(list);
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    list->show();
    spinUntil([&] { return counter.paints > 0; });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    list->viewport()->removeEventFilter(&counter);
    delete list;
    return ms;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs per case."), QStringLiteral("count"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.process(arguments);
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    EmbeddedAuth::Options options = EmbeddedAuth::defaultOptions();
    options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    EmbeddedAuth::setDefaultOptions(options);
    QTemporaryDir folder;
    BackendClient::initialize(createBackend(QStringLiteral("embedded:") + folder.path(),
                                            parser.value(QStringLiteral("schema")),
                                            std::make_shared<MemorySessionStorage>()));
    BackendClient client = BackendClient::instance();
    await(norv::bench::detail::initialized(client.auth().initialize()));

    std::printf("seeding 3 spaces of %d sources and %d spaces of 3 members...\n", kSources, kSpaces);
    const QString bob = signUp(client, QStringLiteral("bob"));
    const QString carol = signUp(client, QStringLiteral("carol"));
    const QString viewer = signUp(client, QStringLiteral("viewer"));
    QStringList detailed;
    for (int s = 0; s < 3; ++s) {
        detailed.append(
            addSpace(client, viewer, QStringLiteral("자료 공간 %1").arg(s), QStringLiteral("private")));
        addSources(client, detailed.last());
    }
    // Others' spaces: public ones and members-only ones the viewer belongs to, each with three members.
    await(client.auth().signInWithPassword(QStringLiteral("bob@bench.invalid"),
                                           QStringLiteral("password-1234")));
    const QStringList categories{"재무", "법률", "금융", "행정", "기타"};
    for (int start = 0; start < kSpaces - 3; start += kBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(kSpaces - 3, start + kBatch); ++i)
            rows.append(QJsonObject{{QStringLiteral("owner_id"), bob},
                                    {QStringLiteral("title"), QStringLiteral("공간 %1").arg(i)},
                                    {QStringLiteral("description"), QStringLiteral("설명 %1").arg(i)},
                                    {QStringLiteral("visibility"), i % 2 ? "public" : "members_only"},
                                    {QStringLiteral("category"), categories[i % categories.size()]},
                                    {QStringLiteral("storage_id"), QStringLiteral("bench_%1").arg(i)}});
        const QJsonArray made =
            await(client.from(QStringLiteral("spaces")).insert(rows).select(QStringLiteral("id")).execute())
                .toArray();
        QJsonArray members;
        for (const QJsonValue& space : made)
            for (const QString& user : {bob, carol, viewer})
                members.append(QJsonObject{{QStringLiteral("space_id"), space.toObject().value("id")},
                                           {QStringLiteral("user_id"), user},
                                           {QStringLiteral("role"), QStringLiteral("member")}});
        await(client.from(QStringLiteral("space_members")).insert(members).execute());
    }
    await(client.auth().signInWithPassword(QStringLiteral("viewer@bench.invalid"),
                                           QStringLiteral("password-1234")));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    app::SpacesRepository repository(client);
    int listed = 0;
    const double listMs =
        norv::bench::medianMs(runs, [&] { listed = int(await(repository.getUserSpaces(viewer)).size()); });

    QList<double> details, detailsPlain, panel, panelPlain, pickerPage, tick, hover, query;
    for (int r = 0; r < runs; ++r) {
        QWidget window;
        window.setLayout(new QVBoxLayout);
        window.resize(1400, 900);
        window.show();
        spinUntil([&] { return window.isVisible(); });

        // The details: from the opening to the first paint of its 500 rows.
        norv::container().dispose();
        {
            QElapsedTimer clock;
            clock.start();
            auto* screen = new app::SpaceCardScreen(detailed.first(), &window);
            PaintCounter counter;
            screen->filesView()->viewport()->installEventFilter(&counter);
            screen->present();
            spinUntil([&] { return screen->files()->rowCount() == kSources && counter.paints > 0; });
            details.append(double(clock.nsecsElapsed()) / 1e6);
            screen->filesView()->viewport()->removeEventFilter(&counter);
            screen->reject();
            QCoreApplication::processEvents();
        }
        detailsPlain.append(plainListMs(window));

        // The files panel with three such spaces, its 450 ms wait passed at once.
        norv::container().dispose();
        {
            norv::FakeClock fake(QDateTime::currentDateTime());
            norv::ScopedClock scoped(fake);
            QElapsedTimer clock;
            clock.start();
            auto* files = new app::SpaceFilesPanel(detailed, false, [] {});
            fake.advance(std::chrono::milliseconds(450));
            PaintCounter counter;
            files->spacesView()->viewport()->installEventFilter(&counter);
            window.layout()->addWidget(files);
            spinUntil(
                [&] { return files->spaceRows()->rowCount() == 3 * (kSources + 1) && counter.paints > 0; });
            panel.append(double(clock.nsecsElapsed()) / 1e6);
            files->spacesView()->viewport()->removeEventFilter(&counter);
            delete files;
        }
        panelPlain.append(plainListMs(window));

        // The picker: first page, a tick, a hover and a query.
        norv::container().dispose();
        {
            norv::FakeClock fake(QDateTime::currentDateTime());
            norv::ScopedClock scoped(fake);
            QElapsedTimer clock;
            clock.start();
            app::SpaceScreenDialog picker(app::makeSpaceNotesAccess(), &window);
            PaintCounter counter;
            picker.cardView()->viewport()->installEventFilter(&counter);
            picker.show();
            picker.selectTab(2);
            spinUntil([&] { return picker.cards()->rowCount() > 0 && counter.paints > 0; });
            pickerPage.append(double(clock.nsecsElapsed()) / 1e6);
            const QString id = picker.cards()->index(0).data(app::SpaceCardModel::IdRole).toString();
            const QString other = picker.cards()->index(1).data(app::SpaceCardModel::IdRole).toString();
            int before = counter.paints;
            clock.restart();
            picker.toggle(id);
            spinUntil([&] { return counter.paints > before; });
            tick.append(double(clock.nsecsElapsed()) / 1e6);
            before = counter.paints;
            clock.restart();
            picker.setHovered(other);
            spinUntil([&] { return counter.paints > before; });
            hover.append(double(clock.nsecsElapsed()) / 1e6);
            picker.searchField()->setText(QStringLiteral("공간 1"));
            before = counter.paints;
            clock.restart();
            fake.advance(std::chrono::milliseconds(app::SpaceScreenDialog::kSearchDebounceMs));
            spinUntil([&] { return counter.paints > before; });
            query.append(double(clock.nsecsElapsed()) / 1e6);
            picker.cardView()->viewport()->removeEventFilter(&counter);
            picker.reject();
        }
    }

    norv::bench::printFiguresHeading();
    std::printf("%-44s %10.1f %10s %6.0f %s (%d spaces)\n", "getUserSpaces, 1,000 visible spaces", listMs, "",
                kListTargetMs, listMs <= kListTargetMs ? "ok" : "OVER", listed);
    norv::bench::printFigure("details, 500 sources -> first paint", details, kDetailsTargetMs);
    norv::bench::printFigure("  plain QListWidget of 500 rows", detailsPlain);
    norv::bench::printFigure("files panel, 3 x 500 sources -> first paint", panel, kDetailsTargetMs);
    norv::bench::printFigure("  plain QListWidget of 500 rows", panelPlain);
    norv::bench::printFigure("picker, first page painted", pickerPage, kPickerPageTargetMs);
    norv::bench::printFigure("picker, tick -> painted", tick, kTickTargetMs);
    norv::bench::printFigure("picker, hover -> painted", hover, kTickTargetMs);
    norv::bench::printFigure("picker, query after debounce -> painted", query, kQueryTargetMs);
    const auto ratio = [](QList<double> a, QList<double> b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a[a.size() / 2] / std::max(0.001, b[b.size() / 2]);
    };
    std::printf("details / plain list: %.2fx (target 3x), files panel / plain list: %.2fx (target 3x)\n",
                ratio(details, detailsPlain), ratio(panel, panelPlain));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
