// The drawing screen with the bundled page, as the program runs it: served from the program's assets,
// under X, with every outside request blocked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <vector>

#include "app/common/assets.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/canvas/views/excalidraw_scene.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/app/canvas/web/drawing_json.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Tests run as root in containers, where the engine's sandbox refuses to start.
const bool excalidrawSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// A drawing of pen strokes with Korean labels, as the page stores them, grown to `bytes` of compact JSON:
// its text needs two bytes a character in local storage, and its points take many lines when indented.
QString penDrawing(qsizetype bytes) {
    QJsonArray points;
    for (int i = 0; i < 200; ++i) points.append(QJsonArray{i * 1.5, (i % 17) * 2.25});
    const auto element = [&](int n) {
        const bool label = n % 4 == 0;
        QJsonObject element = drawingElement(QStringLiteral("element-%1").arg(n),
                                             label ? QStringLiteral("text") : QStringLiteral("freedraw"),
                                             n * 3.0, n * 2.0, 300, 40, 1000 + n, 3, 2000 + n);
        element.insert("frameId", QJsonValue::Null);
        element.insert("roundness", QJsonValue::Null);
        element.insert("boundElements", QJsonValue::Null);
        element.insert("updated", 1735689600000.0);
        element.insert("link", QJsonValue::Null);
        element.insert("locked", false);
        if (label) {
            element.insert("text", QStringLiteral("회의 메모 %1: 다음 주 일정 확인").arg(n));
        } else {
            element.insert("points", points);
        }
        return element;
    };
    QJsonArray elements;
    qsizetype size = 0;
    for (int n = 0;; ++n) {
        const QJsonObject next = element(n);
        const qsizetype nextSize = QJsonDocument(next).toJson(QJsonDocument::Compact).size() + 1;
        if (size + nextSize + 200 > bytes) break;
        elements.append(next);
        size += nextSize;
    }
    return drawingText(elements);
}

// A drawing with one embedded picture of `bytes` of base64.
QString pictureDrawing(qsizetype bytes) {
    const QString url = QStringLiteral("data:image/png;base64,") + QString(bytes, u'A');
    return QStringLiteral(
               R"({"type":"excalidraw","version":2,"elements":[],"appState":{},"files":{"picture":{"mimeType":"image/png","dataURL":")") +
           url + QStringLiteral(R"("}}})");
}

// A text of the hand-drawn font, as the page stores it.
QJsonObject wordsElement() {
    QJsonObject words =
        drawingElement(QStringLiteral("words"), QStringLiteral("text"), 100, 300, 200, 25, 8, 1, 8);
    words.insert("text", QStringLiteral("다음 주 일정"));
    words.insert("originalText", QStringLiteral("다음 주 일정"));
    words.insert("fontSize", 20);
    words.insert("fontFamily", 1);
    return words;
}

class ExcalidrawPageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        norv::web::setAssetFolder(assetPath(QString()));
        userId = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    }
    void TearDown() override {
        closeScreen();
        for (auto& task : saving) norv::test::wait(task);
        AppFixture::TearDown();
    }

    // Opens `canvas` the way the note screen does: every report creates or updates the row.
    void open(const CanvasModel& canvas) {
        screen = std::make_unique<ExcalidrawScreen>(canvas, [this](CanvasModel reported) {
            reports.push_back(reported);
            CanvasViewModel& model = norv::container().notifier(canvasProvider);
            saving.push_back(reported.id ? model.updateCanvas(reported) : model.createCanvas(reported));
        });
        screen->resize(1000, 700);
        screen->show();
    }

    // The disposal still talks to the page; its state (and the page) go once that is done.
    void closeScreen() {
        if (!screen) return;
        QPointer<ExcalidrawScreenState> state = screen->state();
        screen.reset();
        EXPECT_TRUE(norv::test::waitUntil([&] { return state.isNull(); }));
    }

    void waitForLoad() {
        ASSERT_TRUE(norv::test::waitUntil([&] { return screen->state()->isContentLoaded(); }, 60000));
    }

    QJsonValue script(const QString& source) {
        return norv::test::wait(screen->state()->webView()->runScript(source));
    }

    // The elements of the drawing reported last.
    QJsonArray reportedElements() const {
        return reports.back()
            .getExcalidrawContent()
            .value_or(QJsonObject())
            .value(QStringLiteral("elements"))
            .toArray();
    }

    std::optional<CanvasModel> storedCanvas(const QString& id) {
        return norv::test::wait(norv::container().read(canvasRepositoryProvider)->getCanvas(id));
    }

    QString userId;
    std::unique_ptr<ExcalidrawScreen> screen;
    std::vector<CanvasModel> reports;
    std::vector<QCoro::Task<std::optional<QString>>> saving;
};

TEST_F(ExcalidrawPageTest, ThePageLoadsFromTheBundleWithoutTheNetwork) {
    norv::test::ConsoleCapture console;
    open(CanvasModel(QStringLiteral("empty"), userId, QStringLiteral("excalidraw")));
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("HTML 콘텐츠 로드 완료")));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ 새로운 캔버스 - 빈 상태로 시작")));
    EXPECT_TRUE(console.contains(QStringLiteral("Excalidraw 라이브러리 사용 가능")));
    EXPECT_TRUE(console.contains(QStringLiteral("다이어그램 로드 완료")));
    EXPECT_FALSE(screen->loadingOverlay()->isVisible());
    EXPECT_EQ(script(QStringLiteral("location.origin")).toString(), QStringLiteral("norv-app://app"));
    // The hand-drawn font comes from the bundle.
    script(
        QStringLiteral("window.fontsLoaded = null; document.fonts.load('20px Virgil').then(function (f) {"
                       " window.fontsLoaded = f.length; }, function (e) { window.fontsLoaded = -1; })"));
    QJsonValue fonts;
    ASSERT_TRUE(norv::test::waitUntil([&] {
        fonts = script(QStringLiteral("window.fontsLoaded"));
        return !fonts.isNull();
    }));
    EXPECT_GE(fonts.toInt(), 1);
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return !script(QStringLiteral("window.excalidrawAPI")).isNull(); }));
    EXPECT_EQ(console.count(QStringLiteral("Blocked web request")), 0)
        << console.lines().join('\n').toStdString();
}

// What the user draws reaches the row through the owner's callback and comes back when the canvas opens
// again.
TEST_F(ExcalidrawPageTest, ADrawingIsReportedSavedAndRestored) {
    norv::test::ConsoleCapture console;
    CanvasViewModel& model = norv::container().notifier(canvasProvider);
    const std::optional<QString> id = norv::test::wait(
        model.createCanvas(CanvasModel(QStringLiteral("sketch"), userId, QStringLiteral("excalidraw"))));
    ASSERT_TRUE(id.has_value());
    std::optional<CanvasModel> stored = storedCanvas(*id);
    ASSERT_TRUE(stored.has_value());
    open(*stored);
    waitForLoad();
    EXPECT_TRUE(reports.empty()) << "the empty editor as it starts is nobody's drawing";

    script(QStringLiteral(
        "window.excalidrawLibApi.updateScene({ elements: ExcalidrawLib.convertToExcalidrawElements(["
        "{ type: 'rectangle', id: 'rect-1', x: 10, y: 20, width: 100, height: 50 }], { regenerateIds: false "
        "}) })"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(console.contains(QStringLiteral("Excalidraw 변경사항 디바운스 저장됨: 1개 요소")));
    for (auto& task : saving) EXPECT_EQ(norv::test::wait(task), id);
    saving.clear();
    stored = storedCanvas(*id);
    ASSERT_TRUE(stored.has_value());
    const QJsonObject scene = stored->getExcalidrawContent().value_or(QJsonObject());
    EXPECT_EQ(scene.value(QStringLiteral("type")), QJsonValue(QStringLiteral("excalidraw")));
    ASSERT_EQ(scene.value(QStringLiteral("elements")).toArray().size(), 1);
    EXPECT_EQ(
        scene.value(QStringLiteral("elements")).toArray().first().toObject().value(QStringLiteral("id")),
        QJsonValue(QStringLiteral("rect-1")));
    EXPECT_EQ(screen->canvas().content, stored->content);

    closeScreen();
    for (auto& task : saving) norv::test::wait(task);
    saving.clear();
    reports.clear();
    console.clear();
    open(*storedCanvas(*id));
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("🔄 데이터 로딩 결과: ")));
    EXPECT_EQ(console.count(QStringLiteral("재시도")), 0);
    EXPECT_EQ(script(QStringLiteral("window.getDiagramData().elements.map(function (e) { return e.id; })")),
              QJsonValue(QJsonArray{QStringLiteral("rect-1")}));
    EXPECT_TRUE(reports.empty()) << "loading the stored drawing is no change";
    EXPECT_TRUE(norv::test::wait(screen->saveCurrentDiagram()));
    EXPECT_TRUE(console.contains(QStringLiteral("localStorage에서 캔버스 저장 성공: ") + *id));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().getExcalidrawContent()->value(QStringLiteral("elements")).toArray().size(), 1);
}

// Loading a stored drawing is no change: nothing is reported, also once the change timer would have run out,
// and also for its texts, which the editor measures again once their font has loaded.
TEST_F(ExcalidrawPageTest, LoadingAStoredDrawingReportsNoChange) {
    CanvasModel canvas(QStringLiteral("loaded"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = drawingText(QJsonArray{
        drawingElement(QStringLiteral("box"), QStringLiteral("rectangle"), 100, 100, 200, 100, 7, 1, 7),
        wordsElement()});
    open(canvas);
    waitForLoad();
    EXPECT_FALSE(norv::test::waitUntil([&] { return !reports.empty(); },
                                       int(ExcalidrawScreenState::kChangeDebounce.count()) + 1500));
}

// A font that loads late, after the drawing is shown, makes the editor measure its texts again: that is no
// change. A text the user moves afterwards still is.
TEST_F(ExcalidrawPageTest, AFontLoadedLateIsNoChange) {
    CanvasModel canvas(QStringLiteral("late font"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = drawingText(QJsonArray{wordsElement()});
    open(canvas);
    waitForLoad();
    const QString version = QStringLiteral(
        "window.excalidrawLibApi.getSceneElements().find(function (e) { return e.id === 'words'; }).version");
    const int loaded = script(version).toInt();
    // As the document's font set says when a face has loaded.
    script(
        QStringLiteral("var loaded = new Event('loadingdone'); loaded.fontfaces = [{ family: 'Late', style: "
                       "'normal', weight: '400' }]; document.fonts.dispatchEvent(loaded); true"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return script(version).toInt() > loaded; }));
    EXPECT_FALSE(norv::test::waitUntil([&] { return !reports.empty(); },
                                       int(ExcalidrawScreenState::kChangeDebounce.count()) + 1500));

    script(QStringLiteral(
        "var api = window.excalidrawLibApi; api.updateScene({ elements: api.getSceneElements().map(function "
        "(e) { return Object.assign({}, e, { x: e.x + 40, version: e.version + 1, versionNonce: "
        "e.versionNonce "
        "+ 1 }); }) }); true"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return !reports.empty(); }));
    const QJsonArray elements = reportedElements();
    ASSERT_EQ(elements.size(), 1);
    EXPECT_EQ(elements[0].toObject().value(QStringLiteral("x")).toDouble(),
              script(QStringLiteral("window.excalidrawLibApi.getSceneElements()[0].x")).toDouble());
}

// What is drawn on the editor while the drawing it was given waits to be shown (a hidden page, fonts still
// loading) is reported with that drawing and stays once the drawing is shown.
TEST_F(ExcalidrawPageTest, StrokesDrawnBeforeTheDrawingIsShownAreKept) {
    CanvasModel canvas(QStringLiteral("waiting"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = drawingText(QJsonArray{
        drawingElement(QStringLiteral("box"), QStringLiteral("rectangle"), 100, 100, 200, 100, 7, 1, 7)});
    screen = std::make_unique<ExcalidrawScreen>(
        canvas, [this](CanvasModel reported) { reports.push_back(reported); });
    screen->resize(1000, 700);
    ASSERT_TRUE(norv::test::waitUntil(
        [&] {
            return screen->state()->webView() &&
                   script(QStringLiteral(
                              "window.excalidrawLibApi && window.getDiagramData && "
                              "window.getDiagramData() ? window.getDiagramData().elements.length : 0"))
                           .toInt() == 1;
        },
        60000));
    ASSERT_EQ(script(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("hidden"));
    script(QStringLiteral(
        "window.excalidrawLibApi.updateScene({ elements: ExcalidrawLib.convertToExcalidrawElements(["
        "{ type: 'ellipse', id: 'pen-1', x: 400, y: 300, width: 40, height: 40 }], { regenerateIds: false }) "
        "}); true"));
    const auto ids = [](const QJsonArray& elements) {
        QStringList found;
        for (const QJsonValue& element : elements)
            found.append(element.toObject().value(QStringLiteral("id")).toString());
        found.sort();
        return found.join(u',');
    };
    ASSERT_TRUE(norv::test::waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(ids(reportedElements()), QStringLiteral("box,pen-1"));

    screen->show();
    waitForLoad();
    EXPECT_TRUE(norv::test::waitUntil([&] {
        return ids(script(QStringLiteral("window.excalidrawLibApi.getSceneElements()")).toArray()) ==
               QStringLiteral("box,pen-1");
    }));
    EXPECT_EQ(ids(script(QStringLiteral("window.getDiagramData().elements")).toArray()),
              QStringLiteral("box,pen-1"));
}

// Counts the animation frames the page asks for (window.frameRequests) over its next two frames
// (window.framesPassed).
const char* const kCountFrameRequests = R"JS(
  window.frameRequests = 0;
  window.framesPassed = 0;
  var ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function (callback) { window.frameRequests++; return ask(callback); };
  ask(function () { window.framesPassed++; ask(function () { window.framesPassed++; }); });
  true;
)JS";

// A drawing shown idle asks for no animation frames: over two frames of the page, nothing of the editor
// asks for the next one.
TEST_F(ExcalidrawPageTest, AnIdleDrawingAsksForNoAnimationFrames) {
    open(CanvasModel(QStringLiteral("idle"), userId, QStringLiteral("excalidraw")));
    waitForLoad();
    script(QString::fromLatin1(kCountFrameRequests));
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return script(QStringLiteral("window.framesPassed")).toInt() == 2; }));
    EXPECT_EQ(script(QStringLiteral("window.frameRequests")).toInt(), 0);
}

// A page hidden while its drawing loads paints nothing, and the loading layer stops waiting for it after a
// while: the paint report it was sent asks for no frames once the page is shown.
TEST_F(ExcalidrawPageTest, ADrawingShownAfterThePaintWaitGaveUpAsksForNoAnimationFrames) {
    screen = std::make_unique<ExcalidrawScreen>(
        CanvasModel(QStringLiteral("idle later"), userId, QStringLiteral("excalidraw")), [](CanvasModel) {});
    screen->resize(1000, 700);
    waitForLoad();
    ASSERT_EQ(script(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("hidden"));
    screen->show();
    ASSERT_TRUE(norv::test::waitUntil(
        [&] { return script(QStringLiteral("document.visibilityState")).toString() == "visible"; }));
    script(QString::fromLatin1(kCountFrameRequests));
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return script(QStringLiteral("window.framesPassed")).toInt() == 2; }));
    EXPECT_EQ(script(QStringLiteral("window.frameRequests")).toInt(), 0);
}

// Saving a drawing prints what happened, never the drawing: the page's own log lines stay in the page.
TEST_F(ExcalidrawPageTest, ASaveLeavesNothingOfTheDrawingOnTheConsole) {
    CanvasModel canvas(QStringLiteral("private sketch"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    open(canvas);
    waitForLoad();
    norv::test::ConsoleCapture console;
    script(QStringLiteral(
        "window.excalidrawLibApi.updateScene({ elements: ExcalidrawLib.convertToExcalidrawElements(["
        "{ type: 'text', id: 'words-1', x: 10, y: 20, text: 'meet Kim at the quiet harbour' }],"
        " { regenerateIds: false }) })"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(norv::test::wait(screen->saveCurrentDiagram()));
    EXPECT_TRUE(console.contains(QStringLiteral("localStorage에서 캔버스 저장 성공: ") + *canvas.id))
        << console.lines().join('\n').toStdString();
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("quiet harbour"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("words-1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("\"elements\""))) << line.toStdString();
    }
}

// A scene the page hands back whole, once through local storage and once through the page query (quoted
// once more, as some pages answer it), and no scene at all, which keeps what the case before reported.
TEST_F(ExcalidrawPageTest, SavingFallsBackFromLocalStorageToThePageQueryToWhatIsThere) {
    const QString storedScene =
        QStringLiteral(R"({"type":"excalidraw","elements":[{"id":"kept"}],"appState":{}})");
    CanvasModel canvas(QStringLiteral("fallbacks"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = storedScene;
    open(canvas);
    waitForLoad();
    reports.clear();
    saving.clear();

    const QString hidePageRoots = QStringLiteral(
        "window.excalidrawAPI = null; window.getExcalidrawAPI = null;"
        "['excalidraw', 'excalidraw-app', 'excalidraw-container'].forEach(function (name) {"
        "  document.querySelectorAll('.' + name).forEach(function (e) { e.classList.remove(name); }); });");
    const struct {
        const char* what;
        QString prepare;
        const char* line;
        QString elementId;
    } cases[] = {
        {"local storage",
         QStringLiteral(R"(localStorage.setItem('excalidraw', JSON.stringify({ type: 'excalidraw', version: 2,
             elements: [{ id: 'from-storage' }], appState: {}, files: {} })))"),
         "localStorage에서 캔버스 저장 성공: ", QStringLiteral("from-storage")},
        {"quoted page query", QStringLiteral(R"(localStorage.removeItem('excalidraw');
             window.excalidrawAPI = { getSceneElements: function () { return [{ id: 'from-query', text: 'say "hi"' }]; },
               getAppState: function () { return {}; }, getFiles: function () { return {}; } };
             var plain = JSON.stringify;
             JSON.stringify = function (v) { JSON.stringify = plain; return plain(plain(v)); };)"),
         "직접 API 접근으로 캔버스 저장 성공: ", QStringLiteral("from-query")},
        {"nothing found", QStringLiteral("localStorage.removeItem('excalidraw');") + hidePageRoots,
         "이전에 저장된 데이터 유지 (새 데이터를 찾지 못함)", QStringLiteral("from-query")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        norv::test::ConsoleCapture console;
        reports.clear();
        script(c.prepare);
        EXPECT_TRUE(norv::test::wait(screen->saveCurrentDiagram()));
        EXPECT_TRUE(console.contains(QString::fromUtf8(c.line) +
                                     (QString::fromUtf8(c.line).endsWith(u' ') ? *canvas.id : QString())))
            << console.lines().join('\n').toStdString();
        ASSERT_EQ(reports.size(), 1u);
        const QJsonArray elements = reportedElements();
        ASSERT_EQ(elements.size(), 1);
        EXPECT_EQ(elements.first().toObject().value(QStringLiteral("id")).toString(), c.elementId);
        EXPECT_EQ(screen->canvas(), reports.back());
        EXPECT_TRUE(reports.back().updatedAt.has_value());
    }
    // Nothing found and nothing stored: nothing to report.
    {
        SCOPED_TRACE("the previous content was the one from the last report");
        CanvasModel handed = canvas;
        handed.content.clear();
        closeScreen();
        reports.clear();
        saving.clear();
        open(handed);
        waitForLoad();
        norv::test::ConsoleCapture console;
        script(QStringLiteral("localStorage.removeItem('excalidraw');") + hidePageRoots);
        EXPECT_FALSE(norv::test::wait(screen->saveCurrentDiagram()));
        EXPECT_TRUE(console.contains(QStringLiteral("데이터를 찾는 모든 방법이 실패함")));
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(ExcalidrawPageTest, AfterFullCleanupThePageIsClearedAndSavingAnswersFalse) {
    open(CanvasModel(QStringLiteral("cleaned"), userId, QStringLiteral("excalidraw")));
    waitForLoad();
    script(QStringLiteral("localStorage.setItem('excalidraw', '{}'); sessionStorage.setItem('x', '1');"));
    norv::test::wait(screen->fullCleanup());
    EXPECT_EQ(screen->state()->webViewController(), nullptr);
    ASSERT_NE(screen->state()->webView(), nullptr);
    EXPECT_EQ(script(QStringLiteral("localStorage.length + sessionStorage.length")), QJsonValue(0));
    norv::test::ConsoleCapture console;
    EXPECT_FALSE(norv::test::wait(screen->saveCurrentDiagram()));
    EXPECT_TRUE(console.contains(QStringLiteral("다이어그램 저장 불가")));
    EXPECT_TRUE(reports.empty());
}

// A drawing just under the limit, of the kind that takes the most room in the page, loads at the first try.
// A drawing loaded while its page is hidden (the engine keeps a hidden page at a size of its own) is centred
// in the page once it is shown at its real size.
TEST_F(ExcalidrawPageTest, ADrawingLoadedWhileHiddenIsCentredOnceShown) {
    CanvasModel canvas(QStringLiteral("hidden"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = drawingText(QJsonArray{
        drawingElement(QStringLiteral("box"), QStringLiteral("rectangle"), 100, 100, 200, 100, 7, 1, 7)});
    screen = std::make_unique<ExcalidrawScreen>(canvas, [](CanvasModel) {});
    screen->resize(1000, 700);
    ASSERT_TRUE(norv::test::waitUntil(
        [&] {
            return screen->state()->webView() &&
                   script(QStringLiteral("window.getDiagramData && window.getDiagramData() ? "
                                         "window.getDiagramData().elements.length : 0"))
                           .toInt() == 1;
        },
        60000));
    EXPECT_EQ(script(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("hidden"));

    screen->show();
    // The middle of the page, and where the middle of the rectangle (200, 150 in the drawing) is shown.
    const QString centres = QStringLiteral(
        "(function () { var s = window.excalidrawLibApi.getAppState(); return [window.innerWidth / 2, "
        "window.innerHeight / 2, (200 + s.scrollX) * s.zoom.value, (150 + s.scrollY) * s.zoom.value]; })()");
    QJsonArray shown;
    ASSERT_TRUE(norv::test::waitUntil([&] {
        shown = script(centres).toArray();
        return shown.size() == 4 && shown[0].toDouble() > 300;
    }));
    waitForLoad();
    shown = script(centres).toArray();
    EXPECT_NEAR(shown[2].toDouble(), shown[0].toDouble(), 2.0);
    EXPECT_NEAR(shown[3].toDouble(), shown[1].toDouble(), 2.0);
}

TEST_F(ExcalidrawPageTest, ADrawingAtTheLimitFitsThePage) {
    const QString content = penDrawing(kMaxSceneTextLength - 16);
    ASSERT_LE(content.toUtf8().size(), kMaxSceneTextLength);
    ASSERT_GT(content.toUtf8().size(), kMaxSceneTextLength - 64 * 1024);
    norv::test::ConsoleCapture console;
    CanvasModel canvas(QStringLiteral("full"), userId, QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = content;
    open(canvas);
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("🔄 데이터 로딩 결과: {\"message\":\"Loaded ")))
        << console.lines().join('\n').toStdString().substr(0, 4000);
    EXPECT_EQ(console.count(QStringLiteral("재시도")), 0);
    EXPECT_FALSE(screen->messageBanner()->isVisible());
    EXPECT_GT(script(QStringLiteral("localStorage.getItem('excalidraw').length")).toDouble(),
              3.0 * 1024 * 1024);
}

// A drawing over the limit is refused as the screen opens, with its size and the limit; it never reaches
// the page, and the stored row keeps it as it was.
TEST_F(ExcalidrawPageTest, AnOverLargeDrawingIsRefusedAtOnceAndKept) {
    const QString content = pictureDrawing(8 * 1024 * 1024);
    CanvasViewModel& model = norv::container().notifier(canvasProvider);
    CanvasModel canvas(QStringLiteral("huge"), userId, QStringLiteral("excalidraw"));
    canvas.content = content;
    const std::optional<QString> id = norv::test::wait(model.createCanvas(canvas));
    ASSERT_TRUE(id.has_value());
    const std::optional<CanvasModel> before = storedCanvas(*id);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->content.size(), content.size());

    norv::test::ConsoleCapture console;
    open(*before);
    const QString expected =
        QStringLiteral("저장된 그림을 읽을 수 없습니다: 그림 데이터가 너무 큽니다 (%1 MB, 한도 4.0 MB)")
            .arg(QString::number(double(content.size()) / (1024 * 1024), 'f', 1));
    EXPECT_TRUE(expected.contains(QStringLiteral("(8.0 MB,"))) << expected.toStdString();
    EXPECT_TRUE(screen->messageBanner()->isVisible());
    EXPECT_EQ(screen->messageBanner()->text(), expected);
    waitForLoad();
    EXPECT_EQ(console.count(QStringLiteral("데이터 로딩 결과")), 0);
    EXPECT_EQ(console.count(QStringLiteral("재시도")), 0);
    EXPECT_EQ(screen->messageBanner()->text(), expected);
    EXPECT_EQ(script(QStringLiteral("localStorage.getItem('excalidraw')")), QJsonValue(QJsonValue::Null));
    // What the page shows is not this drawing: nothing it reports replaces the row.
    script(QStringLiteral(
        "window.excalidrawLibApi.updateScene({ elements: ExcalidrawLib.convertToExcalidrawElements(["
        "{ type: 'rectangle', id: 'stray', x: 1, y: 2, width: 3, height: 4 }]) })"));
    closeScreen();
    for (auto& task : saving) norv::test::wait(task);
    const std::optional<CanvasModel> after = storedCanvas(*id);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->content == content);
    for (const CanvasModel& reported : reports) EXPECT_TRUE(reported.content == content);
}

}  // namespace
}  // namespace app::test
