// Opening canvases from the note screen and storing what their drawing views report, without a page: the
// views themselves are tested with the bundled page.
#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/system/app_lifecycle.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using Change = NoteScreenState::Change;

class NoteScreenCanvasesTest : public NoteScreenFixture {
protected:
    void TearDown() override {
        state.reset();
        NoteScreenFixture::TearDown();
    }

    NoteScreenState& start() {
        {
            // The loads must not be answered before the notifications are recorded.
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            state = std::make_unique<NoteScreenState>(&lifecycle);
            state->setMessageSink([this](const QString& text, bool error) {
                messages.append({text, error});
            });
            record(*state);
        }
        EXPECT_TRUE(waitLoaded());
        return *state;
    }

    // The stored rows of `canvases` titled `title`.
    QJsonArray canvasRows(const QString& title) {
        return wait(backend()
                        .from(QStringLiteral("canvases"))
                        .select()
                        .eq(QStringLiteral("title"), title)
                        .execute())
            .toArray();
    }

    QString storedContent(const QString& title) {
        return canvasRows(title)[0][QStringLiteral("content")].toString();
    }
    // From here on the program's clock stands still until the test moves it.
    void holdClock() { usingClock.emplace(clock); }

    // A version of the canvas made here as `title`: every version of one canvas carries its draft.
    CanvasModel drawing(const QString& title, const QString& content) {
        CanvasModel canvas(title, me(), QStringLiteral("excalidraw"));
        canvas.draftKey = QStringLiteral("draft-") + title;
        canvas.content = content;
        return canvas;
    }

    norv::Messenger messenger;
    norv::AppLifecycle lifecycle{&messenger};
    std::unique_ptr<NoteScreenState> state;
    QList<QPair<QString, bool>> messages;
    norv::FakeClock clock;
    std::optional<norv::ScopedClock> usingClock;
};

TEST_F(NoteScreenCanvasesTest, ReportsOfANewCanvasInsertItOnceAndItsNewestVersionFollows) {
    NoteScreenState& s = start();
    {
        // Every report arrives before the first insert is answered.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        for (const char* scene : {R"({"v":1})", R"({"v":2})", R"({"v":3})"})
            s.updateCanvas(drawing(QStringLiteral("sketch"), QString::fromUtf8(scene)));
    }
    ASSERT_EQ(s.canvases.size(), 1);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray rows = canvasRows(QStringLiteral("sketch"));
        return rows.size() == 1 && rows[0][QStringLiteral("content")].toString() == R"({"v":3})";
    }));
    ASSERT_TRUE(s.canvases[0].id.has_value());
    EXPECT_EQ(*s.canvases[0].id, canvasRows(QStringLiteral("sketch"))[0][QStringLiteral("id")].toString());
    EXPECT_EQ(s.canvases[0].content, QStringLiteral(R"({"v":3})"));
    EXPECT_TRUE(messages.isEmpty());

    // A later report updates the same row.
    CanvasModel later = s.canvases[0];
    later.content = QStringLiteral(R"({"v":4})");
    s.updateCanvas(later);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray rows = canvasRows(QStringLiteral("sketch"));
        return rows.size() == 1 && rows[0][QStringLiteral("content")].toString() == R"({"v":4})";
    }));
    EXPECT_EQ(s.canvases.size(), 1);
}

TEST_F(NoteScreenCanvasesTest, CanvasWritesThatFailAreShownAsFailures) {
    const QString id = addCanvas(QStringLiteral("kept"));
    NoteScreenState& s = start();
    struct Case {
        norv::backend::Operation refused;
        bool withId;
        const char* line;
    };
    for (const Case& c :
         {Case{norv::backend::Operation::Update, true, "❌ Error saving canvas to Supabase: "},
          Case{norv::backend::Operation::Insert, false, "❌ 새 캔버스 생성 실패 - ID가 null"}}) {
        SCOPED_TRACE(c.withId);
        tables->table = QStringLiteral("canvases");
        tables->operation = c.refused;
        tables->refuse = true;
        messages.clear();
        norv::test::ConsoleCapture console;
        CanvasModel canvas =
            c.withId ? s.canvases[0] : drawing(QStringLiteral("fresh"), QStringLiteral("{}"));
        canvas.content = QStringLiteral(R"({"lost":true})");
        wait(s.saveCanvas(canvas));
        tables->refuse = false;
        EXPECT_TRUE(console.contains(QString::fromUtf8(c.line)));
        EXPECT_FALSE(console.contains(QStringLiteral("✅")));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].first.startsWith(QStringLiteral("캔버스 저장 중 오류가 발생했습니다: ")));
        EXPECT_TRUE(messages[0].second);
    }
    EXPECT_TRUE(canvasRows(QStringLiteral("fresh")).isEmpty());
    EXPECT_NE(storedContent(QStringLiteral("kept")), QStringLiteral(R"({"lost":true})"));
    EXPECT_EQ(canvasRows(QStringLiteral("kept"))[0][QStringLiteral("id")].toString(), id);
}

TEST_F(NoteScreenCanvasesTest, SwitchingCanvasesStoresTheOpenOneAndShowsNoCanvasForAMoment) {
    addCanvas(QStringLiteral("first"));
    addCanvas(QStringLiteral("second"));
    NoteScreenState& s = start();
    holdClock();
    wait(s.selectCanvas(0));
    ASSERT_EQ(s.selectedCanvasIndex, 0);
    const QString openTitle = s.canvases[0].title;
    s.update(Change::Canvases, [&] { s.canvases[0].content = QStringLiteral(R"({"elements":[]})"); });

    // No drawing view is registered: the canvas as the list holds it is stored.
    norv::test::ConsoleCapture console;
    wait(s.selectCanvas(1));
    ASSERT_TRUE(waitUntil([&] { return s.selectedCanvasIndex == -1; }));
    EXPECT_EQ(s.pendingCanvasIndex, 1);
    EXPECT_EQ(storedContent(openTitle), QStringLiteral(R"({"elements":[]})"));
    EXPECT_TRUE(console.contains(QStringLiteral("전환 전 캔버스 ") + *s.canvases[0].id +
                                 QStringLiteral(" 간접 저장 성공")));
    clock.advance(299ms);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    clock.advance(1ms);
    EXPECT_EQ(s.selectedCanvasIndex, 1);
    EXPECT_EQ(s.pendingCanvasIndex, -1);

    // Choosing the open canvas again changes nothing.
    changes.clear();
    wait(s.selectCanvas(1));
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(NoteScreenCanvasesTest, LeavingACanvasStoresItThenAppliesTheChangeAfterAMoment) {
    addNote(QStringLiteral("note"));
    addCanvas(QStringLiteral("board"));
    NoteScreenState& s = start();
    holdClock();

    // With no canvas open the change applies at once.
    wait(s.cleanupExcalidrawBeforeTransition(Change::MainArea, [&] { s.showGraphView = true; }));
    EXPECT_TRUE(s.showGraphView);

    wait(s.selectCanvas(0));
    s.update(Change::Canvases, [&] { s.canvases[0].content = QStringLiteral(R"({"appState":{}})"); });
    bool applied = false;
    auto leaving = s.cleanupExcalidrawBeforeTransition(Change::Selection, [&] {
        applied = true;
        s.selectedNoteIndex = 0;
    });
    ASSERT_TRUE(waitUntil([&] { return s.selectedCanvasIndex == -1; }));
    EXPECT_EQ(storedContent(QStringLiteral("board")), QStringLiteral(R"({"appState":{}})"));
    EXPECT_FALSE(applied);
    clock.advance(50ms);
    wait(std::move(leaving));
    EXPECT_TRUE(applied);
    EXPECT_EQ(s.selectedNoteIndex, 0);
}

TEST_F(NoteScreenCanvasesTest, CanvasKeysAreIdsOrPositions) {
    addCanvas(QStringLiteral("stored"));
    NoteScreenState& s = start();
    s.update(Change::Canvases, [&] {
        for (int i = 0; i < 3; ++i) s.canvases.append(drawing(QStringLiteral("new"), QString()));
    });
    EXPECT_EQ(s.canvasKey(0), *s.canvases[0].id);
    EXPECT_EQ(s.canvasKey(3), QStringLiteral("canvas-3"));
    EXPECT_EQ(s.getExcalidrawKey(), nullptr);
}

TEST_F(NoteScreenCanvasesTest, OpeningAPdfOrANotePutsTheOpenCanvasAwayFirst) {
    const QString note = addNote(QStringLiteral("note"));
    addCanvas(QStringLiteral("board"));
    addPdf(QStringLiteral("paper.pdf"));
    NoteScreenState& s = start();
    holdClock();
    const QVariantMap pdf = s.pdfDocuments[0];
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>()> go;
        std::function<bool()> arrived;
    };
    const Case cases[] = {
        {"a PDF", [&] { return s.navigateToPdf(pdf); }, [&] { return s.showPdfViewer && s.selectedPdfId; }},
        {"a note by position", [&] { return s.selectNote(0); }, [&] { return s.selectedNoteIndex == 0; }},
        {"a note by id", [&] { return s.navigateToNote(note); }, [&] { return s.selectedNoteIndex == 0; }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wait(s.selectCanvas(0));
        ASSERT_EQ(s.selectedCanvasIndex, 0);
        const QString scene = QStringLiteral(R"({"round":%1})").arg(++round);
        s.update(Change::Canvases, [&] { s.canvases[0].content = scene; });
        auto going = c.go();
        ASSERT_TRUE(waitUntil([&] { return s.selectedCanvasIndex == -1; }));
        EXPECT_EQ(storedContent(QStringLiteral("board")), scene);
        EXPECT_FALSE(c.arrived());
        clock.advance(50ms);
        wait(std::move(going));
        EXPECT_TRUE(c.arrived());
        EXPECT_EQ(s.selectedCanvasIndex, -1);
    }
}

TEST_F(NoteScreenCanvasesTest, TheCanvasPaneShowsOneDrawingViewPerCanvas) {
    const QString first = addCanvas(QStringLiteral("first"));
    addCanvas(QStringLiteral("second"));
    // The clock stands still: the views build no page, so their saves find nothing to pull.
    holdClock();
    std::unique_ptr<NoteScreen> screen = loadedScreen();
    ASSERT_FALSE(HasFailure());
    NoteScreenState& s = screen->state();
    QWidget* pane = screen->findChild<QWidget*>(QStringLiteral("noteCanvasPane"));
    ASSERT_NE(pane, nullptr);
    const auto views = [pane] { return pane->findChildren<ExcalidrawScreen*>(); };
    const qint64 firstIndex = s.canvases[0].id == first ? 0 : 1;
    const qint64 secondIndex = 1 - firstIndex;

    wait(s.selectCanvas(firstIndex));
    ASSERT_EQ(views().size(), 1);
    const QPointer<ExcalidrawScreen> view = views()[0];
    EXPECT_EQ(view->canvas().title, QStringLiteral("first"));
    EXPECT_EQ(s.excalidrawKeys.value(first), view);
    EXPECT_EQ(s.getExcalidrawKey(), view);

    // A new version of the same canvas keeps its view.
    s.updateCanvas(s.canvases[firstIndex].copyWith({.content = QStringLiteral(R"({"elements":[]})")}));
    EXPECT_EQ(views().size(), 1);
    EXPECT_EQ(views()[0], view);

    // Another canvas: the first view is cleaned up and goes, and after the pause the second one comes.
    norv::test::ConsoleCapture console;
    wait(s.selectCanvas(secondIndex));
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }));
    // Its page (none here) gave no drawing: the canvas as the list holds it is stored.
    EXPECT_TRUE(
        console.contains(QStringLiteral("전환 전 캔버스 ") + first + QStringLiteral(" 간접 저장 성공")));
    EXPECT_TRUE(views().isEmpty());
    clock.advance(300ms);
    ASSERT_EQ(views().size(), 1);
    EXPECT_EQ(views()[0]->canvas().title, QStringLiteral("second"));

    // The graph switch saves and closes the canvas, then shows the graph; pressed again, the welcome view.
    auto* graphRow = screen->findChild<QPushButton*>(QStringLiteral("graphViewRow"));
    ASSERT_NE(graphRow, nullptr);
    graphRow->click();
    EXPECT_TRUE(waitUntil([&] { return views().isEmpty() && s.selectedCanvasIndex == -1; }));
    EXPECT_FALSE(s.showGraphView);
    clock.advance(50ms);
    EXPECT_TRUE(s.showGraphView);
    EXPECT_EQ(screen->shownPane(), NoteMainPane::Graph);
    graphRow->click();
    EXPECT_TRUE(waitUntil([&] { return screen->shownPane() == NoteMainPane::Welcome; }));
    screen.reset();
}

// A canvas made here gets its id once its insert returns, and its drawing view stays: it answers to the id
// from then on, and is not built again (which would load its page anew before the user's eyes).
TEST_F(NoteScreenCanvasesTest, ANewCanvasKeepsItsDrawingViewWhenItGetsItsId) {
    // The clock stands still: the view builds no page.
    holdClock();
    std::unique_ptr<NoteScreen> screen = loadedScreen();
    ASSERT_FALSE(HasFailure());
    NoteScreenState& s = screen->state();
    s.update(Change::Canvases, [&] { s.canvases.append(drawing(QStringLiteral("fresh"), QString())); });
    wait(s.selectCanvas(s.canvases.size() - 1));
    const QPointer<ExcalidrawScreen> view = screen->findChild<ExcalidrawScreen*>();
    ASSERT_NE(view, nullptr);

    ASSERT_TRUE(wait(s.saveCanvas(s.canvases.last())));
    ASSERT_TRUE(s.canvases.last().id.has_value());
    ASSERT_TRUE(flushEvents());
    EXPECT_FALSE(view.isNull());
    EXPECT_EQ(screen->findChildren<ExcalidrawScreen*>(), QList<ExcalidrawScreen*>{view.data()});
    EXPECT_EQ(s.excalidrawKeys.value(*s.canvases.last().id), view);
    EXPECT_EQ(s.getExcalidrawKey(), view);
    screen.reset();
}

}  // namespace
}  // namespace app::test
