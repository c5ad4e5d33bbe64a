// Times one keystroke of the note screen's search panel over a large account: from the changed text of
// the panel's field to the hits shown in its tabs, searching the list the screen holds. Beside it, the
// reference that fetches every readable note from the backend and filters it on each keystroke. Also the
// time to lower the held list once, after it changed. Every search's hits are checked against the
// reference's, and each figure is shown beside its target.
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
#include <QRandomGenerator>
#include <QTemporaryDir>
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
    double lastShowingMs = 0;
    QObject::connect(&state, &app::NoteScreenState::changed, panel, [&](app::NoteScreenState::Changes what) {
        if (!(what & app::NoteScreenState::Search)) return;
        QElapsedTimer showing;
        showing.start();
        panel->setResults(state.searchResults);
        lastShowingMs = double(showing.nsecsElapsed()) / 1e6;
        ++shown;
    });
    spinUntil([&] { return window.isVisible(); });

    // Types `text` into the field and runs the loop until its hits are shown.
    const auto typeAndShow = [&](const QString& text) {
        const quint64 before = shown;
        panel->field()->setText(text);
        spinUntil([&] { return shown > before; });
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
        QList<double> keystroke, reference, searching, showing;
        qsizetype hits = 0;
        for (int r = 0; r < runs; ++r) {
            // Another text first, so that each run changes the field.
            typeAndShow(QStringLiteral("#%1").arg(r));
            QElapsedTimer clock;
            clock.start();
            typeAndShow(query);
            keystroke.append(double(clock.nsecsElapsed()) / 1e6);
            showing.append(lastShowingMs);
            clock.restart();
            const qsizetype found = heldIndex->search(query).size();
            searching.append(double(clock.nsecsElapsed()) / 1e6);

            clock.restart();
            const QList<app::NoteModel> expected = await(fetchAndFilter(repository, owner, query));
            reference.append(double(clock.nsecsElapsed()) / 1e6);
            if (idsOf(expected) != idsOf(state.searchResults) || found != expected.size())
                throw std::runtime_error("hits differ from the reference for " + query.toStdString());
            hits = expected.size();
        }
        const QByteArray label = QStringLiteral("keystroke \"%1\" (%2 hits)").arg(query).arg(hits).toUtf8();
        norv::bench::printFigure(label.constData(), keystroke, kKeystrokeTargetMs);
        const QByteArray referenceLabel = QStringLiteral("  fetch and filter \"%1\"").arg(query).toUtf8();
        norv::bench::printFigure("  the scan alone, on the same list", searching);
        norv::bench::printFigure("  of which showing the hits", showing);
        norv::bench::printFigure(referenceLabel.constData(), reference);
    }

    QList<double> building;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const QList<app::NoteModel> list = state.allAccessibleNotes;
        await(norv::runInBackground([list] { return app::NoteSearchIndex::build(list); }));
        building.append(double(clock.nsecsElapsed()) / 1e6);
    }
    norv::bench::printFigure("lowering the held list after a change", building);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
