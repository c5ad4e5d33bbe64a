// Times the space views over the embedded backend: the details of a space with 500 stored sources and the
// files panel with three such spaces, each from its opening to the first paint of its rows, beside a plain
// QListWidget of the same rows; and the space picker over 1,000 visible spaces of three members each (the
// read of the list, the first painted page, then on the settled page a tick, a hover and a query once the
// debounce has passed); and the member search over 10,000 users, from a keystroke (its debounce passed at
// once) to the painted results, beside fetching every user and filtering them here. Each figure is shown
// beside its target.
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
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/side_panels.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_card_screen.h"
#include "app/features/command/views/spaces/space_member_search.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "app/space_notes_bridge.h"
#include "bench/bench_account.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::PaintCounter;
using norv::bench::signUp;
using norv::bench::spinUntil;

// Sources seeded per detailed space and rows in the plain comparison list. The waits below compare
// row counts with it, so seeding and waiting change together; the printed labels spell 500 out by
// hand.
constexpr int kSources = 500;
// Everything the viewer can see: the three private spaces of their own plus the 997 that bob owns.
constexpr int kSpaces = 1000;
// Rows per insert while seeding bob's spaces: 997 spaces go in as one batch of 500 and one of 497,
// with 1,500 and 1,491 memberships.
constexpr int kBatch = 500;
// Also the target for the files panel, although that shows three such spaces.
constexpr double kDetailsTargetMs = 200;
constexpr double kPickerPageTargetMs = 300;
// Applies to the hover as well as the tick.
constexpr double kTickTargetMs = 5;
constexpr double kQueryTargetMs = 30;
constexpr double kListTargetMs = 100;
constexpr int kBurst = 20;
constexpr int kUsers = 10000;
constexpr double kMemberSearchTargetMs = 50;
// The last user in the backend's order: the search reads every row before it finds the one match.
const QString kMemberQuery = QStringLiteral("member09999");

// Forwards every table request and counts them.
class CountingTransport : public ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;
    // Grows for the whole run and is not reset; a caller takes the difference between two readings
    // to get the requests of one step.
    int requests = 0;
    // Not a coroutine itself: the count goes up at the call, and the inner transport's task is
    // handed back as it is, so nothing is added to the awaited path.
    QCoro::Task<Response> execute(Query query) override {
        ++requests;
        return inner()->execute(std::move(query));
    }
    QCoro::Task<Response> rpc(RpcCall call) override {
        ++requests;
        return inner()->rpc(std::move(call));
    }
};

// A value that is not an array gives an empty list, so a caller can loop over the result without
// testing it first. An element that is not an object becomes an empty one.
QList<QJsonObject> objectsOf(const QJsonValue& rows) {
    QList<QJsonObject> out;
    for (const QJsonValue& row : rows.toArray()) out.append(row.toObject());
    return out;
}

// The list as it was read before: a request per membership and one per listed space for its members.
QList<app::SpaceModel> perSpaceUserSpaces(BackendClient& client, const QString& userId) {
    const QString spaces = QStringLiteral("spaces");
    const QString members = QStringLiteral("space_members");
    // The order of the three reads is part of the result: own spaces, then those reached through a
    // membership, then public ones. The comparison in run() goes position by position, so swapping
    // two reads would report a difference.
    QList<QJsonObject> rows =
        objectsOf(await(client.from(spaces).select().eq(QStringLiteral("owner_id"), userId).execute()));
    for (const QJsonObject& membership : objectsOf(await(client.from(members)
                                                             .select(QStringLiteral("space_id"))
                                                             .eq(QStringLiteral("user_id"), userId)
                                                             .execute()))) {
        // The filters keep a space from being listed twice: the viewer's own are already in rows
        // and the public ones come with the next read. A membership in a public space therefore
        // finds no row here, which the isObject() test skips.
        const QJsonValue row = await(client.from(spaces)
                                         .select()
                                         .eq(QStringLiteral("id"), membership.value("space_id").toString())
                                         .neq(QStringLiteral("owner_id"), userId)
                                         .eq(QStringLiteral("visibility"), QStringLiteral("members_only"))
                                         .maybeSingle()
                                         .execute());
        if (row.isObject()) rows.append(row.toObject());
    }
    rows.append(objectsOf(await(client.from(spaces)
                                    .select()
                                    .eq(QStringLiteral("visibility"), QStringLiteral("public"))
                                    .neq(QStringLiteral("owner_id"), userId)
                                    .execute())));
    QList<app::SpaceModel> out;
    // Taken by value because the member ids are added to it. This loop costs one request per
    // listed space, so with the seeded rows it adds 1,000 requests to the 997 made for the seeded
    // memberships.
    for (QJsonObject row : rows) {
        QJsonArray ids;
        for (const QJsonObject& member : objectsOf(await(client.from(members)
                                                             .select(QStringLiteral("user_id"))
                                                             .eq(QStringLiteral("space_id"), row.value("id"))
                                                             .execute())))
            ids.append(member.value(QStringLiteral("user_id")));
        // The ids must be in the row before fromJson() reads it, under the key the model takes its
        // members from.
        row.insert(QStringLiteral("members"), ids);
        out.append(app::SpaceModel::fromJson(row));
    }
    return out;
}

// The fields a card or a caller reads, one text per space, to compare two lists.
QStringList fingerprint(const QList<app::SpaceModel>& spaces) {
    QStringList out;
    // Nothing is sorted here, neither the spaces nor the member ids within one. Two lists
    // therefore match only if both orders agree, for instance "a,b" and "b,a" count as different.
    for (const app::SpaceModel& space : spaces)
        out.append(QStringList{space.id, space.title, space.description, space.ownerId, space.visibility,
                               space.category, space.storageId, space.members.join(u',')}
                       .join(u'|'));
    return out;
}

// Inserts one space and returns the id the backend gave it. The title doubles as the storage_id.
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

// Writes all rows of one space in a single insert. The space id starts each file_id, so the same i
// in another space gives a different id.
void addSources(BackendClient& client, const QString& space) {
    QJsonArray rows;
    for (int i = 0; i < kSources; ++i) {
        // Every fifth row is a video: i = 0, 5, 10 and so on, which makes 100 videos and 400 PDF
        // files out of 500, so the views have both kinds of row to draw.
        const bool video = i % 5 == 0;
        QJsonObject row{
            {QStringLiteral("file_id"), space + QStringLiteral("-%1").arg(i)},
            {QStringLiteral("space_id"), space},
            {QStringLiteral("file_name"), QStringLiteral("자료 %1.%2").arg(i).arg(video ? "" : "pdf")},
            {QStringLiteral("file_ext"), video ? QString() : QStringLiteral("pdf")}};
        if (video) {
            // i is a multiple of 5 here, so i % 10 is 0 or 5 and the 100 videos share two
            // addresses.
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
    // Started before the widget exists, so that construction, filling, layout and the first paint
    // are all in the figure, as they are for the views it is compared with. The window must
    // already be visible and have a layout, or the list would not be painted.
    QElapsedTimer clock;
    clock.start();
    auto* list = new QListWidget(&window);
    for (int i = 0; i < kSources; ++i) list->addItem(QStringLiteral("자료 %1.pdf\nPDF 파일").arg(i));
    window.layout()->addWidget(list);
    PaintCounter counter;
    // An item view draws its rows on its viewport, so the paint events arrive there and not at the
    // list itself. The filter goes on before show() so that the first paint is not missed.
    list->viewport()->installEventFilter(&counter);
    list->show();
    spinUntil([&] { return counter.paints > 0; });
    // Read before the clean-up, so taking the list down is not part of the figure.
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    list->viewport()->removeEventFilter(&counter);
    // Deleting the list also takes it out of the layout, which gives the next case the whole
    // window again.
    delete list;
    return ms;
}

// Seeds the backend, checks and times the list read, then the burst, the three views and the
// member search, and prints the figures at the end. Later cases rely on the seeded ids and on the
// viewer being signed in.
int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs per case."), QStringLiteral("count"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.process(arguments);
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    // Password hashing is turned down to libsodium's minimum, since more than 10,000 sign-ups
    // would otherwise spend most of their time on it. This is set before the backend is made.
    EmbeddedAuth::Options options = EmbeddedAuth::defaultOptions();
    options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    EmbeddedAuth::setDefaultOptions(options);
    // Holds the database for this run; the folder is removed when run() returns, so each start
    // seeds from nothing.
    QTemporaryDir folder;
    BackendServices services =
        createBackend(QStringLiteral("embedded:") + folder.path(), parser.value(QStringLiteral("schema")),
                      std::make_shared<MemorySessionStorage>());
    // The wrapper has to be in place before initialize() takes the services over. The shared
    // pointer stays here so that the count can still be read afterwards.
    const auto counting = std::make_shared<CountingTransport>(services.tables);
    services.tables = counting;
    BackendClient::initialize(std::move(services));
    BackendClient client = BackendClient::instance();
    await(norv::bench::detail::initialized(client.auth().initialize()));

    std::printf("seeding 3 spaces of %d sources and %d spaces of 3 members...\n", kSources, kSpaces);
    const QString bob = signUp(client, QStringLiteral("bob"));
    const QString carol = signUp(client, QStringLiteral("carol"));
    const QString viewer = signUp(client, QStringLiteral("viewer"));
    std::printf("seeding %d users...\n", kUsers);
    // The number is padded to five digits, giving member00000 to member09999. With a fixed width
    // no name is the start of another, so the full query matches exactly one user.
    for (int i = 0; i < kUsers; ++i)
        signUp(client, QStringLiteral("member%1").arg(i, 5, 10, QLatin1Char('0')));
    await(client.auth().signInWithPassword(QStringLiteral("viewer@bench.invalid"),
                                           QStringLiteral("password-1234")));
    // Ids of the three private spaces. The files panel opens all of them; the details screen opens
    // the first, and the burst renames that same one.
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
    // Stops at 997 because the three spaces above already count towards kSpaces. The std::min in
    // the inner loop cuts the last batch: the second one runs from 500 to 996.
    for (int start = 0; start < kSpaces - 3; start += kBatch) {
        QJsonArray rows;
        for (int i = start; i < std::min(kSpaces - 3, start + kBatch); ++i)
            rows.append(QJsonObject{{QStringLiteral("owner_id"), bob},
                                    {QStringLiteral("title"), QStringLiteral("공간 %1").arg(i)},
                                    {QStringLiteral("description"), QStringLiteral("설명 %1").arg(i)},
                                    {QStringLiteral("visibility"), i % 2 ? "public" : "members_only"},
                                    {QStringLiteral("category"), categories[i % categories.size()]},
                                    {QStringLiteral("storage_id"), QStringLiteral("bench_%1").arg(i)}});
        // The new ids are asked for with the insert, since the memberships below need them.
        const QJsonArray made =
            await(client.from(QStringLiteral("spaces")).insert(rows).select(QStringLiteral("id")).execute())
                .toArray();
        QJsonArray members;
        // The viewer joins the public spaces too, so a list read meets spaces that qualify in two
        // ways and must still list them once. Bob's 997 spaces split into 499 members-only and 498
        // public ones; with the viewer's three that makes 1,000.
        for (const QJsonValue& space : made)
            for (const QString& user : {bob, carol, viewer})
                members.append(QJsonObject{{QStringLiteral("space_id"), space.toObject().value("id")},
                                           {QStringLiteral("user_id"), user},
                                           {QStringLiteral("role"), QStringLiteral("member")}});
        await(client.from(QStringLiteral("space_members")).insert(members).execute());
    }
    // Everything timed below reads as the viewer, so the session has to change back from bob's.
    await(client.auth().signInWithPassword(QStringLiteral("viewer@bench.invalid"),
                                           QStringLiteral("password-1234")));
    // Drops Qt's log messages from here on, so that writing them neither costs time in a measured
    // step nor breaks up the table. Take it out when a warning from a view is needed; the
    // std::printf output is unaffected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    app::SpacesRepository repository(client);
    QList<app::SpaceModel> listed;
    int listRequests = 0;
    // Each run overwrites listed and listRequests, so what is printed and compared later comes
    // from the last run.
    const double listMs = norv::bench::medianMs(runs, [&] {
        const int before = counting->requests;
        listed = await(repository.getUserSpaces(viewer));
        listRequests = counting->requests - before;
    });
    QList<app::SpaceModel> perSpace;
    int perSpaceRequests = 0;
    // At most three runs, because this way of reading makes about two thousand requests each time.
    const double perSpaceMs = norv::bench::medianMs(std::min(runs, 3), [&] {
        const int before = counting->requests;
        perSpace = perSpaceUserSpaces(client, viewer);
        perSpaceRequests = counting->requests - before;
    });
    // A faster list counts for nothing if it differs, so contents and order are compared. A
    // mismatch is printed and shown as "NO" in the table, but the benchmark goes on.
    const bool sameList = fingerprint(listed) == fingerprint(perSpace);
    if (!sameList) {
        const QStringList a = fingerprint(listed), b = fingerprint(perSpace);
        // Looks at the common length only. If one list is merely the start of the other, nothing
        // is printed here and the two space counts in the table show it.
        for (int i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                std::printf("first difference at %d:\n  %s\n  %s\n", i, qPrintable(a[i]), qPrintable(b[i]));
                break;
            }
    }

    // A burst of changes to the spaces while the list is watched: the reads it causes, and the time from
    // the first change to the list showing the last.
    int burstReads = 0;
    double burstMs = 0;
    {
        // Drops the state that earlier work left in the container, so the watch starts with a read
        // of its own. The cases below do the same before they are timed.
        norv::container().dispose();
        QObject owner;
        QString lastTitle;
        int emissions = 0;
        norv::watch(&owner, app::spacesStreamProvider,
                    [&](const norv::AsyncValue<QList<app::SpaceModel>>& spaces) {
                        // States without a value are passed over, so emissions counts delivered
                        // lists and not the loading before them.
                        if (!spaces.hasValue()) return;
                        ++emissions;
                        for (const app::SpaceModel& space : spaces.value())
                            if (space.id == detailed.first()) lastTitle = space.title;
                    });
        // The first list has to be in before the baseline is taken, or the opening read would be
        // counted as one caused by the burst.
        spinUntil([&] { return emissions > 0; });
        const int before = emissions;
        QElapsedTimer clock;
        clock.start();
        // Changes are numbered from 0, so with 20 of them the last title ends in 19.
        const QString last = QStringLiteral("자료 공간 변경 %1").arg(kBurst - 1);
        // One change after the other, each written before the next, so that they keep coming while the
        // first read runs.
        for (int i = 0; i < kBurst; ++i)
            await(client.from(QStringLiteral("spaces"))
                      .update(
                          QJsonObject{{QStringLiteral("title"), QStringLiteral("자료 공간 변경 %1").arg(i)}})
                      .eq(QStringLiteral("id"), detailed.first())
                      .execute());
        // Waits for the title and not for a number of emissions, since several changes may be
        // covered by one read.
        spinUntil([&] { return lastTitle == last; });
        burstMs = double(clock.nsecsElapsed()) / 1e6;
        // Whatever was still to come after the last change shows up within a few reads' time.
        QElapsedTimer settle;
        // Waits five times the median list read, and at least 500 ms: a median of 140 ms gives 700
        // ms, one of 20 ms gives 500 ms.
        settle.start();
        spinUntil([&] { return settle.elapsed() > 5 * std::max(100.0, listMs); });
        burstReads = emissions - before;
    }

    // One figure per run for each case, kept separately so that medians are taken over like with
    // like.
    QList<double> details, detailsPlain, panel, panelPlain, pickerPage, tick, hover, query;
    for (int r = 0; r < runs; ++r) {
        QWidget window;
        window.setLayout(new QVBoxLayout);
        window.resize(1400, 900);
        window.show();
        // Showing the window is waited out first, so its cost does not land in the first case.
        spinUntil([&] { return window.isVisible(); });

        // The details: from the opening to the first paint of its 500 rows.
        norv::container().dispose();
        {
            QElapsedTimer clock;
            clock.start();
            auto* screen = new app::SpaceCardScreen(detailed.first(), &window);
            PaintCounter counter;
            // Attached before present(), so a paint that comes during the opening is counted.
            screen->filesView()->viewport()->installEventFilter(&counter);
            screen->present();
            // Needs both: the row count alone would stop the clock before anything is drawn.
            spinUntil([&] { return screen->files()->rowCount() == kSources && counter.paints > 0; });
            details.append(double(clock.nsecsElapsed()) / 1e6);
            screen->filesView()->viewport()->removeEventFilter(&counter);
            screen->reject();
            // Lets the events that closing posted run now, so they do not fall into the time of
            // the plain list that follows.
            QCoreApplication::processEvents();
        }
        detailsPlain.append(plainListMs(window));

        // The files panel with three such spaces, its 450 ms wait passed at once.
        norv::container().dispose();
        {
            // The fake clock drives the application's waits, while QElapsedTimer keeps measuring
            // real time. A skipped wait thus costs nothing, but the work it sets off is still
            // timed.
            norv::FakeClock fake(QDateTime::currentDateTime());
            norv::ScopedClock scoped(fake);
            QElapsedTimer clock;
            clock.start();
            auto* files = new app::SpaceFilesPanel(detailed, false, [] {});
            // Has to follow the construction of the panel, which is what starts the wait.
            fake.advance(std::chrono::milliseconds(450));
            PaintCounter counter;
            files->spacesView()->viewport()->installEventFilter(&counter);
            window.layout()->addWidget(files);
            // Each space contributes one row of its own besides its sources: 3 x 501 = 1,503 rows.
            spinUntil(
                [&] { return files->spaceRows()->rowCount() == 3 * (kSources + 1) && counter.paints > 0; });
            panel.append(double(clock.nsecsElapsed()) / 1e6);
            files->spacesView()->viewport()->removeEventFilter(&counter);
            // Deleted while the fake clock is still installed, and before the plain list needs the
            // room in the window.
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
            // Declared after the fake clock, so the picker is destroyed first and does not outlive
            // the clock it ran on.
            app::SpaceScreenDialog picker(app::makeSpaceNotesAccess(), &window);
            PaintCounter counter;
            picker.cardView()->viewport()->installEventFilter(&counter);
            picker.show();
            picker.selectTab(2);
            spinUntil([&] { return picker.cards()->rowCount() > 0 && counter.paints > 0; });
            pickerPage.append(double(clock.nsecsElapsed()) / 1e6);
            // Two different cards are used, so the hover does not fall on the card that has just
            // been ticked.
            const QString id = picker.cards()->index(0).data(app::SpaceCardModel::IdRole).toString();
            const QString other = picker.cards()->index(1).data(app::SpaceCardModel::IdRole).toString();
            // The page settles first: once loaded, the view lays its cards out again when its scroll bar
            // shows (a tenth of a second later), and that repaint is the load's, not the tick's.
            for (int settled = -1; settled != counter.paints;) {
                // Notes the count, waits 250 ms and ends once a round passes without a paint.
                // Starting from -1 guarantees at least one round, which is longer than the tenth
                // of a second the scroll bar takes.
                settled = counter.paints;
                QElapsedTimer quiet;
                quiet.start();
                spinUntil([&] { return quiet.elapsed() > 250; });
            }
            // The baseline is read right before the action, so the wait ends at the first paint
            // after it.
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
            // Taken after setText(), so a repaint made while the text is set does not count as the
            // result. The fake clock stands still until advance(), which keeps the debounce out of
            // the figure.
            before = counter.paints;
            clock.restart();
            fake.advance(std::chrono::milliseconds(app::SpaceScreenDialog::kSearchDebounceMs));
            spinUntil([&] { return counter.paints > before; });
            query.append(double(clock.nsecsElapsed()) / 1e6);
            // The counter is declared after the picker and so is destroyed before it; the filter
            // comes off while both exist.
            picker.cardView()->viewport()->removeEventFilter(&counter);
            picker.reject();
        }
    }

    // The member search: a keystroke that completes the query, its debounce passed at once, to the painted
    // results; beside reading every user and filtering them here.
    QList<double> memberSearch, memberPlain;
    for (int r = 0; r < runs; ++r) {
        QWidget window;
        window.setLayout(new QVBoxLayout);
        window.resize(1000, 700);
        norv::FakeClock fake(QDateTime::currentDateTime());
        norv::ScopedClock scoped(fake);
        auto* search = new app::SpaceMemberSearch({QString(), [viewer] { return viewer; }, false});
        window.layout()->addWidget(search);
        window.show();
        spinUntil([&] { return window.isVisible(); });
        // Everything but the last character, "member0999", which ten names share (member09990 to
        // member09999). The fake clock stands still, so the debounce for this text does not run
        // out.
        search->field()->setText(kMemberQuery.chopped(1));
        PaintCounter counter;
        search->resultList()->viewport()->installEventFilter(&counter);
        QElapsedTimer clock;
        clock.start();
        // setText() left the cursor at the end, so this appends the final 9 and completes the
        // query.
        search->field()->insert(kMemberQuery.right(1));
        fake.advance(std::chrono::milliseconds(app::SpaceMemberSearch::kDebounceMs));
        // One result tells the full query from its shortened form, which would have ten.
        spinUntil([&] { return search->results().size() == 1 && counter.paints > 0; });
        memberSearch.append(double(clock.nsecsElapsed()) / 1e6);
        search->resultList()->viewport()->removeEventFilter(&counter);

        // The same search done by hand: read every user, then filter. Nothing is painted here, so
        // the figure covers the fetch and the filter alone.
        clock.restart();
        QList<QJsonObject> matches;
        for (const QJsonObject& user :
             objectsOf(await(client.from(QStringLiteral("users"))
                                 .select(QStringLiteral("id, user_name, email, has_avatar, avatar_url"))
                                 .execute()))) {
            // The viewer is left out, as somebody who searches for others is not a result.
            if (user.value(QStringLiteral("id")).toString() == viewer) continue;
            if (user.value(QStringLiteral("user_name"))
                    .toString()
                    .contains(kMemberQuery, Qt::CaseInsensitive) ||
                user.value(QStringLiteral("email")).toString().contains(kMemberQuery, Qt::CaseInsensitive))
                matches.append(user);
            // Caps the matches at 50. With one match the cap is not reached, so the loop goes
            // through every fetched user.
            if (matches.size() == 50) break;
        }
        memberPlain.append(double(clock.nsecsElapsed()) / 1e6);
        // Anything but one match means the two ways did not search for the same thing, so their
        // times should not be compared.
        if (matches.size() != 1) std::printf("fetching all found %lld matches\n", qlonglong(matches.size()));
    }

    norv::bench::printFiguresHeading();
    std::printf("%-44s %10.1f %10s %6.0f %s (%lld spaces, %d requests)\n",
                "getUserSpaces, 1,000 visible spaces", listMs, "", kListTargetMs,
                listMs <= kListTargetMs ? "ok" : "OVER", qlonglong(listed.size()), listRequests);
    std::printf("%-44s %10.1f %10s %6s    (%lld spaces, %d requests; same list, same order: %s)\n",
                "  a request per space", perSpaceMs, "", "", qlonglong(perSpace.size()), perSpaceRequests,
                sameList ? "yes" : "NO");
    std::printf(
        "%-44s %10.1f %10s %6s    (%d reads of the list after %d changes; the one in flight and one after)\n",
        "burst of changes -> list shows the last", burstMs, "", "", burstReads, kBurst);
    norv::bench::printFigure("details, 500 sources -> first paint", details, kDetailsTargetMs);
    norv::bench::printFigure("  plain QListWidget of 500 rows", detailsPlain);
    norv::bench::printFigure("files panel, 3 x 500 sources -> first paint", panel, kDetailsTargetMs);
    norv::bench::printFigure("  plain QListWidget of 500 rows", panelPlain);
    norv::bench::printFigure("picker, first page painted", pickerPage, kPickerPageTargetMs);
    norv::bench::printFigure("picker, tick -> painted", tick, kTickTargetMs);
    norv::bench::printFigure("picker, hover -> painted", hover, kTickTargetMs);
    norv::bench::printFigure("picker, query after debounce -> painted", query, kQueryTargetMs);
    norv::bench::printFigure("member search, 10,000 users -> shown", memberSearch, kMemberSearchTargetMs);
    norv::bench::printFigure("  fetching every user and filtering", memberPlain);
    // Takes copies, so sorting leaves the callers' lists alone. With 5 runs the median is element
    // 2; with 4 it is also element 2, the upper of the middle two. The lower bound of 0.001 ms
    // avoids a division by zero. Medians of 90 and 30 ms print as 3.00x.
    const auto ratio = [](QList<double> a, QList<double> b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a[a.size() / 2] / std::max(0.001, b[b.size() / 2]);
    };
    std::printf("details / plain list: %.2fx (target 3x), files panel / plain list: %.2fx (target 3x)\n",
                ratio(details, detailsPlain), ratio(panel, panelPlain));
    // Returned whatever the figures are: a missed target or a differing list shows in the output,
    // not in the exit code.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
