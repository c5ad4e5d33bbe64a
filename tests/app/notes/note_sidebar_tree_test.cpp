#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <tuple>

#include "app/common/row_reader.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_moves.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "platform/backend/backend_factory.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using Kind = NoteTreeModel::Kind;

// The tree as text: one line per row, two blanks per level, the kind's letter and the title.
QStringList dumpTree(const NoteTreeModel& model, const QModelIndex& parent = {}, int depth = 0) {
    static const char* letters = "FNCPE";
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        lines.append(QString(depth * 2, QLatin1Char(' ')) + QLatin1Char(letters[int(model.kind(index))]) +
                     QLatin1Char(':') + index.data().toString());
        lines.append(dumpTree(model, index, depth + 1));
    }
    return lines;
}

// A row of a list with its id, title (a folder's name) and folder (a folder's parent).
template <class Row>
Row listRow(QString Row::*title, std::optional<QString> Row::*folder, const QString& id, const QString& text,
            std::optional<QString> in) {
    Row row;
    row.id = id;
    row.*title = text;
    row.*folder = std::move(in);
    return row;
}

FolderModel folderRow(const QString& id, const QString& name, std::optional<QString> parent = std::nullopt) {
    return listRow(&FolderModel::name, &FolderModel::parent, id, name, std::move(parent));
}
NoteModel noteRow(const QString& id, const QString& title, std::optional<QString> folder = std::nullopt) {
    return listRow(&NoteModel::title, &NoteModel::folder, id, title, std::move(folder));
}
CanvasModel canvasRow(const QString& id, const QString& title, std::optional<QString> folder = std::nullopt) {
    return listRow(&CanvasModel::title, &CanvasModel::folderId, id, title, std::move(folder));
}

QVariantMap pdfRow(const QString& id, const QString& fileName, std::optional<QString> folder = std::nullopt,
                   const QString& status = QStringLiteral("completed")) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("file_name"), fileName},
            {QStringLiteral("folder_id"), folder ? QVariant(*folder) : QVariant()},
            {QStringLiteral("status"), status}};
}

struct Message {
    QString text;
    bool error = false;
};

const NoteScreenState::Changes kAllLists = NoteScreenState::Notes | NoteScreenState::Folders |
                                           NoteScreenState::Canvases | NoteScreenState::Pdfs |
                                           NoteScreenState::Selection;

// The tree of the signed-in user's lists in a window, over the embedded backend, with a second user whose
// rows must never show; writes of `notes` pass through a transport that can refuse them.
class NoteSidebarTreeTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        auto services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("tree-backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        tables = std::make_shared<RefusingTransport>(services.tables, QStringLiteral("notes"),
                                                     norv::backend::Operation::Update);
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        repo = std::make_shared<NoteRepository>(backend());
        addNote(QStringLiteral("T"), std::nullopt, bob);
        ann = addUser(kEmail, QStringLiteral("ann"));  // signed in
    }

    void TearDown() override {
        window.reset();
        state.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }

    QString addFolder(const QString& name, std::optional<QString> parent = std::nullopt) {
        FolderModel folder;
        folder.creator = ann;
        folder.name = name;
        folder.parent = std::move(parent);
        folder.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0).addSecs(60 * counter++));
        return wait(repo->insertFolder(folder)).value_or(QString());
    }

    QString addNote(const QString& title, std::optional<QString> folder = std::nullopt,
                    QString creator = {}) {
        NoteModel note;
        note.title = title;
        note.content = QJsonArray{QJsonObject{{QStringLiteral("insert"), title + QStringLiteral("\n")}}};
        note.creator = creator.isEmpty() ? ann : creator;
        note.folder = std::move(folder);
        note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return wait(repo->insertNote(note)).value_or(QString());
    }

    QString addRow(const QString& table, QJsonObject row) {
        return wait(backend().from(table).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    QString addCanvas(const QString& title, std::optional<QString> folder = std::nullopt) {
        return addRow(QStringLiteral("canvases"), {{QStringLiteral("title"), title},
                                                   {QStringLiteral("creator_id"), ann},
                                                   {QStringLiteral("folder_id"), orNull(folder)}});
    }

    QString addPdf(const QString& fileName, std::optional<QString> folder = std::nullopt) {
        return addRow(QStringLiteral("pdf_documents"),
                      {{QStringLiteral("file_name"), fileName},
                       {QStringLiteral("user_id"), ann},
                       {QStringLiteral("status"), QStringLiteral("completed")},
                       {QStringLiteral("folder_id"), orNull(folder)}});
    }

    // The screen state with the lists as the backend holds them, and the tree shown in a window.
    void open() {
        state = std::make_unique<NoteScreenState>();
        wait(state->initializeScreen());
        state->setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
        reloadLists();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        tree = new NoteSidebarTree(*state, window.get());
        layout->addWidget(tree);
        QObject::connect(tree, &NoteSidebarTree::moveFinished, [this] { ++movesFinished; });
        window->resize(300, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // What the loads put in the state, read here, so the tree sees the stored rows.
    void reloadLists() {
        const QList<NoteModel> notes = wait(repo->fetchMyNotes(ann));
        const QList<FolderModel> folders = wait(repo->fetchMyFolders(ann));
        const QList<CanvasModel> canvases = wait(CanvasRepository(backend()).fetchMyCanvases(ann));
        const QList<QVariantMap> pdfs =
            wait(norv::container().read(pdfVectorRepositoryProvider)->getUserPdfs(ann));
        state->update(kAllLists, [&] {
            state->notes = notes;
            state->folders = folders;
            state->canvases = canvases;
            state->pdfDocuments = pdfs;
        });
    }

    NoteTreeModel& model() const { return *tree->model(); }
    NoteTreeView& view() const { return *tree->view(); }

    void expand(const QString& folderId) { view().setExpanded(model().folderIndex(folderId), true); }

    // Drags `data` over the viewport to `pos` and drops it there, as a pointer would, and waits for the move.
    void dropAt(QPoint pos, const QVariantMap& data) {
        const std::unique_ptr<QMimeData> mime(NoteTreeModel::makeMimeData(data));
        QDragEnterEvent enter(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view().viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view().viewport(), &move);
        const int before = movesFinished;
        QDropEvent drop(QPointF(pos), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view().viewport(), &drop);
        ASSERT_TRUE(waitUntil([&] { return movesFinished > before; }));
    }
    QPoint rowCentre(const QModelIndex& index) const { return view().visualRect(index).center(); }
    QPoint emptySpace() const { return {20, view().viewport()->height() - 5}; }

    void dropOn(const QModelIndex& target, const QVariantMap& data) {
        dropAt(target.isValid() ? rowCentre(target) : emptySpace(), data);
    }
    QVariantMap dragOf(Kind kind, const QString& id) const {
        return model().dragData(model().itemIndex(kind, id));
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const Message& message : messages) texts.append(message.text);
        return texts;
    }

    std::shared_ptr<RefusingTransport> tables;
    std::shared_ptr<NoteRepository> repo;
    QString ann;
    QString bob;
    int counter = 0;
    std::unique_ptr<NoteScreenState> state;
    std::unique_ptr<QWidget> window;
    NoteSidebarTree* tree = nullptr;
    QList<Message> messages;
    int movesFinished = 0;
};

// --- Building the tree ---

struct TreeCase {
    const char* name;
    QList<FolderModel> folders;
    QList<NoteModel> notes;
    QList<CanvasModel> canvases;
    QList<QVariantMap> pdfs;
    QStringList expected;
};

TEST_F(NoteSidebarTreeTest, BuildsTheTreeFromTheLists) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const QString gone = QStringLiteral("gone");
    const QList<TreeCase> cases{
        {"nesting and the order of kinds",
         {folderRow(a, "A"), folderRow(b, "B", a), folderRow(c, "C", b)},
         {noteRow("n1", "root note"), noteRow("n2", "in B", b), noteRow("n3", "in A", a)},
         {canvasRow("c1", "sketch", a), canvasRow("c2", "root sketch")},
         {pdfRow("p1", "deep.pdf", c), pdfRow("p2", "top.pdf")},
         {"F:A", "  F:B", "    F:C", "      P:deep.pdf", "    N:in B", "  N:in A", "  C:sketch",
          "N:root note", "C:root sketch", "P:top.pdf"}},
        {"items of a missing folder stand at the top level, in list order",
         {folderRow(a, "A"), folderRow(b, "orphan folder", gone)},
         {noteRow("n1", "first"), noteRow("n2", "lost note", gone), noteRow("n3", "last")},
         {canvasRow("c1", "lost sketch", gone)},
         {pdfRow("p1", "lost.pdf", gone)},
         {"F:A", "  E:폴더가 비어 있습니다", "F:orphan folder", "  E:폴더가 비어 있습니다", "N:first",
          "N:lost note", "N:last", "C:lost sketch", "P:lost.pdf"}},
        {"parent links in a loop",
         {folderRow(a, "A", b), folderRow(b, "B", a), folderRow(c, "C", c)},
         {noteRow("n1", "in B", b)},
         {},
         {},
         {"F:A", "  F:B", "    N:in B", "F:C", "  E:폴더가 비어 있습니다"}},
        {"a folder holding only PDFs shows no empty text",
         {folderRow(a, "A"), folderRow(b, "B")},
         {},
         {},
         {pdfRow("p1", "one.pdf", a), pdfRow("p2", "two.pdf", a)},
         {"F:A", "  P:one.pdf", "  P:two.pdf", "F:B", "  E:폴더가 비어 있습니다"}},
        {"nothing at all", {}, {}, {}, {}, {}},
    };
    open();
    for (const TreeCase& treeCase : cases) {
        SCOPED_TRACE(treeCase.name);
        state->update(kAllLists, [&] {
            state->folders = treeCase.folders;
            state->notes = treeCase.notes;
            state->canvases = treeCase.canvases;
            state->pdfDocuments = treeCase.pdfs;
        });
        EXPECT_EQ(dumpTree(model()), treeCase.expected);
    }
}

TEST_F(NoteSidebarTreeTest, FoldersStartCollapsedAndKeepTheirStateWhileTheyStay) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString play = addFolder(QStringLiteral("Play"));
    addNote(QStringLiteral("plan"), work);
    open();
    EXPECT_FALSE(view().isExpanded(model().folderIndex(work)));

    // A tap on the row opens it; a change of the notes keeps it open.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                      rowCentre(model().folderIndex(work)) - QPoint(60, 0));
    EXPECT_TRUE(view().isExpanded(model().folderIndex(work)));
    expand(play);
    state->update(NoteScreenState::Notes, [&] { state->notes.append(noteRow("x", "new")); });
    EXPECT_TRUE(view().isExpanded(model().folderIndex(work)));
    EXPECT_TRUE(view().isExpanded(model().folderIndex(play)));

    // A folder that leaves the tree forgets it; back again, it is collapsed.
    const QList<FolderModel> all = state->folders;
    state->update(NoteScreenState::Folders, [&] { state->folders = {all[0]}; });
    EXPECT_FALSE(view().expandedFolders().contains(play));
    state->update(NoteScreenState::Folders, [&] { state->folders = all; });
    EXPECT_FALSE(view().isExpanded(model().folderIndex(play)));
    EXPECT_TRUE(view().isExpanded(model().folderIndex(work)));
}

TEST_F(NoteSidebarTreeTest, PdfEntriesAreBuiltAnewOnlyWhenTheirKeyChanges) {
    open();
    norv::test::ConsoleCapture console;
    const QString a = QStringLiteral("a");
    struct Step {
        const char* name;
        NoteScreenState::Changes what;
        std::function<void()> change;
        QStringList lines;
    };
    const QList<Step> steps{
        {"PDF rows arrive",
         NoteScreenState::Folders | NoteScreenState::Pdfs | NoteScreenState::Canvases,
         [&] {
             state->folders = {folderRow(a, "A")};
             state->canvases = {canvasRow("c1", "sketch", a)};
             state->pdfDocuments = {pdfRow("p1", "in.pdf", a), pdfRow("p2", "top.pdf")};
         },
         {"🔍 폴더 a 내 PDF 개수: 1", "🔍 폴더 내 PDF 렌더링: in.pdf", "🔍 루트 레벨 PDF 개수: 1",
          "🔍 PDF 렌더링: top.pdf, folder_id: null"}},
        {"notes change: the entries are reused",
         NoteScreenState::Notes,
         [&] { state->notes = {noteRow("n", "note")}; },
         {}},
        {"the shown PDF changes: both keys change",
         NoteScreenState::Selection,
         [&] { state->selectedPdfId = QStringLiteral("p2"); },
         {"🔍 폴더 a 내 PDF 개수: 1", "🔍 폴더 내 PDF 렌더링: in.pdf", "🔍 루트 레벨 PDF 개수: 1",
          "🔍 PDF 렌더링: top.pdf, folder_id: null"}},
        {"the open canvas changes: only a repaint",
         NoteScreenState::Selection,
         [&] { state->selectedCanvasIndex = 0; },
         {}},
        {"the open note changes: only a repaint",
         NoteScreenState::Selection,
         [&] { state->selectedNoteIndex = 0; },
         {}},
    };
    QModelIndexList repainted;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { repainted.append(from); });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        console.clear();
        state->update(step.what, step.change);
        EXPECT_EQ(console.startingWith(QStringLiteral("🔍")), step.lines);
    }
    // The open canvas, inside a folder, and the open note are marked and repainted.
    const QModelIndex sketch = model().itemIndex(Kind::Canvas, QStringLiteral("c1"));
    const QModelIndex note = model().itemIndex(Kind::Note, QStringLiteral("n"));
    EXPECT_TRUE(sketch.data(NoteTreeModel::SelectedRole).toBool());
    EXPECT_TRUE(note.data(NoteTreeModel::SelectedRole).toBool());
    EXPECT_EQ(repainted, (QModelIndexList{sketch, note}));
    EXPECT_TRUE(
        model().itemIndex(Kind::Pdf, QStringLiteral("p2")).data(NoteTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(
        model().itemIndex(Kind::Pdf, QStringLiteral("p1")).data(NoteTreeModel::SelectedRole).toBool());
}

// --- Drag data ---

TEST_F(NoteSidebarTreeTest, EntriesCarryTheirKindsDataAndAChip) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString noteId = addNote(QStringLiteral("plan"), work);
    const QString canvasId = addCanvas(QStringLiteral("sketch"));
    const QString pdfId = addPdf(QStringLiteral("paper.pdf"), work);
    open();
    const QVariant none;
    const QList<std::pair<QModelIndex, QVariantMap>> cases{
        {model().folderIndex(work), {{"type", "folder"}, {"id", work}, {"index", qint64(0)}}},
        {model().itemIndex(Kind::Note, noteId),
         {{"type", "note"}, {"index", qint64(0)}, {"id", noteId}, {"folderId", work}}},
        {model().itemIndex(Kind::Canvas, canvasId),
         {{"type", "canvas"}, {"index", qint64(0)}, {"id", canvasId}, {"folderId", none}}},
        {model().itemIndex(Kind::Pdf, pdfId), {{"type", "pdf"}, {"id", pdfId}, {"folderId", work}}},
    };
    for (const auto& [index, expected] : cases) {
        SCOPED_TRACE(expected.value("type").toString().toStdString());
        const QVariantMap data = model().dragData(index);
        EXPECT_EQ(data, expected);
        const std::unique_ptr<QMimeData> mime(NoteTreeModel::makeMimeData(data));
        EXPECT_EQ(NoteTreeModel::readMimeData(mime.get()), std::optional(data));
        // Icon, a gap of 8 and the name, with a margin of 8 on each side.
        const QPixmap chip = view().dragChip(index);
        EXPECT_EQ(chip.deviceIndependentSize().width(),
                  8 + 18 + 8 + QFontMetrics(view().font()).horizontalAdvance(index.data().toString()) + 8);
    }
}

// --- Moves ---

TEST_F(NoteSidebarTreeTest, MovesTakeTheNextFreeTitleAndSayIt) {
    const QString work = addFolder(QStringLiteral("Work"));
    addNote(QStringLiteral("T"), work);
    const QString first = addNote(QStringLiteral("T"));
    const QString second = addNote(QStringLiteral("T"));
    const QString kept = addNote(QStringLiteral("kept"), work);
    addCanvas(QStringLiteral("S"), work);
    const QString sketch = addCanvas(QStringLiteral("S"));
    const QString homeSketch = addCanvas(QStringLiteral("home"), work);
    addPdf(QStringLiteral("a.pdf"), work);
    const QString paper = addPdf(QStringLiteral("a.pdf"));
    open();

    struct MoveCase {
        const char* name;
        Kind kind;
        QString id;
        std::optional<QString> target;  // none: the top level
        QString table;
        QString titleColumn;
        QString stored;
        QStringList shown;
    };
    const auto renamed = [](const QString& from, const QString& to) {
        return NoteTreeMoves::renameMessage(from, to);
    };
    const QList<MoveCase> cases{
        {"a note into a folder holding its title",
         Kind::Note,
         first,
         work,
         "notes",
         "title",
         "T 1",
         {renamed("T", "T 1")}},
        {"a second one takes the next suffix",
         Kind::Note,
         second,
         work,
         "notes",
         "title",
         "T 2",
         {renamed("T", "T 2")}},
        {"a note to a free top level keeps its title",
         Kind::Note,
         kept,
         std::nullopt,
         "notes",
         "title",
         "kept",
         {}},
        {"a canvas into a folder holding its title",
         Kind::Canvas,
         sketch,
         work,
         "canvases",
         "title",
         "S 1",
         {renamed("S", "S 1")}},
        {"a canvas from a folder to the top level",
         Kind::Canvas,
         homeSketch,
         std::nullopt,
         "canvases",
         "title",
         "home",
         {}},
        {"a PDF's suffix follows the extension",
         Kind::Pdf,
         paper,
         work,
         "pdf_documents",
         "file_name",
         "a.pdf 1",
         {"PDF가 폴더로 이동되었습니다.", renamed("a.pdf", "a.pdf 1")}},
    };
    for (const MoveCase& move : cases) {
        SCOPED_TRACE(move.name);
        messages.clear();
        dropOn(move.target ? model().folderIndex(*move.target) : QModelIndex(), dragOf(move.kind, move.id));
        const QJsonObject row = storedRow(move.table, move.id);
        EXPECT_EQ(row.value(move.titleColumn).toString(), move.stored);
        EXPECT_EQ(row.value("folder_id").toString(), move.target.value_or(QString()));
        EXPECT_EQ(messageTexts(), move.shown);
        // A canvas dropped on the top level is shown as the screen's reload of the canvases finds it.
        if (move.kind == Kind::Canvas && !move.target) reloadLists();
        const QModelIndex shown = model().itemIndex(move.kind, move.id);
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(shown.data().toString(), move.stored);
        EXPECT_EQ(model().parent(shown).data(NoteTreeModel::IdRole).toString(),
                  move.target.value_or(QString()));
    }
    // Bob's note of the same title at the top level never counted.
    EXPECT_EQ(storedRow("notes", kept).value("title").toString(), "kept");
}

TEST_F(NoteSidebarTreeTest, RefusedDropsChangeNothing) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString sub = addFolder(QStringLiteral("Sub"), work);
    addCanvas(QStringLiteral("S"));
    open();
    expand(work);
    struct Refusal {
        const char* name;
        QModelIndex target;
        QVariantMap data;
    };
    const QList<Refusal> cases{
        {"a folder onto its own row", model().folderIndex(work), dragOf(Kind::Folder, work)},
        {"a folder onto its subfolder", model().folderIndex(sub), dragOf(Kind::Folder, work)},
        {"a canvas index past the list",
         model().folderIndex(work),
         {{"type", "canvas"}, {"index", qint64(5)}, {"id", QVariant()}}},
        {"a canvas index below zero", QModelIndex(), {{"type", "canvas"}, {"index", qint64(-1)}}},
        {"an unknown PDF", model().folderIndex(work), {{"type", "pdf"}, {"id", "no-such-pdf"}}},
        {"an unknown note id",
         model().folderIndex(work),
         {{"type", "note"}, {"index", qint64(0)}, {"id", "gone"}}},
        {"an unknown kind", QModelIndex(), {{"type", "picture"}, {"id", work}}},
    };
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const QStringList before = dumpTree(model());
        dropOn(refusal.target, refusal.data);
        settleBackend();
        EXPECT_EQ(dumpTree(model()), before);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(storedRow("folders", work).value("parent_id"), QJsonValue());
        EXPECT_EQ(storedRow("folders", sub).value("parent_id").toString(), work);
    }
}

TEST_F(NoteSidebarTreeTest, AncestorTestEndsOnLoopsAndRefusesCycles) {
    open();
    state->update(NoteScreenState::Folders, [&] {
        state->folders = {folderRow("a", "A", "b"), folderRow("b", "B", "a"), folderRow("c", "C"),
                          folderRow("d", "D", "c")};
    });
    struct AncestorCase {
        QString folder;
        std::optional<QString> parent;
        bool expected;
    };
    const QList<AncestorCase> cases{
        {"c", "c", true},           {"c", "d", true}, {"d", "c", false},
        {"c", std::nullopt, false}, {"a", "b", true}, {"x", "a", false},  // the loop ends the walk
        {"c", "missing", false},
    };
    for (const AncestorCase& test : cases) {
        SCOPED_TRACE((test.folder + "<-" + test.parent.value_or("none")).toStdString());
        EXPECT_EQ(NoteTreeMoves::isFolderAncestor(*state, test.folder, test.parent), test.expected);
    }
}

TEST_F(NoteSidebarTreeTest, AFolderMovesIntoAnotherAndBackToTheTop) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString play = addFolder(QStringLiteral("Play"));
    open();
    dropOn(model().folderIndex(work), dragOf(Kind::Folder, play));
    EXPECT_EQ(storedRow("folders", play).value("parent_id").toString(), work);
    dropOn(QModelIndex(), dragOf(Kind::Folder, play));
    EXPECT_EQ(storedRow("folders", play).value("parent_id"), QJsonValue());
    EXPECT_TRUE(messages.isEmpty());
}

// Signals of the model's structure, counted by name while this lives.
struct ModelSignals {
    QObject context;
    QHash<QString, int> counts;
    explicit ModelSignals(const NoteTreeModel& model) {
        const auto counting = [this](const char* name) {
            return [this, name] { ++counts[QString::fromLatin1(name)]; };
        };
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, counting("resets"));
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context, counting("moves"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, counting("inserts"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, counting("removes"));
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context, counting("repaints"));
    }
    int operator[](const char* name) const { return counts.value(QString::fromLatin1(name)); }
};

TEST_F(NoteSidebarTreeTest, FolderEditsMoveOrRepaintOnlyTheirRows) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    open();
    state->update(kAllLists, [&] {
        state->folders = {folderRow(a, "A"), folderRow(b, "B"), folderRow(c, "C", a)};
        state->notes = {noteRow("n1", "in C", c), noteRow("n2", "top")};
        state->canvases = {};
        state->pdfDocuments = {pdfRow("p1", "in A.pdf", a)};
    });
    expand(a);
    expand(c);
    const QPersistentModelIndex inC = model().itemIndex(Kind::Note, QStringLiteral("n1"));
    struct Step {
        const char* name;
        std::function<void(QList<FolderModel>&)> edit;
        QStringList expected;
        int moves, inserts, removes, repaints;
    };
    const QList<Step> steps{
        {"C into B: B loses its empty text",
         [&](QList<FolderModel>& folders) { folders[2].parent = b; },
         {"F:A", "  P:in A.pdf", "F:B", "  F:C", "    N:in C", "N:top"},
         1,
         0,
         1,
         0},
        {"the same folders read again: nothing changes",
         [](QList<FolderModel>&) {},
         {"F:A", "  P:in A.pdf", "F:B", "  F:C", "    N:in C", "N:top"},
         0,
         0,
         0,
         0},
        {"C to the top level: B shows the empty text again",
         [&](QList<FolderModel>& folders) { folders[2].parent.reset(); },
         {"F:A", "  P:in A.pdf", "F:B", "  E:폴더가 비어 있습니다", "F:C", "  N:in C", "N:top"},
         1,
         1,
         0,
         0},
        {"B into C, renamed",
         [&](QList<FolderModel>& folders) {
             folders[1].parent = c;
             folders[1].name = QStringLiteral("B2");
         },
         {"F:A", "  P:in A.pdf", "F:C", "  F:B2", "    E:폴더가 비어 있습니다", "  N:in C", "N:top"},
         1,
         0,
         0,
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QList<FolderModel> folders = state->folders;
        step.edit(folders);
        ModelSignals seen(model());
        state->update(NoteScreenState::Folders, [&] { state->folders = folders; });
        EXPECT_EQ(dumpTree(model()), step.expected);
        // The same tree as one built from the lists.
        EXPECT_EQ(dumpTree(NoteTreeModel(*state)), step.expected);
        EXPECT_EQ(seen["resets"], 0);
        EXPECT_EQ(seen["moves"], step.moves);
        EXPECT_EQ(seen["inserts"], step.inserts);
        EXPECT_EQ(seen["removes"], step.removes);
        EXPECT_EQ(seen["repaints"], step.repaints);
        // Rows keep their identity and the folders their expansion.
        EXPECT_EQ(QModelIndex(inC), model().itemIndex(Kind::Note, QStringLiteral("n1")));
        EXPECT_TRUE(view().isExpanded(model().folderIndex(c)));
    }

    // A move that closes a loop of parent links is built anew.
    QList<FolderModel> looped = state->folders;
    looped[2].parent = b;
    ModelSignals seen(model());
    state->update(NoteScreenState::Folders, [&] { state->folders = looped; });
    EXPECT_EQ(seen["resets"], 1);
    EXPECT_EQ(dumpTree(model()), dumpTree(NoteTreeModel(*state)));
}

TEST_F(NoteSidebarTreeTest, DropsGoToTheInnermostFolderThatAccepts) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString sub = addFolder(QStringLiteral("Sub"), work);
    const QString inSub = addNote(QStringLiteral("inside"), sub);
    const QString inWork = addNote(QStringLiteral("beside"), work);
    const QString moved = addNote(QStringLiteral("moved"));
    open();
    expand(work);
    expand(sub);
    norv::test::ConsoleCapture console;
    const QString asked = QStringLiteral("🤔 드롭 가능 여부 확인: note");
    struct DropCase {
        const char* name;
        QString over;     // note or folder id; empty: free space
        QString landsIn;  // empty: the top level
        int asked;
    };
    const QList<DropCase> cases{
        {"over the subfolder's row", sub, sub, 1},
        {"over a note inside the subfolder", inSub, sub, 1},
        {"over a note inside the outer folder", inWork, work, 1},
        {"over the outer folder's row", work, work, 1},
        {"over free space", QString(), QString(), 0},
    };
    for (const DropCase& drop : cases) {
        SCOPED_TRACE(drop.name);
        console.clear();
        QModelIndex over = model().folderIndex(drop.over);
        if (!over.isValid()) over = model().itemIndex(Kind::Note, drop.over);
        dropOn(over, dragOf(Kind::Note, moved));
        EXPECT_EQ(storedRow("notes", moved).value("folder_id").toString(), drop.landsIn);
        EXPECT_EQ(console.count(asked), drop.asked);
    }
    // Data no folder takes is offered to each folder, innermost first, and lands on the top level.
    console.clear();
    dropOn(model().itemIndex(Kind::Note, inSub), {{"type", "picture"}});
    EXPECT_EQ(console.count(QStringLiteral("🤔 드롭 가능 여부 확인: picture")), 2);
}

TEST_F(NoteSidebarTreeTest, PdfMovesWriteTheirConsoleLines) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString paper = addPdf(QStringLiteral("p.pdf"));
    open();
    norv::test::ConsoleCapture console;
    dropOn(model().folderIndex(work), dragOf(Kind::Pdf, paper));
    dropOn(QModelIndex(), dragOf(Kind::Pdf, paper));
    const QStringList moves = console.startingWith(QStringLiteral("📥"));
    EXPECT_EQ(moves,
              QStringList(
                  {"📥 UI 업데이트 완료: PDF " + paper + "의 folder_id를 " + work + "로 변경, 이름: p.pdf",
                   "📥 서버 업데이트 완료", "📥 UI 업데이트 완료: PDF " + paper + "를 루트로 이동, 이름: p.pdf",
                   "📥 서버 업데이트 완료 (루트)"}));
    EXPECT_EQ(messageTexts(), QStringList({"PDF가 폴더로 이동되었습니다.", "PDF가 루트로 이동되었습니다."}));
    EXPECT_EQ(storedRow("pdf_documents", paper).value("folder_id"), QJsonValue());
}

// --- Failures ---

TEST_F(NoteSidebarTreeTest, AFailedNoteMoveIsShownAndTheNoteStaysWhereItIs) {
    const QString work = addFolder(QStringLiteral("Work"));
    addNote(QStringLiteral("T"), work);
    const QString refused = addNote(QStringLiteral("T"));
    const QString deleted = addNote(QStringLiteral("gone soon"));
    open();
    struct Failure {
        const char* name;
        QString noteId;
        std::function<void()> arrange;
        QString error;
    };
    const QList<Failure> cases{
        {"the backend refuses the write", refused, [&] { tables->refuse = true; }, "request refused"},
        {"the row was deleted elsewhere", deleted,
         [&] {
             tables->refuse = false;
             wait(repo->deleteNote(deleted, ann));
         },
         "the note no longer exists"},
    };
    for (const Failure& failure : cases) {
        SCOPED_TRACE(failure.name);
        messages.clear();
        failure.arrange();
        const QModelIndex before = model().itemIndex(Kind::Note, failure.noteId);
        const QString title = before.data().toString();
        dropOn(model().folderIndex(work), dragOf(Kind::Note, failure.noteId));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, "노트 이동 중 오류가 발생했습니다: " + failure.error);
        EXPECT_TRUE(messages[0].error);
        // Not shown in the folder it never reached, and not under a title it never took.
        const qint64 i = state->noteIndexOf(failure.noteId);
        if (i >= 0) {
            EXPECT_EQ(state->notes[i].folder, std::nullopt);
            EXPECT_EQ(state->notes[i].title, title);
            EXPECT_FALSE(model().parent(model().itemIndex(Kind::Note, failure.noteId)).isValid());
        }
    }
    EXPECT_EQ(storedRow("notes", refused).value("folder_id"), QJsonValue());
}

TEST_F(NoteSidebarTreeTest, AFailedCanvasMoveIsShownAndTheCanvasStaysWhereItIs) {
    const QString work = addFolder(QStringLiteral("Work"));
    addCanvas(QStringLiteral("S"), work);
    const QString refused = addCanvas(QStringLiteral("S"));
    const QString deleted = addCanvas(QStringLiteral("gone soon"), work);
    open();
    tables->table = QStringLiteral("canvases");
    struct Failure {
        const char* name;
        QString canvasId;
        std::optional<QString> target;
        std::function<void()> arrange;
    };
    const QList<Failure> cases{
        {"the backend refuses the write into a folder", refused, work, [&] { tables->refuse = true; }},
        {"the row was deleted elsewhere", deleted, std::nullopt,
         [&] {
             tables->refuse = false;
             wait(CanvasRepository(backend()).deleteCanvas(deleted, ann));
         }},
    };
    for (const Failure& failure : cases) {
        SCOPED_TRACE(failure.name);
        messages.clear();
        failure.arrange();
        const qint64 before = state->canvasIndexOf(failure.canvasId);
        ASSERT_GE(before, 0);
        const CanvasModel was = state->canvases[before];
        dropOn(failure.target ? model().folderIndex(*failure.target) : QModelIndex(),
               dragOf(Kind::Canvas, failure.canvasId));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, "캔버스 이동 중 오류가 발생했습니다: the canvas was not saved");
        EXPECT_TRUE(messages[0].error);
        // Not shown in the folder it never reached, and not under a title it never took.
        const qint64 i = state->canvasIndexOf(failure.canvasId);
        ASSERT_GE(i, 0);
        EXPECT_EQ(state->canvases[i].folderId, was.folderId);
        EXPECT_EQ(state->canvases[i].title, was.title);
        EXPECT_EQ(model()
                      .parent(model().itemIndex(Kind::Canvas, failure.canvasId))
                      .data(NoteTreeModel::IdRole)
                      .toString(),
                  was.folderId.value_or(QString()));
    }
    EXPECT_EQ(storedRow("canvases", refused).value("folder_id"), QJsonValue());
    EXPECT_EQ(storedRow("canvases", refused).value("title").toString(), "S");
}

TEST_F(NoteSidebarTreeTest, ANoteDropFindsTheNoteByItsIdAfterAReload) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString older = addNote(QStringLiteral("older"));
    const QString newer = addNote(QStringLiteral("newer"));
    open();
    QVariantMap data = dragOf(Kind::Note, newer);
    // The list changed under the drag: the index now names another note.
    state->update(NoteScreenState::Notes, [&] { state->notes.removeFirst(); });
    ASSERT_EQ(data.value("index").toLongLong(), 1);
    dropOn(model().folderIndex(work), data);
    EXPECT_EQ(storedRow("notes", newer).value("folder_id").toString(), work);
    EXPECT_EQ(storedRow("notes", older).value("folder_id"), QJsonValue());
}

// --- Taps ---

// The lists are read again while the button is down (each load after a start or a screen switch, each change
// another view made): the tap goes to the entry pressed when it is still under the pointer at the release.
TEST_F(NoteSidebarTreeTest, APressHoldsOnToItsEntryWhileTheListsAreReadAgain) {
    const QString diary = addNote(QStringLiteral("diary"));
    const QString plans = addNote(QStringLiteral("plans"));
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        bool tapped;
    } cases[] = {
        {"a canvas arrives", [&] { addCanvas(QStringLiteral("sketch")); }, true},
        {"a PDF arrives", [&] { addPdf(QStringLiteral("paper.pdf")); }, true},
        // Unchanged lists rebuild the rows too.
        {"the lists come again unchanged", [] {}, true},
        {"the note pressed goes", [&] { wait(repo->deleteNote(diary, ann)); }, false},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reloadLists();
        const QModelIndex pressedRow = model().itemIndex(Kind::Note, diary);
        ASSERT_TRUE(pressedRow.isValid());
        const QPoint at = rowCentre(pressedRow);
        QList<QString> opened;
        const QMetaObject::Connection tapping =
            QObject::connect(&view(), &NoteTreeView::tapped,
                             [&](const QModelIndex& index) { opened.append(model().node(index)->id); });
        int rebuilt = 0;
        const QList<QMetaObject::Connection> counting = {
            QObject::connect(&model(), &QAbstractItemModel::modelReset, [&] { ++rebuilt; }),
            QObject::connect(&model(), &QAbstractItemModel::rowsInserted, [&] { ++rebuilt; }),
            QObject::connect(&model(), &QAbstractItemModel::rowsRemoved, [&] { ++rebuilt; }),
            QObject::connect(&model(), &QAbstractItemModel::rowsMoved, [&] { ++rebuilt; }),
        };

        QTest::mousePress(view().viewport(), Qt::LeftButton, Qt::NoModifier, at);
        c.meanwhile();
        reloadLists();
        QTest::mouseRelease(view().viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QObject::disconnect(tapping);
        for (const QMetaObject::Connection& connection : counting) QObject::disconnect(connection);

        EXPECT_GT(rebuilt, 0) << "the rows were not built anew";
        EXPECT_EQ(opened, c.tapped ? QList<QString>{diary} : QList<QString>());
    }
    EXPECT_TRUE(model().itemIndex(Kind::Note, plans).isValid());
}

// --- Menus ---

TEST_F(NoteSidebarTreeTest, MenusOpenBesideThePressOrAtTheFolderEntry) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString inside = addNote(QStringLiteral("inside"), work);
    const QString top = addNote(QStringLiteral("top"));
    open();
    expand(work);
    QList<std::pair<QString, QPoint>> asked;
    QObject::connect(tree, &NoteSidebarTree::noteMenuRequested, [&](qint64 i, QPoint at) {
        asked.append({"note " + QString::number(i), at});
    });
    QObject::connect(tree, &NoteSidebarTree::folderMenuRequested, [&](qint64 i, QPoint at) {
        asked.append({"folder " + QString::number(i), at});
    });
    const auto toWindow = [&](QPoint p) { return view().viewport()->mapTo(window.get(), p); };

    const QModelIndex topRow = model().itemIndex(Kind::Note, top);
    const QPoint button = view().menuButtonRect(topRow).center();
    QTest::mousePress(view().viewport(), Qt::LeftButton, {}, button);
    QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, button);
    const QModelIndex workRow = model().folderIndex(work);
    const QPoint folderCorner = toWindow(view().visualRect(workRow).topLeft());
    // Each secondary press is released again: a button left down would stay down for the process's later
    // pointer events.
    const auto secondaryClick = [&](QPoint at) {
        QTest::mousePress(view().viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(view().viewport(), Qt::RightButton, {}, at);
    };
    secondaryClick(rowCentre(model().itemIndex(Kind::Note, inside)));
    secondaryClick(rowCentre(workRow));
    // A secondary click on a top-level note asks for nothing.
    secondaryClick(rowCentre(topRow));

    const qint64 topIndex = state->noteIndexOf(top);
    EXPECT_EQ(asked, (QList<std::pair<QString, QPoint>>{
                         {"note " + QString::number(topIndex), toWindow(button) - QPoint(160, 10)},
                         {"folder 0", folderCorner},
                         {"folder 0", folderCorner}}));
}

// --- Dragging with the pointer ---

TEST_F(NoteSidebarTreeTest, DraggingAPdfWritesItsStartAndEnd) {
    const QString work = addFolder(QStringLiteral("Work"));
    const QString top = addPdf(QStringLiteral("top.pdf"));
    const QString inner = addPdf(QStringLiteral("inner.pdf"), work);
    open();
    expand(work);
    const QList<std::tuple<QString, QString, QString>> cases{
        {top, "🚀 PDF 드래그 시작: top.pdf", "🏁 PDF 드래그 종료: top.pdf"},
        {inner, "🚀 폴더 내 PDF 드래그 시작: inner.pdf", "🏁 폴더 내 PDF 드래그 종료: inner.pdf"},
    };
    for (const auto& [id, started, ended] : cases) {
        SCOPED_TRACE(started.toStdString());
        norv::test::ConsoleCapture console;
        const QPoint from = rowCentre(model().itemIndex(Kind::Pdf, id)) - QPoint(60, 0);
        // The drag runs its own loop until the button is released.
        QTimer::singleShot(0, view().viewport(), [&] {
            QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, from + QPoint(0, 40));
        });
        QTest::mousePress(view().viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view().viewport(), from + QPoint(0, 40));
        EXPECT_EQ(console.startingWith(QStringLiteral("🚀")), QStringList{started});
        EXPECT_TRUE(waitUntil([&] { return console.contains(ended); }));
        ASSERT_TRUE(waitUntil([&] { return tree->movesRunning() == 0; }));
    }
}

}  // namespace
}  // namespace app::test
