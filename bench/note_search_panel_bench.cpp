// Times one keystroke of the note screen's search panel over a large account: from the changed text of
// the panel's field to the first hits shown in its tabs, to the last, and the longest the GUI thread did
// not get round to a timer meanwhile (the hits arrive in pieces). Beside it, the reference that fetches every
// readable note from the backend and filters it on each keystroke. Also the time to lower the held list
// (off the GUI thread): whole, and again after a change of some notes. Every search's hits are checked
// against the reference's, and each figure is shown beside its target.
//
//   note_search_panel_bench [--notes N] [--runs N] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_search_index.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/state/state.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::spinUntil;

constexpr double kKeystrokeTargetMs = 50;
// One frame at 60 Hz: the GUI thread never stays busy longer while the hits arrive.
constexpr double kFrameMs = 1000.0 / 60;
constexpr int kBatch = 500;
constexpr int kTextChars = 2000;

const QStringList& words() {
    static const QStringList list = {
        QStringLiteral("note"),    QStringLiteral("meeting"), QStringLiteral("plan"),
        QStringLiteral("data"),    QStringLiteral("review"),  QStringLiteral("design"),
        QStringLiteral("회의"),    QStringLiteral("정리"),    QStringLiteral("일정"),
        QStringLiteral("내용"),    QStringLiteral("server"),  QStringLiteral("client"),
        QStringLiteral("release"), QStringLiteral("budget"),  QStringLiteral("기록"),
        QStringLiteral("요약")};
    return list;
}

// About 2,000 characters in lines, some bold, a header line, and a link embed now and then.
QJsonArray noteContent(int index, QRandomGenerator& random) {
    QJsonArray ops;
    int written = 0;
    while (written < kTextChars) {
        QString line;
        while (line.size() < 80) line += words()[random.bounded(words().size())] + u' ';
        written += int(line.size());
        if (random.bounded(4) == 0)
            ops.append(QJsonObject{{"insert", line}, {"attributes", QJsonObject{{"bold", true}}}});
        else
            ops.append(QJsonObject{{"insert", line}});
        ops.append(random.bounded(8) == 0
                       ? QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"header", 2}}}}
                       : QJsonObject{{"insert", "\n"}});
    }
    if (index % 20 == 0)
        ops.append(QJsonObject{{"insert", QJsonObject{{"noteLink", R"({"id":"x","title":"linked"})"}}}});
    ops.append(QJsonObject{{"insert", "\n"}});
    return ops;
}

// Writes the notes and prints how long that took.
QCoro::Task<bool> seed(BackendClient client, QString owner, int count) {
    QElapsedTimer clock;
    clock.start();
    QRandomGenerator random(7);
    for (int from = 0; from < count; from += kBatch) {
        QJsonArray rows;
        for (int i = from; i < std::min(count, from + kBatch); ++i)
            rows.append(QJsonObject{
                {"title", QStringLiteral("노트 %1 %2").arg(i).arg(words()[i % words().size()])},
                {"content", noteContent(i, random)},
                {"creator_id", owner},
                {"is_shared", i % 2 == 0},
                {"created_at", QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i).toString(Qt::ISODate)}});
        co_await client.from(QStringLiteral("notes")).insert(rows).execute();
    }
    std::printf("seeded %d notes of about %d characters in %.0f ms\n", count, kTextChars,
                double(clock.elapsed()));
    co_return true;
}

QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// The search as it was first written: every keystroke fetches the readable notes and filters them.
QCoro::Task<QList<app::NoteModel>> fetchAndFilter(std::shared_ptr<app::NoteRepository> repository,
                                                  QString owner, QString query) {
    const QList<app::NoteModel> all = co_await repository->fetchAllAccessibleNotes(owner);
    const QString lower = query.toLower();
    QList<app::NoteModel> kept;
    for (const app::NoteModel& note : all)
        if (app::NoteSearchIndex::matches(note, lower)) kept.append(note);
    co_return kept;
}

QStringList idsOf(const QList<app::NoteModel>& notes) {
    QStringList ids;
    for (const app::NoteModel& note : notes) ids.append(note.id.value_or(QString()));
    return ids;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    norv::bench::addAccountBenchOptions(parser, QStringLiteral("Runs of each keystroke."));
    parser.process(arguments);
    const int noteCount = parser.value(QStringLiteral("notes")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir temporary;
    const QString owner =
        norv::bench::openBenchAccount(temporary.path(), parser.value(QStringLiteral("schema")));
    await(seed(BackendClient::instance(), owner, noteCount));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    norv::container().dispose();
    app::NoteScreenState state;
    await(finished(state.initializeScreen()));
    spinUntil([&] { return state.allAccessibleNotes.size() == noteCount; });
    // The first search waits for the held list's copy.
    await(state.searchNotes(QStringLiteral("warm")));

    // The panel as the screen gives it the hits.
    app::SearchNoteWidget::Actions actions{[&state](const QString& query) {
                                               state.searchQuery = query;
                                               state.searchAction(query);
                                           },
                                           [](const QString&) {}, [] {}};
    QWidget window;
    window.resize(1400, 900);
    auto* panel = new app::SearchNoteWidget(QString(), actions, {}, state.currentUserId(), &window);
    panel->place(1);
    window.show();
    quint64 shown = 0;
    double longestShowingMs = 0;
    // When the keystroke's first hits reached the panel, from when it was typed.
    QElapsedTimer typed;
    double firstShownMs = 0;
    QObject::connect(&state, &app::NoteScreenState::changed, panel, [&](app::NoteScreenState::Changes what) {
        if (!(what & app::NoteScreenState::Search)) return;
        QElapsedTimer showing;
        showing.start();
        panel->setResults(state.searchResults, state.searchResultsKept, state.searchComplete);
        longestShowingMs = std::max(longestShowingMs, double(showing.nsecsElapsed()) / 1e6);
        if (firstShownMs == 0 && typed.isValid()) firstShownMs = double(typed.nsecsElapsed()) / 1e6;
        ++shown;
    });
    spinUntil([&] { return window.isVisible(); });

    // The longest the GUI thread went without answering a timer due every millisecond: how long it was
    // busy at a stretch (or kept off the processor).
    QElapsedTimer sinceTick;
    double longestBusyMs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestBusyMs = std::max(longestBusyMs, double(sinceTick.nsecsElapsed()) / 1e6 - 1);
        sinceTick.restart();
    });
    heartbeat.start();

    // Types `text` into the field and runs the loop until all its hits are shown.
    const auto typeAndShow = [&](const QString& text) {
        const quint64 before = shown;
        panel->field()->setText(text);
        spinUntil([&] { return shown > before && state.searchComplete; });
    };
    const std::shared_ptr<app::NoteRepository> repository = norv::container().read(app::noteRepository);
    const QStringList queries = {QStringLiteral("m"),       QStringLiteral("me"),   QStringLiteral("mee"),
                                 QStringLiteral("meeting"), QStringLiteral("회의"), QStringLiteral("insert"),
                                 QStringLiteral("zqx")};
    // The same scan as the state's, timed alone.
    const std::shared_ptr<const app::NoteSearchIndex> heldIndex =
        app::NoteSearchIndex::build(state.allAccessibleNotes);
    norv::bench::printFiguresHeading();
    for (const QString& query : queries) {
        QList<double> keystroke, everyHit, busiest, reference, searching, showing;
        qsizetype hits = 0;
        for (int r = 0; r < runs; ++r) {
            // Another text first, so that each run changes the field.
            typeAndShow(QStringLiteral("#%1").arg(r));
            const quint64 before = shown;
            longestShowingMs = 0;
            longestBusyMs = 0;
            firstShownMs = 0;
            QElapsedTimer clock;
            clock.start();
            typed.start();
            sinceTick.restart();
            panel->field()->setText(query);
            spinUntil([&] { return shown > before && state.searchComplete; });
            everyHit.append(double(clock.nsecsElapsed()) / 1e6);
            keystroke.append(firstShownMs);
            typed.invalidate();
            busiest.append(longestBusyMs);
            showing.append(longestShowingMs);
            clock.restart();
            const qsizetype found = heldIndex->search(query).size();
            searching.append(double(clock.nsecsElapsed()) / 1e6);

            clock.restart();
            const QList<app::NoteModel> expected = await(fetchAndFilter(repository, owner, query));
            reference.append(double(clock.nsecsElapsed()) / 1e6);
            const qsizetype listed =
                panel->myNotesList()->model()->rowCount() + panel->sharedNotesList()->model()->rowCount();
            if (idsOf(expected) != idsOf(state.searchResults) || found != expected.size() ||
                listed != expected.size())
                throw std::runtime_error("hits differ from the reference for " + query.toStdString());
            hits = expected.size();
        }
        const QByteArray label =
            QStringLiteral("keystroke \"%1\" to first hits (%2 hits)").arg(query).arg(hits).toUtf8();
        norv::bench::printFigure(label.constData(), keystroke, kKeystrokeTargetMs);
        norv::bench::printFigure("  to every hit shown", everyHit);
        norv::bench::printFigure("  longest GUI thread stretch meanwhile", busiest, kFrameMs);
        norv::bench::printFigure("  of which showing one piece of hits", showing);
        norv::bench::printFigure("  the scan alone, on the same list", searching);
        const QByteArray referenceLabel = QStringLiteral("  fetch and filter \"%1\"").arg(query).toUtf8();
        norv::bench::printFigure(referenceLabel.constData(), reference);
    }

    // The list held, lowered whole as after its first read; then again after a change of some notes, from
    // the index before it, as after a write to the notes.
    const QList<app::NoteModel> held = state.allAccessibleNotes;
    QList<double> building;
    std::shared_ptr<const app::NoteSearchIndex> whole;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        whole = await(norv::runInBackground([held] { return app::NoteSearchIndex::build(held); }));
        building.append(double(clock.nsecsElapsed()) / 1e6);
    }
    norv::bench::printFigure("lowering the whole held list", building);
    for (const int changedNotes : {1, 100}) {
        QList<app::NoteModel> changed = held;
        for (int i = 0; i < changedNotes; ++i) {
            app::NoteModel& note = changed[qsizetype(i) * held.size() / changedNotes];
            note.title += QStringLiteral(" (edited)");
            QJsonArray edited = note.content;
            edited.append(QJsonObject{{"insert", "edited\n"}});
            note.content = edited;
        }
        QList<double> relowering;
        qsizetype lowered = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            const auto index = await(norv::runInBackground(
                [changed, whole] { return app::NoteSearchIndex::build(changed, whole); }));
            relowering.append(double(clock.nsecsElapsed()) / 1e6);
            lowered = index->lowered();
        }
        if (lowered != changedNotes) throw std::runtime_error("the change lowered other notes too");
        const QByteArray label =
            QStringLiteral("lowering the held list after %1 note(s) changed").arg(changedNotes).toUtf8();
        norv::bench::printFigure(label.constData(), relowering);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
