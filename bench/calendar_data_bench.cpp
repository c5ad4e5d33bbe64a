// calendar_data_bench: the calendar's data paths on the embedded backend and a fake Google server on
// 127.0.0.1.
//  - importing 1,000 listed events into an empty calendar: stored event ids read once and one bulk insert,
//    beside a check and an insert per event;
//  - a synchronisation pass over 1,000 unchanged events beside 2,000 stored appointments (rows written must
//    be 0), with the longest time the GUI thread did not answer;
//  - one emission of the project list of 200 projects of 20 to-dos, beside the same list read with a to-do
//    query per project (as JSON rows, and on the embedded backend also as column values), on the embedded
//    backend and through the hosted transport to a fake hosted project.
//
//   calendar_data_bench [--events N] [--stored N] [--projects-only (the embedded project list alone)]
//                       [--runs N (the project list's medians are of N runs; 5)]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "app/common/env.h"
#include "app/common/local_zone_file.h"
#include "app/common/row_reader.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "bench/bench_account.h"
#include "bench/served_on_thread.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/support/fake_google_server.h"
#include "tests/support/fake_hosted_backend.h"

namespace {

using app::AppointmentModel;
using norv::bench::await;

class NoDialogs : public app::CalendarDialogs {
public:
    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime, QList<QColor>,
                                                     norv::calendar::CalendarResource,
                                                     QList<app::UserProfileModel>) override {
        co_return std::nullopt;
    }
    QCoro::Task<DetailsChoice> appointmentDetails(norv::calendar::CalendarItem, QList<app::UserProfileModel>,
                                                  std::optional<std::chrono::seconds>) override {
        co_return DetailsChoice::Closed;
    }
    QCoro::Task<std::optional<Saved>> editAppointment(norv::calendar::CalendarItem, QList<QColor>,
                                                      QList<app::UserProfileModel>,
                                                      std::optional<std::chrono::seconds>) override {
        co_return std::nullopt;
    }
};

AppointmentModel linked(const QString& owner, int i) {
    AppointmentModel m;
    m.creatorId = owner;
    m.partnerIds = {owner};
    m.title = QStringLiteral("event %1").arg(i);
    m.location = QString();
    m.detailContent = QString();
    m.color = QColor(0x21, 0x96, 0xF3);
    m.createdAt = app::localNow();
    m.startTime = QDateTime(QDate::currentDate().addDays(1 + i % 150), QTime(8 + i % 10, 0));
    m.endTime = m.startTime.addSecs(3600);
    m.googleEventId = QStringLiteral("ev%1").arg(i);
    return m;
}

QJsonObject eventOf(const AppointmentModel& m) {
    QJsonObject e;
    e.insert(QStringLiteral("id"), *m.googleEventId);
    e.insert(QStringLiteral("summary"), m.title);
    e.insert(QStringLiteral("start"),
             QJsonObject{{QStringLiteral("dateTime"),
                          m.startTime.toOffsetFromUtc(m.startTime.offsetFromUtc()).toString(Qt::ISODate)}});
    e.insert(QStringLiteral("end"),
             QJsonObject{{QStringLiteral("dateTime"),
                          m.endTime.toOffsetFromUtc(m.endTime.offsetFromUtc()).toString(Qt::ISODate)}});
    return e;
}

void clearAppointments() {
    await(norv::backend::BackendClient::instance()
              .from(QStringLiteral("appointments"))
              .remove()
              .neq(QStringLiteral("title"), QString())
              .execute());
}

// The longest gap between turns of a 5-ms watch on the GUI thread while `body` runs its event loop.
template <typename Body>
double longestStallMs(Body body) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last - qint64(5'000'000));
        last = now;
    });
    watch.start(5);
    body();
    return double(longest) / 1e6;
}

// The median of `runs` runs of `body` in wall time, and the processor time of the whole process per run
// (every thread's): on a busy machine the wall time of work spread over threads is set by the processor time.
std::pair<double, double> medianAndProcessorMs(int runs, const std::function<void()>& body) {
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const double median = norv::bench::medianMs(runs, body);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double processor =
        (double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6) / runs;
    return {median, processor};
}

// 200 projects of 20 to-dos of `owner` on the current backend: one emission of the project list beside the
// same list read as it was before, a to-do query per project after the same two project reads.
void measureProjects(const char* where, const QString& owner, int runs) {
    auto projects = norv::container().read(app::projectRepository);
    norv::backend::BackendClient client = norv::backend::BackendClient::instance();
    QStringList projectIds;
    for (int p = 0; p < 200; ++p) {
        const app::ProjectModel project =
            await(projects->createProject(QStringLiteral("project %1").arg(p), owner, {}));
        projectIds.append(project.id);
        QJsonArray todos;
        for (int t = 0; t < 20; ++t)
            todos.append(
                QJsonObject{{QStringLiteral("project_id"), project.id},
                            {QStringLiteral("content"), QStringLiteral("todo %1").arg(t)},
                            {QStringLiteral("created_at"), app::formatBackendTime(app::localNow())}});
        await(client.from(QStringLiteral("project_todos")).insert(todos).execute());
    }
    const auto [emissionMs, emissionCpuMs] = medianAndProcessorMs(runs, [&] {
        QEventLoop loop;
        auto subscription =
            projects->getProjectsStream(owner).listen([&](const QList<app::ProjectModel>& list) {
                if (list.size() == 200) loop.quit();
            });
        loop.exec();
    });
    // The own and the shared projects read, then the to-dos project after project, each list read into
    // models as it comes.
    const auto readProjects = [&] {
        const QJsonArray own = await(client.from(QStringLiteral("projects"))
                                         .select()
                                         .eq(QStringLiteral("creator_id"), owner)
                                         .execute())
                                   .toArray();
        const QJsonArray shared =
            await(client.from(QStringLiteral("projects_with_user")).select().execute()).toArray();
        QList<app::ProjectModel> list;
        for (const QJsonArray* rows : {&own, &shared})
            for (const QJsonValue& row : *rows) list.append(app::ProjectModel::fromStreamRow(row.toObject()));
        return list;
    };
    const auto [perProjectMs, perProjectCpuMs] = medianAndProcessorMs(runs, [&] {
        QList<app::ProjectModel> list = readProjects();
        for (app::ProjectModel& project : list)
            project.todos =
                app::rowsToModels<app::TodoModel>(await(client.from(QStringLiteral("project_todos"))
                                                            .select()
                                                            .eq(QStringLiteral("project_id"), project.id)
                                                            .execute())
                                                      .toArray());
        if (list.size() != 200) std::printf("unexpected project count %lld\n", qlonglong(list.size()));
    });
    // The same, each project's to-dos read as column values as the emission reads its one query, where the
    // backend gives them: what one query saves beside the reading of the rows.
    double perProjectColumnsMs = 0;
    auto* embedded = dynamic_cast<norv::backend::EmbeddedTransport*>(client.transport().get());
    if (embedded)
        perProjectColumnsMs = norv::bench::medianMs(runs, [&] {
            QList<app::ProjectModel> list = readProjects();
            for (app::ProjectModel& project : list) {
                const std::optional<norv::backend::ColumnRows> rows =
                    await(embedded->selectColumns(client.from(QStringLiteral("project_todos"))
                                                      .select()
                                                      .eq(QStringLiteral("project_id"), project.id)
                                                      .query()));
                if (!rows) std::printf("the to-dos were not read as column values\n");
                for (qsizetype i = 0; rows && i < rows->size(); ++i)
                    project.todos.append(app::TodoModel::fromColumns(*rows, i));
            }
            if (list.size() != 200) std::printf("unexpected project count %lld\n", qlonglong(list.size()));
        });
    // As the emission asks it: as column values where the backend gives them.
    const double oneQueryMs = norv::bench::medianMs(runs, [&] {
        const norv::backend::FilterBuilder query = client.from(QStringLiteral("project_todos"))
                                                       .select()
                                                       .inFilter(QStringLiteral("project_id"), projectIds);
        if (embedded)
            await(embedded->selectColumns(
                norv::backend::FilterBuilder(query).order(QStringLiteral("project_id")).query()));
        else
            await(query.execute());
    });
    std::printf(
        "project list of 200 projects of 20 to-dos (%s): one emission %8.1f ms, a to-do query per project "
        "%8.1f ms (%.1fx); the emission's one to-do query alone %8.1f ms\n",
        where, emissionMs, perProjectMs, perProjectMs / emissionMs, oneQueryMs);
    std::printf(
        "  processor time per run, all threads: one emission %8.1f ms, a to-do query per project %8.1f ms\n",
        emissionCpuMs, perProjectCpuMs);
    if (embedded)
        std::printf("  a to-do query per project read as column values %8.1f ms (%.1fx)\n",
                    perProjectColumnsMs, perProjectColumnsMs / emissionMs);
}

// The same through the hosted transport, against the fake hosted project on 127.0.0.1 serving from a
// thread of its own, as the hosted service answers from another machine.
void measureProjectsHosted(const QString& schema, int runs) {
    QTemporaryDir dir;
    QThread serverThread;
    serverThread.setObjectName(QStringLiteral("fake hosted project"));
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    std::unique_ptr<norv::test::FakeHostedBackend> hosted;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            hosted = std::make_unique<norv::test::FakeHostedBackend>(dir.filePath(QStringLiteral("hosted")),
                                                                     schema);
        },
        Qt::BlockingQueuedConnection);
    {
        // Providers made over the embedded backend go with it.
        norv::container().dispose();
        norv::backend::BackendClient::initialize(norv::backend::createBackend(
            hosted->url().toString(), schema, std::make_shared<norv::backend::MemorySessionStorage>(),
            hosted->anonKey()));
        norv::backend::BackendClient client = norv::backend::BackendClient::instance();
        await(norv::bench::detail::initialized(client.auth().initialize()));
        const QString owner = norv::bench::signUp(client, QStringLiteral("hosted"));
        measureProjects("hosted transport, fake project on 127.0.0.1", owner, runs);
    }
    QMetaObject::invokeMethod(
        &anchor, [&] { hosted.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}
}  // namespace

int main(int argc, char** argv) {
    // As the program starts; --zone-file-per-conversion leaves TZ as it was, to show what that costs.
    bool perConversion = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--zone-file-per-conversion") == 0) perConversion = true;
    if (!perConversion) app::readLocalZoneFileOnce();
    QApplication application(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("events"), QStringLiteral("Listed events."), QStringLiteral("count"),
                      QStringLiteral("1000")});
    parser.addOption({QStringLiteral("stored"), QStringLiteral("Stored appointments beside them."),
                      QStringLiteral("count"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("zone-file-per-conversion"),
                      QStringLiteral("Leave TZ unset, as before the program named its zone file.")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addOption({QStringLiteral("projects-only"), QStringLiteral("Only the project list's emission.")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs behind each median of the project list."),
                      QStringLiteral("count"), QStringLiteral("5")});
    parser.process(application);
    const int events = parser.value(QStringLiteral("events")).toInt();
    const int storedCount = parser.value(QStringLiteral("stored")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    return norv::bench::reportingFailures([&] {
        QTemporaryDir dir;
        const QString owner = norv::bench::openBenchAccount(dir.filePath(QStringLiteral("backend")),
                                                            parser.value(QStringLiteral("schema")));
        if (parser.isSet(QStringLiteral("projects-only"))) {
            measureProjects("embedded backend", owner, runs);
            return 0;
        }
        auto repo = norv::container().read(app::appointmentRepo);
        QList<AppointmentModel> listed;
        for (int i = 0; i < events; ++i) listed.append(linked(owner, i));

        // Import into an empty calendar.
        clearAppointments();
        QElapsedTimer timer;
        timer.start();
        {
            QSet<QString> ids = await(repo->googleEventIds(owner));
            QList<AppointmentModel> fresh;
            for (const AppointmentModel& m : listed)
                if (!ids.contains(*m.googleEventId)) fresh.append(m);
            await(repo->insertAppointments(fresh));
        }
        const double bulkMs = double(timer.nsecsElapsed()) / 1e6;
        clearAppointments();
        timer.restart();
        for (const AppointmentModel& m : listed)
            if (!await(repo->checkGoogleEventExists(*m.googleEventId))) await(repo->insertAppointment(m));
        const double perEventMs = double(timer.nsecsElapsed()) / 1e6;
        std::printf(
            "import %d events into an empty calendar: ids once + one bulk insert %8.1f ms, "
            "check + insert per event %8.1f ms (%.1fx)\n",
            events, bulkMs, perEventMs, perEventMs / bulkMs);

        // A pass over unchanged events beside other stored appointments.
        QList<AppointmentModel> others;
        for (int i = 0; i < storedCount; ++i) {
            AppointmentModel m = linked(owner, events + i);
            m.googleEventId.reset();
            others.append(m);
        }
        await(repo->insertAppointments(others));
        // Google answers on a thread of its own, as the remote service would: its work is not the window's.
        norv::bench::ServedOnThread<norv::test::FakeGoogleServer> served;
        served.onThread([&](norv::test::FakeGoogleServer*& server) {
            for (const AppointmentModel& m : listed) server->events.insert(*m.googleEventId, eventOf(m));
        });
        const norv::test::FakeGoogleServer& google = *served;
        await(norv::backend::BackendClient::instance()
                  .from(QStringLiteral("users"))
                  .update(QJsonObject{{QStringLiteral("has_google_calendar_enabled"), true},
                                      {QStringLiteral("google_calendar_refresh_token"), google.refreshToken}})
                  .eq(QStringLiteral("id"), owner)
                  .execute());
        qputenv("GOOGLE_CLIENT_SECRET", google.clientSecret.toUtf8());
        QFile env(dir.filePath(QStringLiteral(".env")));
        env.open(QIODevice::WriteOnly);
        env.write("GOOGLE_CLIENT_ID=" + google.clientId.toUtf8() +
                  "\nGOOGLE_OAUTH_TOKEN_URL=" + google.tokenUrl().toEncoded() +
                  "\nGOOGLE_CALENDAR_API_URL=" + google.apiBaseUrl().toEncoded() + "\n");
        env.close();
        await(norv::bench::detail::initialized(app::loadEnv(env.fileName())));
        norv::SecureStoragePlugin storage(&norv::defaultMessenger(),
                                          std::make_shared<norv::MemorySecretStore>());
        {
            // The process's first text layout loads its fonts; in the program the window has drawn text
            // before the calendar opens, so the fonts are loaded before the clock starts.
            QLabel warm(QStringLiteral("글꼴 warm-up"));
            warm.setWordWrap(true);
            warm.sizeHint();
        }
        QWidget screen;
        NoDialogs dialogs;
        app::CalendarScreenState state(&screen, dialogs);
        int writes = 0;
        auto watch = norv::backend::BackendClient::instance().transport()->subscribe(
            QStringLiteral("appointments"), [&] { ++writes; });
        double startMs = 0, passMs = 0;
        const double stall = longestStallMs([&] {
            QSignalSpy ready(&state, &app::CalendarScreenState::syncReady);
            QSignalSpy finished(&state, &app::CalendarScreenState::syncFinished);
            QElapsedTimer t;
            t.start();
            state.start();
            ready.wait(600000);
            if (finished.isEmpty()) finished.wait(600000);
            startMs = double(t.nsecsElapsed()) / 1e6;
            QCoreApplication::processEvents();
            writes = 0;
            t.restart();
            QSignalSpy again(&state, &app::CalendarScreenState::syncFinished);
            state._syncWithGoogleCalendar();
            if (again.isEmpty()) again.wait(600000);
            passMs = double(t.nsecsElapsed()) / 1e6;
            QCoreApplication::processEvents();
        });
        std::printf(
            "pass over %d unchanged events beside %d stored appointments: %8.1f ms, rows written %d "
            "(start with import %8.1f ms); longest GUI stall %6.1f ms\n",
            events, storedCount, passMs, writes, startMs, stall);

        // The project list, on the embedded backend and then through the hosted transport.
        measureProjects("embedded backend", owner, runs);
        measureProjectsHosted(parser.value(QStringLiteral("schema")), runs);
        return 0;
    });
}
