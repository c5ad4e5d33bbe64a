// The note screen with a canvas open in the real drawing page: leaving the canvas stores what the page
// holds, also a drawing made a moment ago that the page has not reported yet.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QQuickWidget>
#include <QRect>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <memory>

#include "app/common/assets.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/canvas/views/create_canvas_dialog.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "app/features/canvas/views/excalidraw_scene.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "platform/web/web_window.h"
#include "tests/app/canvas/web/drawing_json.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

// Tests run as root in containers, where the engine's sandbox refuses to start.
const bool noteCanvasSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

class NoteScreenCanvasPageTest : public NoteScreenFixture {
protected:
    void SetUp() override {
        NoteScreenFixture::SetUp();
        norv::web::setAssetFolder(assetPath(QString()));
    }
    void TearDown() override {
        ExcalidrawPageKeeper::setEnabled(false);
        // The drawing view's disposal still talks to its page; the state goes once that is done.
        QPointer<ExcalidrawScreenState> page = view ? view->state() : nullptr;
        screen.reset();
        EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
        NoteScreenFixture::TearDown();
    }

    // Builds the note screen (recorded from its first state) and shows it; true once its lists are loaded.
    bool showScreen() {
        {
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            screen = std::make_unique<NoteScreen>();
            record(screen->state());
        }
        screen->resize(1200, 800);
        // As the program's window: composed for web views from its first show.
        norv::web::composeForWebViews(screen.get());
        screen->show();
        return waitLoaded();
    }

    // Opens the canvas at `index`; true once its drawing view (`view`) is there.
    bool openCanvas(int index) {
        wait(screen->state().selectCanvas(index));
        view = screen->findChild<ExcalidrawScreen*>();
        return view != nullptr;
    }
    // True once the open drawing's page has loaded it, false when it did not or the view went.
    bool pageLoaded() {
        return waitUntil([&] { return !view || view->state()->isContentLoaded(); }, 60000) && view;
    }
    // The ids of the shapes the open drawing's page holds, joined by commas.
    QString shownShapes() {
        return wait(view->state()->webView()->runScript(
                        QStringLiteral("window.excalidrawLibApi.getSceneElements().map(function (e) { return "
                                       "e.id; }).join()")))
            .toString();
    }

    std::unique_ptr<NoteScreen> screen;
    QPointer<ExcalidrawScreen> view;
};

TEST_F(NoteScreenCanvasPageTest, LeavingACanvasStoresWhatItsPageHolds) {
    const QString id = addCanvas(QStringLiteral("board"));
    ASSERT_TRUE(showScreen());
    NoteScreenState& s = screen->state();
    ASSERT_TRUE(openCanvas(0));
    ASSERT_TRUE(pageLoaded());

    wait(view->state()->webView()->runScript(QStringLiteral(
        "window.excalidrawLibApi.updateScene({ elements: ExcalidrawLib.convertToExcalidrawElements(["
        "{ type: 'ellipse', id: 'ring-1', x: 5, y: 5, width: 40, height: 40 }], { regenerateIds: false }) "
        "})")));
    // At once, before the page's own report: the graph switch saves the canvas through its page first.
    norv::test::ConsoleCapture console;
    screen->findChild<QPushButton*>(QStringLiteral("graphViewRow"))->click();
    ASSERT_TRUE(waitUntil([&] { return s.showGraphView; }));
    EXPECT_TRUE(
        console.contains(QStringLiteral("전환 전 캔버스 ") + id + QStringLiteral(" 저장 성공 (직접 호출)")));
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<CanvasModel> stored =
            wait(norv::container().read(canvasRepositoryProvider)->getCanvas(id));
        const QJsonArray elements = stored ? stored->getExcalidrawContent()
                                                 .value_or(QJsonObject())
                                                 .value(QStringLiteral("elements"))
                                                 .toArray()
                                           : QJsonArray();
        return elements.size() == 1 &&
               elements[0].toObject().value(QStringLiteral("id")) == QJsonValue(QStringLiteral("ring-1"));
    }));
}

// Pixels of strokes (near black) in the middle of what `page` shows of its page now, away from the
// editor's controls at the edges; -1 when the view draws no frames of its own.
int strokesShown(norv::web::WebView* page) {
    auto* scene = qobject_cast<QQuickWidget*>(page->engineView()->focusProxy());
    if (!scene) return -1;
    const QImage image = scene->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRect middle = image.rect().adjusted(120, 120, -120, -100);
    int count = 0;
    for (int y = middle.top(); y < middle.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = middle.left(); x < middle.right(); ++x)
            if (qRed(line[x]) < 90 && qGreen(line[x]) < 90 && qBlue(line[x]) < 90) ++count;
    }
    return count;
}

// Records what the page's view shows at the moment the loading layer goes.
class ShownWhenUncovered : public QObject {
public:
    explicit ShownWhenUncovered(norv::web::WebView* page) : page_(page) {}
    int strokes = -2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && strokes == -2) strokes = strokesShown(page_);
        return QObject::eventFilter(watched, event);
    }

private:
    norv::web::WebView* page_;
};

// A stored drawing of one rectangle with this id.
QString rectangleDrawing(const QString& id) {
    return drawingText(
        QJsonArray{drawingElement(id, QStringLiteral("rectangle"), 100, 100, 200, 100, 7, 1, 7)});
}

// With pages kept ahead (as the program runs), the canvas opened after another gets a page that loaded
// before the click: it never loads while the canvas is open, and the loading layer goes only once the
// page holds the drawing and the view shows it.
TEST_F(NoteScreenCanvasPageTest, ASecondCanvasOpensOntoAPageLoadedBeforeTheClick) {
    ExcalidrawPageKeeper::setEnabled(true);
    for (const QString& shape : {QStringLiteral("first-shape"), QStringLiteral("second-shape")}) {
        addRow(QStringLiteral("canvases"),
               QJsonObject{
                   {"title", shape},
                   {"creator_id", me()},
                   {"content", rectangleDrawing(shape)},
                   {"created_at", QStringLiteral("2026-01-01T10:%1:00").arg(counter++, 2, 10, QChar(u'0'))}});
    }
    ASSERT_TRUE(showScreen());
    NoteScreenState& s = screen->state();
    ASSERT_EQ(s.canvases.size(), 2);
    auto* keeper = screen->findChild<ExcalidrawPageKeeper*>();
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(openCanvas(0));
    ASSERT_TRUE(pageLoaded());
    const QString firstShown = shownShapes();

    // The page for the next canvas loads once this one is left.
    // The graph shows once the click's transition is through: a canvas opened before that would be closed
    // again by it.
    screen->findChild<QPushButton*>(QStringLiteral("graphViewRow"))->click();
    ASSERT_TRUE(waitUntil([&] { return view.isNull() && s.showGraphView; }));
    ASSERT_TRUE(waitUntil([&] { return keeper->hasReadyPage(); }, 60000));

    // The one page there is now: the kept one, loaded before the click.
    const QList<norv::web::WebView*> pages = screen->findChildren<norv::web::WebView*>();
    ASSERT_EQ(pages.size(), 1);
    const QPointer<norv::web::WebView> kept(pages.first());
    // Kept shown, so that the engine keeps rendering it, but nowhere on the window.
    ASSERT_TRUE(kept->isVisible());
    const auto onWindow = [&] {
        return QRect(kept->mapTo(kept->window(), QPoint()), kept->size()).intersects(kept->window()->rect());
    };
    ASSERT_FALSE(onWindow());
    // Nor within the keyboard's reach.
    ASSERT_FALSE(kept->isEnabled());
    const QSize keptSize = kept->size();

    ASSERT_TRUE(openCanvas(1));
    EXPECT_EQ(view->state()->webView(), kept.data());
    EXPECT_TRUE(view->loadingOverlay()->isVisible());
    ShownWhenUncovered uncovered(kept);
    view->loadingOverlay()->installEventFilter(&uncovered);
    ASSERT_TRUE(pageLoaded());
    EXPECT_FALSE(view->loadingOverlay()->isVisible());
    // The view showed the drawing (its rectangle's strokes) when the loading layer went, not the empty
    // editor: the layer waits for frames of the painted page to reach the view.
    EXPECT_GT(uncovered.strokes, 200);
    EXPECT_TRUE(kept->isVisible());
    EXPECT_TRUE(onWindow());
    EXPECT_TRUE(kept->isEnabled());
    // It was kept at the size it is shown at: the engine draws the drawing once, not again for a new size.
    EXPECT_EQ(kept->size(), keptSize);
    EXPECT_EQ(shownShapes(), QString(s.canvases[1].title));
    EXPECT_NE(firstShown, shownShapes());
}

// A user without canvases gets no drawing page ahead, and so no web engine: the page starts loading once the
// user sets out to make a canvas, while the canvas is being named.
TEST_F(NoteScreenCanvasPageTest, NoPageIsKeptAheadUntilTheUserMakesACanvas) {
    ExcalidrawPageKeeper::setEnabled(true);
    addNote(QStringLiteral("plain"));
    ASSERT_TRUE(showScreen());
    auto* keeper = screen->findChild<ExcalidrawPageKeeper*>();
    ASSERT_NE(keeper, nullptr);
    // Well past the moment a page starts loading for a user with canvases.
    EXPECT_FALSE(waitUntil([&] { return screen->findChild<norv::web::WebView*>() != nullptr; }, 4000));

    screen->findChild<QToolButton*>(QStringLiteral("createCanvasButton"))->click();
    const QPointer<CreateCanvasDialog> dialog = screen->findChild<CreateCanvasDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(screen->findChildren<norv::web::WebView*>().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return keeper->hasReadyPage(); }, 60000));
    dialog->reject();
}

// A kept page whose page process ends is replaced by a fresh one, onto which the canvas then opens.
TEST_F(NoteScreenCanvasPageTest, AKeptPageWhoseProcessEndsIsLoadedAnew) {
    ExcalidrawPageKeeper::setEnabled(true);
    addRow(QStringLiteral("canvases"),
           QJsonObject{
               {"title", "only-shape"}, {"creator_id", me()}, {"content", rectangleDrawing("only-shape")}});
    ASSERT_TRUE(showScreen());
    auto* keeper = screen->findChild<ExcalidrawPageKeeper*>();
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(waitUntil([&] { return keeper->hasReadyPage(); }, 60000));
    const QPointer<norv::web::WebView> lost(screen->findChild<norv::web::WebView*>());
    ASSERT_NE(lost, nullptr);
    const qint64 process = lost->engineView()->page()->renderProcessPid();
    ASSERT_GT(process, 0);

    ASSERT_EQ(::kill(pid_t(process), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return lost.isNull() && keeper->hasReadyPage(); }, 60000));
    const QList<norv::web::WebView*> pages = screen->findChildren<norv::web::WebView*>();
    ASSERT_EQ(pages.size(), 1);
    const QPointer<norv::web::WebView> fresh(pages.first());

    ASSERT_TRUE(openCanvas(0));
    EXPECT_EQ(view->state()->webView(), fresh.data());
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(shownShapes(), QStringLiteral("only-shape"));
}

// A canvas whose page's process ended is left and opened again: leaving says what could not be had from the
// page, the row keeps the drawing stored last, and the canvas opens again on a fresh page with it.
TEST_F(NoteScreenCanvasPageTest, ACanvasWhosePageEndedIsLeftAndOpenedAgain) {
    addNote(QStringLiteral("plain"));
    const QString stored = rectangleDrawing(QStringLiteral("kept-shape"));
    const QString id = addRow(QStringLiteral("canvases"),
                              QJsonObject{{"title", "board"}, {"creator_id", me()}, {"content", stored}});
    ASSERT_TRUE(showScreen());
    NoteScreenState& s = screen->state();
    ASSERT_TRUE(openCanvas(0));
    ASSERT_TRUE(pageLoaded());
    norv::web::WebView* page = view->state()->webView();
    const qint64 process = page->engineView()->page()->renderProcessPid();
    ASSERT_GT(process, 0);
    QSignalSpy ended(page, &norv::web::WebView::renderProcessEnded);
    ASSERT_EQ(::kill(pid_t(process), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));

    norv::test::ConsoleCapture console;
    wait(s.selectNote(0));
    EXPECT_EQ(s.selectedNoteIndex, 0);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    // The console says what became of the save.
    EXPECT_TRUE(
        console.contains(QStringLiteral("전환 전 캔버스 ") + id + QStringLiteral(" 저장 실패 (직접 호출)")));
    EXPECT_FALSE(console.contains(QStringLiteral("저장 성공")));
    EXPECT_TRUE(waitUntil([&] { return view.isNull(); }));
    const SnackBar* bar = SnackBar::current(screen->window());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().startsWith(
        QStringLiteral("캔버스 \"board\"의 최신 내용을 페이지에서 가져오지 못했습니다: ")))
        << bar->text().toStdString();
    const std::optional<CanvasModel> row =
        wait(norv::container().read(canvasRepositoryProvider)->getCanvas(id));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->getExcalidrawContent(), parseSceneText(stored));

    ASSERT_TRUE(openCanvas(0));
    ASSERT_TRUE(pageLoaded());
    EXPECT_EQ(shownShapes(), QStringLiteral("kept-shape"));
}

// A canvas whose page hangs is left without waiting out the page's answer limit: the screen says at once
// that the page is being asked for its drawing, and later that it did not answer; the stored drawing stays.
TEST_F(NoteScreenCanvasPageTest, ACanvasWhosePageHangsIsLeftWhileThePageIsAsked) {
    addNote(QStringLiteral("plain"));
    const QString id = addRow(QStringLiteral("canvases"),
                              QJsonObject{{"title", "board"},
                                          {"creator_id", me()},
                                          {"content", rectangleDrawing(QStringLiteral("hung-shape"))}});
    ASSERT_TRUE(showScreen());
    NoteScreenState& s = screen->state();
    ASSERT_TRUE(openCanvas(0));
    ASSERT_TRUE(pageLoaded());
    norv::web::WebView* page = view->state()->webView();
    const qint64 process = page->engineView()->page()->renderProcessPid();
    ASSERT_GT(process, 0);
    page->runScript(QStringLiteral("while (true) {}"));

    norv::test::ConsoleCapture console;
    QElapsedTimer leaving;
    leaving.start();
    const int limit = int(norv::web::kScriptAnswerLimit.count());
    wait(s.selectNote(0), 4 * limit);
    EXPECT_LT(leaving.elapsed(), limit);
    EXPECT_EQ(s.selectedNoteIndex, 0);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    const SnackBar* bar = SnackBar::current(screen->window());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("캔버스 \"board\"의 페이지에 그림을 요청하고 있습니다")))
        << bar->text().toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("저장 성공")));
    // Once the answer limit has run out, the page's silence is told.
    EXPECT_TRUE(waitUntil(
        [&] {
            bar = SnackBar::current(screen->window());
            return bar && bar->text().contains(QStringLiteral("초 안에 답하지 않았습니다"));
        },
        4 * limit));
    const std::optional<CanvasModel> row =
        wait(norv::container().read(canvasRepositoryProvider)->getCanvas(id));
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->content.contains(QStringLiteral("hung-shape")));
    // The hung page goes with its process.
    ::kill(pid_t(process), SIGKILL);
}

}  // namespace
}  // namespace app::test
