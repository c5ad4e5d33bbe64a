// Times the note screen's sidebar tree on a large account: from the moment the loaded lists are put in
// the screen state (as the loads do) to the first painted tree, and the GUI thread's time for one note
// moved into a folder and one folder moved into another (its write awaited, then the folders reloaded as
// the screen does). The GUI thread's time counts only while the thread is awake, so the backend's worker
// is not counted. Each figure is shown beside its target.
//
//   note_tree_bench [--notes N] [--folders N] [--runs N] [--schema DIR]

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/state/state.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::AwakeClock;
using norv::bench::PaintCounter;
using norv::bench::spinUntil;

constexpr double kFirstPaintTargetMs = 300;
// In milliseconds, and shared by both move figures, although the folder move also pays for reading
// the folders again.
constexpr double kMoveTargetMs = 50;
constexpr int kBatch = 500;

// Sends the rows in order, each batch awaited before the next, and gathers the ids each reply
// gives. With a batch of 500, 1,200 rows go as 500, 500 and 200; an empty array sends nothing and
// gives an empty array. The parameters are taken by value because the coroutine still needs them
// after it suspends, when a caller's temporaries may be gone.
QCoro::Task<QJsonArray> insertRows(BackendClient client, QString table, QJsonArray rows) {
    QJsonArray ids;
    for (qsizetype from = 0; from < rows.size(); from += kBatch) {
        QJsonArray batch;
        for (qsizetype i = from; i < std::min(rows.size(), from + kBatch); ++i) batch.append(rows[i]);
        const QJsonValue inserted =
            co_await client.from(table).insert(batch).select(QStringLiteral("id")).execute();
        for (const QJsonValue& row : inserted.toArray())
            ids.append(row.toObject().value(QStringLiteral("id")));
    }
    co_return ids;
}

// A time `i` seconds after midnight on 1 January 2026, so 75 gives 2026-01-01T00:01:15. Rows of
// one kind thus get distinct, rising times in the order they are made.
QString timeAt(int i) {
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i).toString(Qt::ISODate);
}

// Folders: a tenth at the top level, the others below an earlier folder (ids made here).
QJsonArray folderRows(const QString& owner, int count, QRandomGenerator& random) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // The id is made here rather than by the backend, so that later folders and the item rows
        // can name this folder before anything is inserted.
        QJsonObject row{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {QStringLiteral("creator_id"), owner},
                        {QStringLiteral("folder_name"), QStringLiteral("Folder %1").arg(i)},
                        {QStringLiteral("created_at"), timeAt(i)}};
        // The parent is drawn from `rows`, which holds only the folders made so far, so no cycle
        // can arise and a parent is inserted no later than its children. Of 500 folders, 0 to 49
        // have no `parent_id`; folder 50 picks among those 50, and folder 51 may also pick folder
        // 50, which is how deeper levels come about.
        if (i >= count / 10)
            row.insert(QStringLiteral("parent_id"),
                       rows[random.bounded(int(rows.size()))].toObject().value("id"));
        rows.append(row);
    }
    return rows;
}

// Rows of a kind: a third at the top level, the rest in random folders.
QJsonArray itemRows(const QJsonArray& folders, int count, QRandomGenerator& random,
                    const std::function<QJsonObject(int)>& make) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonObject row = make(i);
        row.insert(QStringLiteral("created_at"), timeAt(i));
        // One draw in three leaves a JSON null, which is the top level; otherwise a second draw
        // picks the folder. The key is set either way, so the rows of a kind all have the same
        // columns.
        row.insert(QStringLiteral("folder_id"),
                   random.bounded(3) == 0
                       ? QJsonValue()
                       : folders[random.bounded(int(folders.size()))].toObject().value("id"));
        rows.append(row);
    }
    return rows;
}

// Gives only what is particular to a note; `itemRows` adds the time and the folder. The content is
// a single short insert, as the tree is measured here and not the text.
QJsonObject noteRowOf(const QString& owner, int i) {
    QJsonObject op;
    op.insert(QStringLiteral("insert"), QStringLiteral("text\n"));
    QJsonObject row;
    row.insert(QStringLiteral("creator_id"), owner);
    row.insert(QStringLiteral("title"), QStringLiteral("Note %1").arg(i));
    row.insert(QStringLiteral("content"), QJsonArray{op});
    return row;
}

QJsonObject canvasRowOf(const QString& owner, int i) {
    QJsonObject row;
    row.insert(QStringLiteral("creator_id"), owner);
    row.insert(QStringLiteral("title"), QStringLiteral("Canvas %1").arg(i));
    return row;
}

// The owner goes in `user_id` here, where the other kinds use `creator_id`.
QJsonObject pdfRowOf(const QString& owner, int i) {
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), owner);
    row.insert(QStringLiteral("file_name"), QStringLiteral("paper %1.pdf").arg(i));
    row.insert(QStringLiteral("status"), QStringLiteral("completed"));
    return row;
}

QCoro::Task<void> seed(BackendClient client, QString owner, int folderCount, int noteCount, int sideCount) {
    // One generator with a fixed seed serves every kind in turn, so equal counts give the same
    // tree shape on each start, though the folder ids differ. Building the kinds in another order,
    // or drawing once more, changes every later placement and makes figures hard to compare.
    QRandomGenerator random(7);
    const QJsonArray folders = folderRows(owner, folderCount, random);
    const QJsonArray notes = itemRows(folders, noteCount, random, [&](int i) { return noteRowOf(owner, i); });
    const QJsonArray canvases =
        itemRows(folders, sideCount, random, [&](int i) { return canvasRowOf(owner, i); });
    const QJsonArray pdfs = itemRows(folders, sideCount, random, [&](int i) { return pdfRowOf(owner, i); });
    // Folders go first, so that each `folder_id` in the later rows names a folder already stored.
    co_await insertRows(client, QStringLiteral("folders"), folders);
    co_await insertRows(client, QStringLiteral("notes"), notes);
    co_await insertRows(client, QStringLiteral("canvases"), canvases);
    co_await insertRows(client, QStringLiteral("pdf_documents"), pdfs);
}

// A task of nothing as one of a value, for await.
QCoro::Task<bool> finished(QCoro::Task<void> task) {
    // The task can only be moved, and it lives in this coroutine's frame until it is done. An
    // exception from it comes out here and passes on to whoever awaits the result.
    co_await std::move(task);
    co_return true;
}

// Seeds the account and reads its lists once, before any move. Each run then puts those same lists
// in a new state and a new tree, and takes its three measures in order: first paint, note move,
// folder move. Each measure works on the tree the one before it left.
int run(const QStringList& arguments) {
    QCommandLineParser parser;
    norv::bench::addAccountBenchOptions(parser, QStringLiteral("Runs of each measure."));
    parser.addOption({QStringLiteral("folders"), QStringLiteral("Folders."), QStringLiteral("count"),
                      QStringLiteral("500")});
    parser.process(arguments);
    const int noteCount = parser.value(QStringLiteral("notes")).toInt();
    const int folderCount = std::max(2, parser.value(QStringLiteral("folders")).toInt());
    // `toInt` gives 0 for text that is not a number, so `--runs 0` and `--runs x` both mean one
    // run.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // Removes its directory when destroyed. It is declared ahead of the client and the repository
    // so that it goes after them.
    QTemporaryDir temporary;
    const QString owner =
        norv::bench::openBenchAccount(temporary.path(), parser.value(QStringLiteral("schema")));
    BackendClient client = BackendClient::instance();
    QElapsedTimer seeding;
    seeding.start();
    // One canvas and one PDF for every 50 notes, at least one of each: 5,000 notes give 100, and
    // 20 notes give 1.
    const int sideCount = std::max(1, noteCount / 50);
    await(finished(seed(client, owner, folderCount, noteCount, sideCount)));
    std::printf("seeded %d notes, %d folders, %d canvases and %d PDFs in %.0f ms\n", noteCount, folderCount,
                sideCount, sideCount, double(seeding.elapsed()));

    app::NoteRepository repository(client);
    const QList<app::NoteModel> notes = await(repository.fetchMyNotes(owner));
    const QList<app::FolderModel> folders = await(repository.fetchMyFolders(owner));
    const QList<app::CanvasModel> canvases = await(app::CanvasRepository(client).fetchMyCanvases(owner));
    const QList<QVariantMap> pdfs = await(app::PdfVectorRepository(client, nullptr).getUserPdfs(owner));
    // The tree's console lines are paid for, not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    AwakeClock awake;
    QList<double> firstPaint, noteMove, folderMove;
    for (int r = 0; r < runs; ++r) {
        norv::container().dispose();
        // Declared before the window, so it is destroyed after it: the tree is a child of the
        // window and is built on a reference to this state.
        app::NoteScreenState state;
        await(finished(state.initializeScreen()));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tree = new app::NoteSidebarTree(state, &window);
        layout->addWidget(tree);
        window.resize(300, 900);
        window.show();
        spinUntil([&] { return window.isVisible(); });
        // Lets the events left from showing the window run before paints are counted, so that they
        // are not taken for the paint with the lists.
        QCoreApplication::processEvents();
        PaintCounter counter;
        // A scroll area's paint events go to its viewport, so a filter on the view itself would
        // not see them.
        tree->view()->viewport()->installEventFilter(&counter);

        // The lists arrive: from the state update to the tree's first paint with them.
        QElapsedTimer clock;
        clock.start();
        // Read before the update, so that a paint made during the update counts too.
        const int paintsBefore = counter.paints;
        state.update(app::NoteScreenState::Notes | app::NoteScreenState::Folders |
                         app::NoteScreenState::Canvases | app::NoteScreenState::Pdfs,
                     [&] {
                         state.notes = notes;
                         state.folders = folders;
                         state.canvases = canvases;
                         state.pdfDocuments = pdfs;
                     });
        spinUntil([&] { return counter.paints > paintsBefore; });
        firstPaint.append(double(clock.nsecsElapsed()) / 1e6);

        // Drops as the pointer makes them, onto the first top-level folder's row.
        app::NoteTreeModel& model = *tree->model();
        // Plays a drag without a real pointer: enter, then drop, both at the middle of the
        // target's row. `visualRect` is in viewport coordinates, so the events go to the viewport.
        // They hold only a plain pointer to the mime data, which stays alive until the moves are
        // over and the lambda returns.
        const auto drop = [&](const QVariantMap& data, const QModelIndex& target) {
            const std::unique_ptr<QMimeData> mime(app::NoteTreeModel::makeMimeData(data));
            const QPoint at = tree->view()->visualRect(target).center();
            QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tree->view()->viewport(), &enter);
            QDropEvent dropped(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tree->view()->viewport(), &dropped);
            spinUntil([&] { return tree->movesRunning() == 0; });
        };
        // Kept as an id, not an index, since a model index may no longer hold once the tree
        // changes; `folderIndex` looks the row up again for each drop.
        const QString target = model.index(0, 0).data(app::NoteTreeModel::IdRole).toString();
        // A top-level note (notes come after the folders).
        QModelIndex note;
        for (int row = 0; row < model.rowCount() && !note.isValid(); ++row)
            if (model.kind(model.index(row, 0)) == app::NoteTreeModel::Kind::Note) note = model.index(row, 0);

        // Read before the drop, because `note` may not point at the same row afterwards.
        const QString noteId = note.data(app::NoteTreeModel::IdRole).toString();
        awake.start();
        drop(model.dragData(note), model.folderIndex(target));
        // Brings the events the move left behind, such as repaints, into the figure before the
        // clock stops.
        QCoreApplication::processEvents();
        noteMove.append(awake.stopMs());
        // `value` gives a default note when the index is out of range, so a note missing from the
        // state is reported as not moved. The message goes through `printf`, which the silenced Qt
        // message handler does not touch.
        if (state.notes.value(state.noteIndexOf(noteId)).folder != target)
            std::printf("the note did not move\n");

        // The last top-level folder into the first; the screen then reloads the folders.
        QModelIndex folder;
        // Goes up from the bottom past the rows that are not folders and stops before row 0, the
        // target, since a folder cannot go into itself. With folders in rows 0 to 49, it picks row
        // 49.
        for (int row = model.rowCount() - 1; row > 0 && !folder.isValid(); --row)
            if (model.kind(model.index(row, 0)) == app::NoteTreeModel::Kind::Folder)
                folder = model.index(row, 0);
        const QString folderId = folder.data(app::NoteTreeModel::IdRole).toString();
        awake.start();
        drop(model.dragData(folder), model.folderIndex(target));
        const QList<app::FolderModel> reloaded = await(repository.fetchMyFolders(owner));
        state.update(app::NoteScreenState::Folders, [&] { state.folders = reloaded; });
        QCoreApplication::processEvents();
        folderMove.append(awake.stopMs());
        // Checked after the reload, so the parent seen here comes from the stored folders and not
        // just from the tree's own change. Any valid parent passes, as the folder started at the
        // top level.
        if (!model.parent(model.folderIndex(folderId)).isValid()) std::printf("the folder did not move\n");
        tree->view()->viewport()->removeEventFilter(&counter);
    }

    norv::bench::printFiguresHeading();
    // This figure is elapsed time, waits included, while the two moves count only the thread's
    // awake time, so the figures should not be added or compared directly.
    norv::bench::printFigure("lists set -> first painted tree", firstPaint, kFirstPaintTargetMs);
    norv::bench::printFigure("note move, GUI thread", noteMove, kMoveTargetMs);
    norv::bench::printFigure("folder move + folder reload, GUI thread", folderMove, kMoveTargetMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
