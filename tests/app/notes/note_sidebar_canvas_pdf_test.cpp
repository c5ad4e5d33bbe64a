// The sidebar's canvas and PDF actions: menus, creating, renaming and deleting canvases, deleting PDFs and
// adding a PDF through the parse service and the pipeline, over the embedded backend and fake services.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "app/common/theme.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_menu.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/views/create_canvas_dialog.h"
#include "app/features/notes/views/note_screen/menus/note_sidebar_menus.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/sidebar_item_actions.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_screen/tree/note_tree_moves.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "app/features/pdfviewer/views/pdf_processing_progress_dialog.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/channels/method_channel.h"
#include "platform/richtext/controller.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/channel_names.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/app/notes/sidebar_dialog_driving.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_document_parse_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using SidebarMessage = std::pair<QString, bool>;
using ParseElement = norv::test::FakeDocumentParseServer::Element;

// Ann's workspace: the screen state and its menus over a window (or the whole note screen), the embedded
// backend behind a transport that can refuse requests, the parse and embedding services as fakes, the file
// dialog answered by the test and the program clock held.
class SidebarCanvasPdfTest : public NoteScreenFixture {
protected:
    // The base fixture comes first because the rest uses `dir` and `tables`, which it provides.
    // The refusal switch is turned off here, so requests go through until a test picks a table and
    // an operation and turns it on.
    void SetUp() override {
        NoteScreenFixture::SetUp();
        tables->refuse = false;
        // The settings form one text with a setting per line, which is why a newline joins the
        // parse service's address to the line the embeddings fake supplies. They hold until `env`
        // is reset in TearDown.
        env = std::make_unique<ScopedEnv>("UPSTAGE_API_URL=" + parser.baseUrl().toEncoded() + "\n" +
                                          embeddings.envLine());
        // The embedded backend reads its provider keys from this file. Truncating makes it hold
        // just the two entries written below, and the parse key is the one the fake parse server
        // itself carries. One test rewrites the file without that key.
        QFile keys(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("notes-backend"))));
        ASSERT_TRUE(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
        keys.write(
            QJsonDocument(QJsonObject{{"UPSTAGE_API_KEY", parser.apiKey}, {"OPENAI_API_KEY", "sk-openai"}})
                .toJson());
        keys.close();
        // Answers the open panel like a user choosing `picked` (none: cancelling).
        fileChannel.setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
            // The call is recorded before it is answered, so a test can check the method and its
            // arguments even when the pick is cancelled.
            fileCalls.append(call);
            if (picked)
                result.success(*picked);
            else
                result.success();
        });
        // The width matters to the menu test: with the window 1000 wide, a menu anchored at x =
        // 900 has to shrink to 90.
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The order follows the references. The file handler captures `this` and goes first; the menus
    // refer to the actions and the state, and the actions to the state, so they are deleted before
    // `state` is reset. Both have the window as parent, and the window outlives this function, so
    // leaving them to it would destroy them after the state they refer to.
    void TearDown() override {
        fileChannel.setMethodCallHandler(nullptr);
        delete menus;
        delete actions;
        state.reset();
        screen.reset();
        env.reset();
        NoteScreenFixture::TearDown();
    }

    // The state with its menus over the window, once its loads are in.
    NoteScreenState& open() {
        {
            // The worker is held while the state is built, so the loads that start in the
            // constructor cannot finish before the message sink and the recorder are attached.
            // Leaving the block releases it, and only then can waitLoaded() succeed.
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            state = std::make_unique<NoteScreenState>(&lifecycle);
            // The sink both records the message for the tests and shows the real snack bar, so a
            // test may check either the `messages` list or SnackBar::current().
            state->setMessageSink([this](const QString& text, bool error) {
                messages.append({text, error});
                showSnackBar(&window, text, error);
            });
            record(*state);
        }
        EXPECT_TRUE(waitLoaded());
        // The actions are made before the menus, which take them by reference.
        actions = new SidebarItemActions(*state, &window);
        menus = new NoteSidebarMenus(*state, *actions, &window);
        return *state;
    }

    // The whole note screen, once its loads are in.
    NoteScreen& openScreen() {
        {
            // Held for the same reason as in open(): the recorder has to be in place before the
            // first load returns.
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            // The screen brings its own state, so the `state`, `actions` and `menus` members stay
            // null here. Helpers that read them, such as canvasIndex() and choosePdf(), belong to
            // tests that call open(); editNote() and pdfNames() take the state as an argument and
            // work with both.
            screen = std::make_unique<NoteScreen>(nullptr, &lifecycle);
            record(screen->state());
            screen->resize(1200, 800);
            screen->show();
        }
        EXPECT_TRUE(waitLoaded());
        return *screen;
    }

    // Opens note `index` and types `text` at the end of its first line.
    void editNote(NoteScreenState& s, qint64 index, const QString& text) {
        // The selection must be complete before controller() is asked for, since the text has to
        // go into the note just opened.
        wait(s.selectNote(index));
        ASSERT_EQ(s.selectedNoteIndex, index);
        norv::richtext::RichTextController* controller = s.controller();
        // The title is taken as the whole first line, so its length is the position of the line's
        // end. For "Diary" that is 5, and inserting " and more" there gives "Diary and more".
        controller->replaceText(s.notes[index].title.size(), 0, text);
    }

    // Gives the first canvas with the title, or -1 when none has it. Titles may repeat across
    // folders, so a test that needs one particular canvas after a rename looks for its id instead.
    qint64 canvasIndex(const QString& title) const {
        for (qsizetype i = 0; i < state->canvases.size(); ++i)
            if (state->canvases[i].title == title) return i;
        return -1;
    }
    QStringList canvasTitles() const {
        QStringList titles;
        for (const CanvasModel& canvas : state->canvases) titles.append(canvas.title);
        return titles;
    }
    QStringList pdfNames(const NoteScreenState& s) const {
        QStringList names;
        for (const QVariantMap& row : s.pdfDocuments)
            names.append(row.value(QStringLiteral("file_name")).toString());
        return names;
    }

    // Asks the backend itself rather than the state's lists, so the tests can tell what was stored
    // from what is merely shown.
    static QJsonArray rows(const QString& table, const QString& column, const QString& value) {
        return wait(backend().from(table).select().eq(column, value).execute()).toArray();
    }
    // A missing row comes back as an empty object, which lets the tests use isEmpty() to say that
    // a canvas was deleted.
    static QJsonObject canvasRow(const QString& id) {
        const QJsonArray found = rows(QStringLiteral("canvases"), QStringLiteral("id"), id);
        return found.isEmpty() ? QJsonObject() : found.first().toObject();
    }
    static QString storedNoteText(const QString& id) {
        const QJsonArray content = rows(QStringLiteral("notes"), QStringLiteral("id"), id)
                                       .first()[QStringLiteral("content")]
                                       .toArray();
        QString text;
        // The content is stored as a list of operations; joining their inserts gives the plain
        // text. An insert that is not a string adds nothing, because toString() then gives an
        // empty string.
        for (const QJsonValue& op : content) text += op[QStringLiteral("insert")].toString();
        return text;
    }

    template <typename Piece>
    Piece* shown() const {
        return shownIn<Piece>(window);
    }

    // Opens the menu of the canvas at `index` and chooses `entry`; gives the dialog it opened.
    DarkDialog* chooseCanvas(qint64 index, const QString& entry) {
        // The position is the same for each canvas, since the menu's placement has its own test.
        // The index is the one in the state's list, so it has to be looked up again after a change
        // to that list.
        menus->showCanvasContextMenu(index, QPoint(100, 100));
        return chooseShownEntry(window, entry);
    }
    DarkDialog* choosePdf(const QString& fileName) {
        // Finds the row by file name and opens the menu with that whole row. A name that is not
        // listed gives null, which the callers catch with ASSERT_TRUE.
        for (const QVariantMap& row : state->pdfDocuments) {
            if (row.value(QStringLiteral("file_name")).toString() != fileName) continue;
            menus->showSupabasePdfContextMenu(row, QPoint(100, 100));
            return chooseShownEntry(window, QStringLiteral("삭제하기"));
        }
        return nullptr;
    }

    // Presses `label` and waits until the press has run its course (the dialog closed or the button is
    // pressable again).
    void press(DarkDialog* dialog, const QString& label) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the tests still
        // check their outcome after a press.
        ASSERT_TRUE(pressDialogButton(dialog, label));
        settleBackend();
    }

    // A one-page PDF on disk.
    QString writePdf(const QString& name) {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("quarterly report"));
        // Ending the painter finishes the document, so the file is complete before its path is
        // handed to a pick.
        painter.end();
        return path;
    }

    // Adds the PDF at `path` through `start` and waits, moving the program clock through the pipeline's
    // pauses, until `done` holds.
    template <typename Start, typename Done>
    bool pickPdf(const QString& path, Start&& start, Done&& done) {
        // The path is set before `start` runs, because the file handler reads `picked` when the
        // open panel is asked for. The clock stands still on its own, so the pipeline gets past
        // its pauses only because the wait moves it on in steps of 100 ms.
        picked = path;
        start();
        return norv::test::waitUntilAdvancing(clock, 100ms, done);
    }

    ScopedProviderKeys providerKeys;
    norv::test::FakeDocumentParseServer parser;
    FakeEmbeddings embeddings;
    std::unique_ptr<ScopedEnv> env;
    norv::MethodChannel fileChannel{QString::fromLatin1(norv::channel_names::kFileSelector)};
    // The requests made to the file dialog, in order. A test that makes several picks clears the
    // list between them.
    QList<norv::MethodCall> fileCalls;
    // Three answers are possible: no value is a cancelled panel, an empty string is a pick without
    // a path, and anything else is the chosen path.
    std::optional<QString> picked;
    norv::Messenger messenger;
    // Declared after `messenger`, whose address it takes, so it is destroyed before it.
    norv::AppLifecycle lifecycle{&messenger};
    norv::FakeClock clock;
    // Declared after `clock`, so the program stops using the fake clock before that clock is
    // destroyed.
    norv::ScopedClock usingClock{clock};
    QWidget window;
    std::unique_ptr<NoteScreenState> state;
    std::unique_ptr<NoteScreen> screen;
    // Guarded pointers, because the window is the parent and could delete these objects too.
    // Deleting a pointer that has gone null does nothing, so TearDown works for tests that never
    // called open().
    QPointer<SidebarItemActions> actions;
    QPointer<NoteSidebarMenus> menus;
    QList<SidebarMessage> messages;
};

// --- Menus ---

TEST_F(SidebarCanvasPdfTest, CanvasAndPdfMenusOpenBesideTheirAnchorWithTheirEntries) {
    addCanvas(QStringLiteral("sketch"));
    addPdf(QStringLiteral("a.pdf"));
    open();
    // In the expected values the menu sits 60 right of and 30 below its anchor, so (100, 100)
    // gives (160, 130). Its width is 150 unless less room is left: at x = 100 there would be 890,
    // at x = 900 only 90.
    struct Case {
        bool pdf;
        QPoint anchor;
        QPoint topLeft;
        int width;
        QStringList entries;
    };
    const QStringList canvasEntries{QStringLiteral("이름 바꾸기"), QStringLiteral("삭제하기")};
    const QList<Case> cases{
        {false, {100, 100}, {160, 130}, 150, canvasEntries},
        {false, {900, 100}, {960, 130}, 90, canvasEntries},  // 1000 - 900 - 10
        {true, {100, 100}, {160, 130}, 150, {QStringLiteral("삭제하기")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pdf << " " << c.anchor.x());
        if (c.pdf)
            menus->showSupabasePdfContextMenu(state->pdfDocuments[0], c.anchor);
        else
            menus->showCanvasContextMenu(0, c.anchor);
        // Looked up again for each case, since every round opens a new menu and removes it at the
        // end.
        OverlayMenu* menu = shown<OverlayMenu>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->mapTo(&window, QPoint(0, 0)), c.topLeft);
        EXPECT_EQ(menu->width(), c.width);
        QStringList entries;
        // The texts are compared as a list, so the order of the entries counts as well as their
        // wording.
        for (QPushButton* entry : menu->findChildren<QPushButton*>()) entries.append(entry->text());
        EXPECT_EQ(entries, c.entries);
        EXPECT_TRUE(
            menu->entry(QStringLiteral("삭제하기"))->styleSheet().contains(theme::css(theme::color::red)));
        menus->removeOverlay();
    }
    // An index outside the list opens no dialog.
    norv::test::ConsoleCapture console;
    // With one canvas in the list, 5 lies past the end and -1 before the start. Each request is
    // answered by one console line, and comparing the whole output shows that nothing else was
    // printed.
    menus->renameCanvas(5);
    menus->deleteCanvas(-1);
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    EXPECT_EQ(console.lines(), QStringList({QStringLiteral("Invalid canvas index for rename: 5"),
                                            QStringLiteral("Invalid canvas index for deletion: -1")}));
}

// --- Creating ---

TEST_F(SidebarCanvasPdfTest, ANewCanvasIsRefusedBesideATopLevelNamesakeAndOpensAfterTheOpenNoteIsSaved) {
    const QString folder = addFolder(QStringLiteral("F"));
    addCanvas(QStringLiteral("New Drawing"), folder);  // another level: no clash
    addCanvas(QStringLiteral("Taken"));
    const QString noteId = addNote(QStringLiteral("Diary"));
    NoteScreenState& s = open();
    editNote(s, 0, QStringLiteral(" and more"));

    // Runs the dialog once, either with a title of its own or, for no value, with the suggested
    // one left as it is. The dialog goes away whether the title is accepted or refused, so the
    // result has to be read from the messages and the list.
    const auto create = [&](const std::optional<QString>& title) {
        menus->showCreateCanvasDialog();
        QPointer<CreateCanvasDialog> dialog = window.findChild<CreateCanvasDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("New Drawing"));
        if (title) dialog->titleField()->setText(*title);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !dialog; }));
    };
    create(QStringLiteral("Taken"));
    // Pending events are delivered first, so that a second message or a late change to the list
    // would show up in the checks below.
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(
        messages,
        (QList<SidebarMessage>{{QStringLiteral("같은 레벨에 동일한 다이어그램 제목이 있습니다."), true}}));
    // The two canvases are the one in the folder and "Taken". A refused title adds nothing and
    // leaves the note open.
    EXPECT_EQ(s.canvases.size(), 2);
    EXPECT_EQ(s.selectedNoteIndex, 0);

    messages.clear();
    // The suggested title is already used inside folder F, but the new canvas goes to the top
    // level, where only "Taken" exists, so it is accepted.
    create(std::nullopt);
    // The canvas is listed before its insert returns, so the size alone is not enough: the id
    // arrives only with the stored row, and canvasRow() below needs it.
    ASSERT_TRUE(waitUntil([&] { return s.canvases.size() == 3 && s.canvases.last().id.has_value(); }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(s.selectedCanvasIndex, 2);
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_EQ(s.canvases.last().title, QStringLiteral("New Drawing"));
    // The note was stored before the canvas took its place.
    EXPECT_EQ(storedNoteText(noteId), QStringLiteral("Diary and more\n"));
    const QJsonObject row = canvasRow(*s.canvases.last().id);
    EXPECT_EQ(row.value("title").toString(), QStringLiteral("New Drawing"));
    EXPECT_EQ(row.value("canvas_type").toString(), QStringLiteral("excalidraw"));
    EXPECT_EQ(row.value("creator_id").toString(), me());
    // isNull() is true only for a column that is present and null; a row without the column would
    // fail here.
    EXPECT_TRUE(row.value("folder_id").isNull());
    EXPECT_EQ(row.value("content").toString(), QString());
    // The default of true makes a missing or non-boolean column fail the check, rather than pass
    // as "not shared".
    EXPECT_FALSE(row.value("is_shared").toBool(true));
}

// --- Canvases whose insert still runs ---

TEST_F(SidebarCanvasPdfTest, EachDraftGetsItsOwnRow_ADeletedOrDraggedDraftWaitsForIt) {
    const QString folder = addFolder(QStringLiteral("F"));
    NoteScreenState& s = open();
    // Puts a canvas in the list without an id. Until its row exists the draft key, such as
    // "draft-A", is what identifies it.
    const auto draft = [&](const QString& title) {
        CanvasModel canvas(title, me(), QStringLiteral("excalidraw"));
        canvas.draftKey = QStringLiteral("draft-") + title;
        s.update(NoteScreenState::Canvases, [&] { s.canvases.append(canvas); });
        return canvas;
    };
    // Gives every row with the title, not just the first, so that a draft inserted twice shows up
    // as a size of 2.
    const auto stored = [&](const QString& title) {
        QJsonArray found;
        for (const QJsonValue& row : rows(QStringLiteral("canvases"), QStringLiteral("creator_id"), me()))
            if (row.toObject().value("title").toString() == title) found.append(row);
        return found;
    };
    // The tasks are kept in optionals outside the block so they can be started while the worker is
    // held and awaited after it is released. Awaiting one inside the block would wait for a
    // backend that cannot answer.
    std::optional<QCoro::Task<bool>> first, second, third, fourth;
    std::optional<QCoro::Task<bool>> deleting;
    std::optional<QCoro::Task<void>> moving;
    {
        // Every insert waits on the backend while the next canvas, the deletion and the drag come.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        // Both drafts are in the list before either is saved, so the two inserts are under way
        // together and each result has to find its own entry.
        const CanvasModel a = draft(QStringLiteral("A"));
        const CanvasModel b = draft(QStringLiteral("B"));
        first.emplace(s.saveCanvas(a));
        second.emplace(s.saveCanvas(b));
        const CanvasModel doomed = draft(QStringLiteral("C"));
        third.emplace(s.saveCanvas(doomed));
        // The index comes from the draft key, because the canvas has no id to be found by while
        // its insert is waiting.
        deleting.emplace(actions->deleteCanvas(doomed, s.canvasIndexOfDraft(doomed.draftKey)));
        const CanvasModel dragged = draft(QStringLiteral("D"));
        fourth.emplace(s.saveCanvas(dragged));
        moving.emplace(
            NoteTreeMoves::dropOnFolder(QPointer<NoteScreenState>(&s), folder,
                                        {{QStringLiteral("type"), QStringLiteral("canvas")},
                                         {QStringLiteral("index"), s.canvasIndexOfDraft(dragged.draftKey)},
                                         {QStringLiteral("id"), QString()}}));
    }
    // The worker is free again from here on, and the tasks are awaited in the order in which they
    // were started.
    EXPECT_TRUE(wait(std::move(*first)));
    EXPECT_TRUE(wait(std::move(*second)));
    // The result of this insert is left unchecked because its canvas is being deleted. What counts
    // is the deletion's own result and that no row is left.
    wait(std::move(*third));
    EXPECT_TRUE(wait(std::move(*deleting)));
    EXPECT_TRUE(wait(std::move(*fourth)));
    wait(std::move(*moving));
    settleBackend();

    // Two canvases made one after another keep two rows and two ids.
    for (const QString& title : {QStringLiteral("A"), QStringLiteral("B")}) {
        SCOPED_TRACE(title.toStdString());
        const QJsonArray row = stored(title);
        ASSERT_EQ(row.size(), 1);
        const qint64 at = canvasIndex(title);
        ASSERT_GE(at, 0);
        // The id in the list must be set and must equal that of the row with the same title, so
        // ids swapped between A and B would fail.
        EXPECT_EQ(s.canvases[at].id, row[0].toObject().value("id").toString());
    }
    // The canvas deleted while it was being inserted has no row, once the insert has returned.
    EXPECT_TRUE(stored(QStringLiteral("C")).isEmpty());
    EXPECT_EQ(canvasIndex(QStringLiteral("C")), -1);
    // The dragged one waited for its row and moved it: one row, in the folder.
    const QJsonArray dragged = stored(QStringLiteral("D"));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0].toObject().value("folder_id").toString(), folder);
    EXPECT_TRUE(messages.isEmpty());
}

// --- Renaming ---

TEST_F(SidebarCanvasPdfTest, RenamingKeepsNamesUniquePerFolderAndWithinTheirLimits) {
    const QString folder = addFolder(QStringLiteral("F"));
    // The id is kept because the title changes during the test; the stored title is read through
    // it throughout.
    const QString alpha = addCanvas(QStringLiteral("Alpha"), std::nullopt, true);
    addCanvas(QStringLiteral("Beta"));
    addCanvas(QStringLiteral("Gamma"), folder);
    NoteScreenState& s = open();
    // `fieldAfter` is what the field holds after typing and differs from `typed` only where the
    // input is cut. `errorLine` is the line inside the dialog, `message` the one sent to the sink,
    // and `storedTitle` is read from the backend.
    struct Case {
        const char* name;
        QString typed;
        QString fieldAfter;
        bool errorLine;
        bool closes;
        std::optional<SidebarMessage> message;
        QString storedTitle;
    };
    // One character more than the limit. The field keeps 100 of them, and the name refused as a
    // duplicate is that shortened one.
    const QString longName = QStringLiteral("x").repeated(101);
    // The order matters: the first four cases leave the canvas named "Alpha", by which each round
    // finds it, and the last one renames it. Names are compared and stored without outer spaces,
    // so "Alpha " counts as its own title and " Gamma " is stored as "Gamma". The existing "Gamma"
    // lies in folder F and is no clash.
    const QList<Case> cases{
        {"own title", QStringLiteral("Alpha "), QStringLiteral("Alpha "), false, true, std::nullopt,
         QStringLiteral("Alpha")},
        {"same folder", QStringLiteral("Beta"), QStringLiteral("Beta"), false, false,
         SidebarMessage{QStringLiteral("같은 레벨에 동일한 다이어그램 제목이 있습니다."), true},
         QStringLiteral("Alpha")},
        {"spaces only", QStringLiteral("   "), QStringLiteral("   "), true, false,
         SidebarMessage{QStringLiteral("다이어그램 이름을 입력해주세요"), false}, QStringLiteral("Alpha")},
        {"too long", longName, longName.left(100), false, false,
         SidebarMessage{QStringLiteral("같은 레벨에 동일한 다이어그램 제목이 있습니다."), true},
         QStringLiteral("Alpha")},
        {"other folder", QStringLiteral(" Gamma "), QStringLiteral(" Gamma "), false, true,
         SidebarMessage{QStringLiteral("다이어그램 이름이 \"Gamma\"로 변경되었습니다"), false},
         QStringLiteral("Gamma")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString::fromLatin1(c.name) == QStringLiteral("too long")) {
            // A top-level namesake of the 100 characters that can be typed.
            addCanvas(longName.left(100));
            // The namesake was added after the state had loaded, so the list is loaded again to
            // include it. This may move "Alpha", whose index is looked up afresh below.
            wait(s.loadCanvases());
        }
        messages.clear();
        // Guarded, because a dialog that closes may be deleted; the checks below accept either a
        // null pointer or a hidden dialog as closed.
        QPointer<DarkDialog> dialog =
            chooseCanvas(canvasIndex(QStringLiteral("Alpha")), QStringLiteral("이름 바꾸기"));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->title(), QStringLiteral("다이어그램 이름 변경"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("dialogField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Alpha"));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("다이어그램 이름을 입력하세요"));
        EXPECT_TRUE(field->hasFocus());
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("canvasNameError"));
        auto* counter = dialog->findChild<QLabel*>(QStringLiteral("canvasNameCounter"));
        EXPECT_FALSE(error->isVisible());
        EXPECT_EQ(counter->text(), QStringLiteral("5/100"));
        field->clear();
        // The text goes in key by key, as a user would type it, so the limit, the counter and the
        // error line react to real input.
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.fieldAfter);
        // The counter counts the characters as typed, outer spaces included: "Alpha " shows 6/100
        // although the name without its space has five.
        EXPECT_EQ(counter->text(), QStringLiteral("%1/100").arg(c.fieldAfter.size()));
        EXPECT_EQ(error->isVisible(), c.errorLine);
        EXPECT_EQ(error->text(), QStringLiteral("이름을 입력해주세요"));
        // The capture starts just before the press, so a save reported on the console below must
        // come from this press.
        norv::test::ConsoleCapture console;
        press(dialog, QStringLiteral("저장"));
        EXPECT_EQ(!dialog || !dialog->isVisible(), c.closes);
        EXPECT_EQ(messages, c.message ? QList<SidebarMessage>{*c.message} : QList<SidebarMessage>{});
        EXPECT_EQ(canvasRow(alpha).value("title").toString(), c.storedTitle);
        // Closing on its own title stores nothing.
        EXPECT_EQ(console.contains(QStringLiteral("💾 _saveCanvas 완료")),
                  c.storedTitle != QStringLiteral("Alpha"));
        // A dialog that refused the name is still open. It has to be closed here, or the next
        // round would start with two dialogs over the window.
        if (dialog && dialog->isVisible()) {
            // A press outside does not close it; "취소" does.
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
            EXPECT_TRUE(dialog->isVisible());
            QTest::mouseClick(dialog->button(QStringLiteral("취소")), Qt::LeftButton);
            EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        }
    }
    // Both lists carry the new title.
    bool renamed = false;
    // The id and the title are checked together, since another canvas in this list is also called
    // "Gamma".
    for (const CanvasModel& canvas : s.canvases)
        renamed = renamed || (canvas.id == alpha && canvas.title == QStringLiteral("Gamma"));
    EXPECT_TRUE(renamed);
    bool sharedRenamed = false;
    for (const CanvasModel& canvas : s.allAccessibleCanvases)
        sharedRenamed = sharedRenamed || (canvas.id == alpha && canvas.title == QStringLiteral("Gamma"));
    EXPECT_TRUE(sharedRenamed);

    // A save that fails is no rename: the dialog stays with the save's own failure on show.
    tables->table = QStringLiteral("canvases");
    // Only updates of the canvases table are refused, which is the request a rename makes; reads
    // still work.
    tables->operation = norv::backend::Operation::Update;
    tables->refuse = true;
    messages.clear();
    qint64 renamedIndex = -1;
    // Looked up by id, because canvasIndex() would give the first "Gamma", which may be the one in
    // the folder.
    for (qsizetype i = 0; i < s.canvases.size(); ++i)
        if (s.canvases[i].id == alpha) renamedIndex = i;
    QPointer<DarkDialog> dialog = chooseCanvas(renamedIndex, QStringLiteral("이름 바꾸기"));
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("dialogField"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("Delta"));
    press(dialog, QStringLiteral("저장"));
    // Turned off before the stored title is read, so the check below sees the backend as usual.
    tables->refuse = false;
    EXPECT_TRUE(dialog && dialog->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("캔버스 저장 중 오류가 발생했습니다: ")));
    EXPECT_TRUE(messages[0].second);
    EXPECT_EQ(canvasRow(alpha).value("title").toString(), QStringLiteral("Gamma"));
}

// --- Deleting canvases ---

TEST_F(SidebarCanvasPdfTest, DeletingTheOpenCanvasClosesItFirstAndDeletes100msLater) {
    const QString kept = addCanvas(QStringLiteral("kept"));
    const QString open1 = addCanvas(QStringLiteral("open"));
    NoteScreenState& s = open();
    s.update(NoteScreenState::Selection,
             [&] { s.selectedCanvasIndex = canvasIndex(QStringLiteral("open")); });

    // A copy taken before the deletion. It is handed back to updateCanvas() at the end, when the
    // list no longer holds the canvas.
    const CanvasModel doomed = s.canvases[s.selectedCanvasIndex];
    QPointer<DarkDialog> dialog = chooseCanvas(s.selectedCanvasIndex, QStringLiteral("삭제하기"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("다이어그램 삭제"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("정말로 \"open\" 다이어그램을 삭제하시겠습니까?"));
    QLabel* warning = dialog->findChild<QLabel*>(QStringLiteral("dialogNote"));
    EXPECT_EQ(warning->text(), QStringLiteral("⚠️ 이 작업은 되돌릴 수 없습니다."));
    EXPECT_TRUE(warning->styleSheet().contains(theme::css(theme::color::red)));
    EXPECT_TRUE(dialog->button(QStringLiteral("삭제"))->styleSheet().contains(theme::css(theme::color::red)));
    // Only its own buttons close it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->button(QStringLiteral("삭제")), Qt::LeftButton);
    // Checked straight after the click, without waiting: the selection is cleared at once, and the
    // deletion follows later.
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    settleBackend();
    // The backend is settled on both sides of this step: before it, so that the pause has begun,
    // and after it, so that a deletion made too early would have reached the table. At 99 ms the
    // row is still there; one more millisecond completes the 100.
    clock.advance(99ms);
    settleBackend();
    EXPECT_FALSE(canvasRow(open1).isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_TRUE(canvasRow(open1).isEmpty());
    EXPECT_EQ(canvasTitles(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    EXPECT_FALSE(canvasRow(kept).isEmpty());
    EXPECT_EQ(menus->contextMenuEntry(), nullptr);
    SnackBar* bar = SnackBar::current(&window);
    ASSERT_NE(bar, nullptr);
    // Read from the snack bar on the window rather than from `messages`, which also covers the
    // colour of a success.
    EXPECT_EQ(bar->text(), QStringLiteral("다이어그램 \"open\"이(가) 삭제되었습니다"));
    EXPECT_EQ(bar->background(), theme::color::green);

    // The closed drawing view's last report comes too late to bring the canvas back or write its row.
    messages.clear();
    // This passes the old copy, id included, to the state. The canvas must not be listed or stored
    // again, and no error may be shown.
    s.updateCanvas(doomed);
    settleBackend();
    EXPECT_EQ(canvasTitles(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(canvasRow(open1).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SidebarCanvasPdfTest, DeletingACanvasBeforeTheOpenOneKeepsItOpen_ADoublePressDeletesOnce) {
    addCanvas(QStringLiteral("c"));
    const QString openId = addCanvas(QStringLiteral("b"));
    const QString doomed = addCanvas(QStringLiteral("a"));  // newest first: a, b, c
    NoteScreenState& s = open();
    ASSERT_EQ(canvasTitles(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Opens "b", the middle one. Removing "a" before it shifts "b" from index 1 to 0, so the
    // selection has to move with it.
    s.update(NoteScreenState::Selection, [&] { s.selectedCanvasIndex = 1; });

    QPointer<DarkDialog> dialog = chooseCanvas(0, QStringLiteral("삭제하기"));
    ASSERT_TRUE(dialog);
    QPointer<QPushButton> confirm = dialog->button(QStringLiteral("삭제"));
    // The number of list changes so far. The deletion may add exactly one to it, even with two
    // presses.
    const int listChanges = count(NoteScreenState::Canvases);
    {
        // The first press's deletion waits on the backend while the second press comes.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        QTest::mouseClick(confirm, Qt::LeftButton);
        // The button is disabled as soon as the first press is taken, so the second click lands on
        // a disabled button while the deletion still waits.
        EXPECT_FALSE(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    settleBackend();
    EXPECT_TRUE(canvasRow(doomed).isEmpty());
    EXPECT_EQ(canvasTitles(), QStringList({QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(s.selectedCanvasIndex, 0);
    // The index alone could be right by accident; the id shows that the same canvas is still the
    // open one.
    EXPECT_EQ(s.canvases[s.selectedCanvasIndex].id, openId);
    // One deletion, one removal from the list.
    EXPECT_EQ(count(NoteScreenState::Canvases), listChanges + 1);
}

TEST_F(SidebarCanvasPdfTest, AFailedCanvasDeleteIsShownAsAFailureAndTheCanvasStays) {
    const QString id = addCanvas(QStringLiteral("stubborn"));
    NoteScreenState& s = open();
    // Aims the refusal at deletes from the canvases table, so the canvas can still be read while
    // its deletion fails.
    tables->table = QStringLiteral("canvases");
    tables->operation = norv::backend::Operation::Delete;
    tables->refuse = true;
    norv::test::ConsoleCapture console;
    QPointer<DarkDialog> dialog = chooseCanvas(0, QStringLiteral("삭제하기"));
    ASSERT_TRUE(dialog);
    // The clock is never advanced in this test: the canvas is not the open one, so its deletion
    // runs without the 100 ms pause.
    press(dialog, QStringLiteral("삭제"));
    // Unlike the rename dialog, which stays open when its save fails, this one closes and leaves
    // the failure to the message.
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("다이어그램 삭제 중 오류가 발생했습니다: ")))
        << messages[0].first.toStdString();
    EXPECT_TRUE(messages[0].second);
    EXPECT_EQ(console.startingWith(QStringLiteral("캔버스 삭제 중 오류: ")).size(), 1);
    EXPECT_EQ(canvasTitles(), QStringList{QStringLiteral("stubborn")});
    EXPECT_FALSE(canvasRow(id).isEmpty());

    // Once the backend takes it, the same canvas can be deleted.
    tables->refuse = false;
    // Index 0 still holds the canvas, because the failed attempt left the list as it was.
    dialog = chooseCanvas(0, QStringLiteral("삭제하기"));
    ASSERT_TRUE(dialog);
    press(dialog, QStringLiteral("삭제"));
    EXPECT_TRUE(canvasRow(id).isEmpty());
    EXPECT_TRUE(s.canvases.isEmpty());
}

// --- Deleting PDFs ---

TEST_F(SidebarCanvasPdfTest, DeletingAPdfClosesTheViewerOnlyWhenItShowsThatPdf) {
    addPdf(QStringLiteral("c.pdf"));
    const QString shownId = addPdf(QStringLiteral("b.pdf"));
    addPdf(QStringLiteral("a.pdf"));
    NoteScreenState& s = open();
    // Puts the viewer on b.pdf directly, without opening it through the tree, so that the cases
    // below can delete another PDF first and then this one.
    s.update(NoteScreenState::Selection | NoteScreenState::MainArea, [&] {
        s.selectedPdfId = shownId;
        s.showPdfViewer = true;
    });
    // The cases build on one another: `listed` and `viewer` describe the state after each case,
    // and the next one starts from there. Since "another" removes a.pdf, the cases that need that
    // file come before it.
    struct Case {
        const char* name;
        QString file;
        QString button;  // empty: a press outside
        bool refused;
        QStringList listed;
        bool viewer;
        QList<SidebarMessage> shown;
    };
    const QStringList all{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")};
    const QList<Case> cases{
        {"cancel", QStringLiteral("a.pdf"), QStringLiteral("취소"), false, all, true, {}},
        {"outside", QStringLiteral("a.pdf"), QString(), false, all, true, {}},
        {"refused", QStringLiteral("a.pdf"), QStringLiteral("삭제"), true, all, true, {}},
        {"another",
         QStringLiteral("a.pdf"),
         QStringLiteral("삭제"),
         false,
         {QStringLiteral("b.pdf"), QStringLiteral("c.pdf")},
         true,
         {{QStringLiteral("a.pdf 문서가 삭제되었습니다."), false}}},
        {"the shown one",
         QStringLiteral("b.pdf"),
         QStringLiteral("삭제"),
         false,
         {QStringLiteral("c.pdf")},
         false,
         {{QStringLiteral("b.pdf 문서가 삭제되었습니다."), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Set again in each round, so only the "refused" case meets a backend that turns the
        // delete down.
        tables->table = QStringLiteral("pdf_documents");
        tables->operation = norv::backend::Operation::Delete;
        tables->refuse = c.refused;
        norv::test::ConsoleCapture console;
        QPointer<DarkDialog> dialog = choosePdf(c.file);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->title(), QStringLiteral("PDF 문서 삭제"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                  QStringLiteral("정말로 \"") + c.file +
                      QStringLiteral(
                          "\" 문서를 삭제하시겠습니까?\n\n⚠️ Vector Store에서도 완전히 "
                          "삭제됩니다."));
        if (c.button.isEmpty())
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::mouseClick(dialog->button(c.button), Qt::LeftButton);
        // The dialog closes in every case, the refused one included, so its closing says nothing
        // about whether the PDF was deleted.
        EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        // A refused delete fails after its reads and its first deletes, leaving the list and the messages
        // as they were: what it leaves is looked at once it has failed.
        if (c.refused) {
            ASSERT_TRUE(waitUntil(
                [&] { return !console.startingWith(QStringLiteral("❌ PDF 삭제 실패: ")).isEmpty(); }));
        }
        settleBackend();
        ASSERT_TRUE(waitUntil([&] { return pdfNames(s) == c.listed; }));
        settleBackend();
        // The message may come after the list has changed, so it is waited for on its own. The
        // comparison further down repeats it to show the text when it differs.
        EXPECT_TRUE(waitUntil([&] { return messages == c.shown; }));
        EXPECT_EQ(rows(QStringLiteral("pdf_documents"), QStringLiteral("user_id"), me()).size(),
                  c.listed.size());
        EXPECT_EQ(s.showPdfViewer, c.viewer);
        // The selected id goes together with the viewer: it stays while b.pdf is shown and is
        // cleared once b.pdf is deleted.
        EXPECT_EQ(s.selectedPdfId.has_value(), c.viewer);
        EXPECT_EQ(messages, c.shown);
        // The failure is reported on the console only; the refused case expects no message for the
        // user.
        EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 삭제 실패: ")).isEmpty(), !c.refused);
    }
    tables->refuse = false;
}

// --- Adding PDFs ---

TEST_F(SidebarCanvasPdfTest, ACancelledOrPathlessPickShowsNothing) {
    NoteScreenState& s = open();
    // The two answers are a cancelled panel, which gives no value, and a pick whose path is empty.
    // Both must end the same way.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        SCOPED_TRACE(answer.has_value());
        fileCalls.clear();
        picked = answer;
        norv::test::ConsoleCapture console;
        wait(actions->addPdf());
        ASSERT_EQ(fileCalls.size(), 1);
        EXPECT_EQ(fileCalls[0].method, QStringLiteral("openFile"));
        const QVariantList groups =
            fileCalls[0].arguments.toMap().value(QStringLiteral("acceptedTypeGroups")).toList();
        // One group with the single extension "pdf", so the panel offers no other kind of file.
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].toMap().value(QStringLiteral("extensions")).toStringList(),
                  QStringList{QStringLiteral("pdf")});
        ASSERT_TRUE(flushEvents());
        // The start of the choice is the only line printed; nothing about a chosen file may follow
        // it.
        EXPECT_EQ(console.lines(), QStringList{QStringLiteral("📁 PDF 파일 선택 시작...")});
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(window.findChild<PdfProcessingProgressDialog*>(), nullptr);
        EXPECT_TRUE(s.pdfDocuments.isEmpty());
    }
    EXPECT_EQ(parser.calls().size(), 0);
}

TEST_F(SidebarCanvasPdfTest, APdfThatCannotBeReadOrParsedEndsInTheRedBarAndAddsNoRow) {
    NoteScreenState& s = open();
    const QString path = writePdf(QStringLiteral("scan.pdf"));
    // `arrange` runs just before the pick and does nothing unless a case supplies it. `errorStart`
    // only has to occur somewhere in the pipeline's error.
    struct Case {
        const char* name;
        norv::test::FakeDocumentParseServer::Reply reply;
        QString pickedPath;
        QString errorStart;
        std::function<void()> arrange = [] {};
    };
    // The reply is a successful one, but its only element is a figure, so the document yields no
    // text to store.
    norv::test::FakeDocumentParseServer::Reply onlyFigures;
    onlyFigures.elements = {ParseElement{1, QStringLiteral("figure"), QStringLiteral("![chart]"), QString()}};
    norv::test::FakeDocumentParseServer::Reply refused;
    refused.status = 500;
    // The case without a key comes last because its change to the keys file stays in force for the
    // rest of the test. Its reply is left at the default, since the parse service is not reached
    // without the key.
    const QList<Case> cases{
        {"no text", onlyFigures, path, QStringLiteral("텍스트를 추출할 수 없습니다.")},
        {"parse refused", refused, path, QStringLiteral("Upstage API 호출 실패")},
        {"no key for the parse service",
         {},
         path,
         QStringLiteral("Upstage API key not available"),
         [&] {
             // Writes the file anew with only the other provider's key, so the parse key is gone
             // rather than wrong.
             QFile keys(
                 norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("notes-backend"))));
             ASSERT_TRUE(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
             keys.write(QJsonDocument(QJsonObject{{"OPENAI_API_KEY", "sk-openai"}}).toJson());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        parser.reply = c.reply;
        c.arrange();
        // The task is started without being awaited, because the pipeline's pauses need the clock
        // moved on meanwhile. The first message marks the end of the run.
        ASSERT_TRUE(pickPdf(
            c.pickedPath, [&] { actions->addPdf(); }, [&] { return !messages.isEmpty(); }));
        const PdfProcessingState pipeline = norv::container().read(pdfViewModelProvider);
        // The snack bar says what went wrong, not only that something did.
        EXPECT_EQ(messages, (QList<SidebarMessage>{{QStringLiteral("PDF 처리 중 오류가 발생했습니다: ") +
                                                        pipeline.errorMessage.value_or(QString()),
                                                    true}}));
        EXPECT_EQ(pipeline.status, PdfProcessingStatus::error);
        EXPECT_TRUE(pipeline.errorMessage.value_or(QString()).contains(c.errorStart))
            << pipeline.errorMessage.value_or(QString()).toStdString();
        // The progress dialog may close a little after the message, so its disappearance is waited
        // for rather than checked at once.
        ASSERT_TRUE(waitUntil([&] { return !shown<PdfProcessingProgressDialog>(); }));
        settleBackend();
        EXPECT_TRUE(rows(QStringLiteral("pdf_documents"), QStringLiteral("user_id"), me()).isEmpty());
        EXPECT_TRUE(s.pdfDocuments.isEmpty());
        EXPECT_FALSE(s.showPdfViewer);
    }

    // A file that cannot be read fails before the pipeline.
    messages.clear();
    // No file of this name was written, so reading it fails. That happens before the pipeline and
    // its pauses, which is why the task can be awaited without moving the clock.
    picked = dir.filePath(QStringLiteral("missing.pdf"));
    norv::test::ConsoleCapture console;
    wait(actions->addPdf());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("PDF 파일 선택 중 오류가 발생했습니다: ")));
    EXPECT_TRUE(messages[0].second);
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ Error selecting PDF file: ")).size(), 1);
    // Two of the four attempts reach the parse service: the one without text and the refused one.
    // The missing key and the missing file stop earlier.
    EXPECT_EQ(parser.calls().size(), 2);
}

TEST_F(SidebarCanvasPdfTest, TheScreensButtonsCreateACanvasAndAddAPdfThatIsListedOpenedAndAnnounced) {
    const QString noteId = addNote(QStringLiteral("Diary"));
    addPdf(QStringLiteral("older.pdf"));
    NoteScreen& shownScreen = openScreen();
    NoteScreenState& s = shownScreen.state();
    // This screen was not made by open(), so its messages have to be directed to the test's list
    // here.
    s.setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
    // The typed text is left in the open note, so that opening the PDF later has something to
    // store first.
    editNote(s, 0, QStringLiteral(" and more"));

    // The canvas button asks for a title.
    QTest::mouseClick(shownScreen.findChild<QToolButton*>(QStringLiteral("createCanvasButton")),
                      Qt::LeftButton);
    QPointer<CreateCanvasDialog> create = shownScreen.findChild<CreateCanvasDialog*>();
    ASSERT_TRUE(create);
    QTest::mouseClick(create->cancelButton(), Qt::LeftButton);
    // Cancelling must also remove the dialog, so that nothing covers the screen for the steps that
    // follow.
    EXPECT_TRUE(waitUntil([&] { return !create; }));
    // The tree's menu requests open the canvas and PDF menus.
    Q_EMIT shownScreen.tree()->pdfMenuRequested(s.pdfDocuments[0], QPoint(50, 50));
    EXPECT_NE(shownScreen.menus()->contextMenuEntry(), nullptr);
    // The menu is taken away before the PDF button is clicked.
    shownScreen.menus()->removeOverlay();

    // Two paragraphs with text, in contrast to the figure-only reply, so the pipeline has
    // something to work on and can complete.
    parser.reply.elements = {
        ParseElement{1, QStringLiteral("paragraph"), QStringLiteral("apple harvest"), QString()},
        ParseElement{2, QStringLiteral("paragraph"), QStringLiteral("banana prices"), QString()}};
    norv::test::ConsoleCapture console;
    const QString path = writePdf(QStringLiteral("report.pdf"));
    // The pick starts from a click on the screen's own button, so the whole path from the button
    // to the finished row is covered. A failure would end the wait as well, since it also sends a
    // message; the comparison below tells them apart.
    ASSERT_TRUE(pickPdf(
        path,
        [&] {
            QTest::mouseClick(shownScreen.findChild<QToolButton*>(QStringLiteral("selectPdfButton")),
                              Qt::LeftButton);
        },
        [&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages,
              (QList<SidebarMessage>{{QStringLiteral("PDF 파일이 추가되었습니다: report.pdf"), false}}));
    const QJsonArray stored =
        rows(QStringLiteral("pdf_documents"), QStringLiteral("file_name"), QStringLiteral("report.pdf"));
    ASSERT_EQ(stored.size(), 1);
    const QString id = stored[0][QStringLiteral("id")].toString();
    EXPECT_TRUE(stored[0][QStringLiteral("folder_id")].isNull());
    EXPECT_EQ(stored[0][QStringLiteral("status")].toString(), QStringLiteral("completed"));
    // Sorted before the comparison because the order of the list is not the point here, only which
    // PDFs it holds.
    QStringList listed = pdfNames(s);
    listed.sort();
    EXPECT_EQ(listed, QStringList({QStringLiteral("older.pdf"), QStringLiteral("report.pdf")}));
    // The id comes from the stored row, so the viewer must show the PDF just added and not
    // older.pdf.
    EXPECT_EQ(s.selectedPdfId, id);
    EXPECT_TRUE(s.showPdfViewer);
    EXPECT_FALSE(s.showGraphView);
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    EXPECT_EQ(shownScreen.shownPane(), NoteMainPane::Pdf);
    EXPECT_TRUE(waitUntil([&] { return shownScreen.findChild<PdfProcessingProgressDialog*>() == nullptr; }));
    // The note was stored before the PDF took its place.
    EXPECT_EQ(storedNoteText(noteId), QStringLiteral("Diary and more\n"));
    const int pickedLine = console.lines().indexOf(QStringLiteral("📄 선택된 파일: report.pdf"));
    // At least 1, not 0, because the next check reads the line before this one.
    ASSERT_GE(pickedLine, 1);
    EXPECT_EQ(console.lines()[pickedLine - 1], QStringLiteral("📁 PDF 파일 선택 시작..."));
    EXPECT_EQ(console.lines()[pickedLine + 1],
              QStringLiteral("📏 파일 크기: %1 bytes").arg(QFileInfo(path).size()));
    EXPECT_EQ(console.lines()[pickedLine + 2], QStringLiteral("📂 파일 경로: ") + path);
    // These lines may stand anywhere in the output; only the lines around the chosen file are
    // checked for their order.
    for (const char* line :
         {"🔄 Upstage Document Parse 시작...", "🎉 Upstage API 분석 완료!", "✅ PDF 처리 완료"})
        EXPECT_TRUE(console.contains(QString::fromUtf8(line))) << line;
    // The whole file is parsed in a single request.
    EXPECT_EQ(parser.calls().size(), 1);
}

}  // namespace
}  // namespace app::test
