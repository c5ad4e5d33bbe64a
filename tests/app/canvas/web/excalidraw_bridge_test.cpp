// The drawing screen against a stand-in page that offers the globals the screen uses and records how it
// was called, on the fake clock: loading with its retries, debounced change reports, files the page hands
// over and the last save of the disposal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "platform/async/fake_clock.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Initialised before main runs, so the variable is set before any test can start the web engine,
// which reads its Chromium flags at start-up. It replaces a value set from outside.
const bool bridgeSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// Tests call open, then waitForLoad, and then talk to the page through script and callHandler. Two
// kinds of time are involved: the page answers in real time, while the screen's delays pass only
// when `clock` is advanced.
class ExcalidrawBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        norv::web::setAssetFolder(norv::test::sourcePath(QStringLiteral("tests/data/excalidraw_stub")));
        ASSERT_TRUE(QDir().mkpath(chosenFolder()));
    }
    void TearDown() override {
        // Comes first because the disposal still saves from the page and needs the clock. It also
        // has to finish before the members go: `reports` is destroyed before `screen`, whose
        // callback writes to it.
        closeScreen();
        norv::web::setAssetFolder(QString());
    }

    // Lies one level below the temporary directory, so a file name that leads upwards would land
    // where a test can still find it.
    QString chosenFolder() const { return QDir(outer.path()).filePath(QStringLiteral("chosen")); }

    static CanvasModel drawing(const QString& content) {
        CanvasModel canvas(QStringLiteral("drawing"), QStringLiteral("user-1"), QStringLiteral("excalidraw"));
        canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        canvas.content = content;
        // More than a year before the fake clock's start, so an empty drawing made here counts as
        // neither new nor recent and brings up the missing data warning once loaded.
        canvas.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0));
        return canvas;
    }

    // Builds the screen and waits until its page has loaded, but not yet the drawing: the load waits
    // 1 s of program time, which `loadMode` may be set in.
    void open(const CanvasModel& canvas, const char* loadMode = "succeed") {
        screen = std::make_unique<ExcalidrawScreen>(canvas, [this](CanvasModel c) { reports.push_back(c); });
        // A copy: co_return moves from what it is given.
        screen->setFolderPicker([this]() -> QCoro::Task<QString> { co_return QString(pickedFolder); });
        screen->resize(800, 600);
        screen->show();
        // The page text has to be there before the 300 ms pass, since without it no web view is
        // built and the check after the advance would fail. A failed ASSERT leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(norv::test::waitUntil([&] { return screen->state()->htmlContent().has_value(); }));
        clock.advance(300ms);
        ASSERT_NE(screen->state()->webView(), nullptr);
        // In JavaScript, && gives its last operand when the first holds, so the answer is
        // "complete" only once the bridge object exists and the document has finished loading.
        ASSERT_TRUE(norv::test::waitUntil([&] {
            return script(QStringLiteral("typeof window.norv === 'object' && document.readyState")) ==
                   QJsonValue(QStringLiteral("complete"));
        }));
        // Set before the clock moves again, because the first load call already depends on it. The
        // mode goes between single quotes, so it must not contain one.
        script(QStringLiteral("window.loadMode = '%1'").arg(QString::fromUtf8(loadMode)));
    }

    // Small steps let the page answer in real time between the screen's delays. Content counts as
    // loaded even when loading was given up or the stored text was unreadable, so tests of
    // failures wait here too.
    void waitForLoad() {
        ASSERT_TRUE(
            norv::test::waitUntilAdvancing(clock, 100ms, [&] { return screen->state()->isContentLoaded(); }));
    }

    QJsonValue script(const QString& source) {
        // Blocks until the page has answered, and needs the web view that open waits for.
        return norv::test::wait(screen->state()->webView()->runScript(source));
    }

    // Calls a handler as the page does and waits for its answer.
    QJsonValue callHandler(const QString& arguments) {
        // The count is read before the call so that the answer to an earlier call cannot be taken
        // for this one. The fake clock stands still throughout, which lets tests time delays to
        // the millisecond.
        const int before = script(QStringLiteral("window.acks")).toInt();
        script(QStringLiteral("window.call(%1)").arg(arguments));
        EXPECT_TRUE(
            norv::test::waitUntil([&] { return script(QStringLiteral("window.acks")).toInt() > before; }));
        return script(QStringLiteral("window.lastAnswer"));
    }

    // Destroys the screen and waits for its state, which lives on until the final save and
    // clean-up are done. Some of that waits on the clock, hence the advancing. A second call
    // returns at once, so a test may close the screen itself before TearDown does.
    void closeScreen() {
        if (!screen) return;
        QPointer<ExcalidrawScreenState> state = screen->state();
        screen.reset();
        EXPECT_TRUE(norv::test::waitUntilAdvancing(clock, 100ms, [&] { return state.isNull(); }));
    }

    QTemporaryDir outer;
    // Needs `outer` to be declared first, as chosenFolder reads its path. An empty value stands
    // for a folder choice the user cancelled.
    QString pickedFolder = chosenFolder();
    norv::FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(10, 0))};
    norv::ScopedClock useClock{clock};
    std::unique_ptr<ExcalidrawScreen> screen;
    std::vector<CanvasModel> reports;
};

// The stored scene has no "elements" key at all. The page must still receive an empty array, and
// the log notes that no list was found.
TEST_F(ExcalidrawBridgeTest, AStoredDrawingLoadsWithNormalisedSettingsAndFiles) {
    norv::test::ConsoleCapture console;
    open(drawing(QStringLiteral(R"({"type":"excalidraw",
        "appState":{"theme":"dark","collaborators":{"x":{}}},
        "files":{"good":{"dataURL":"data:image/png;base64,AAAA","mimeType":"image/png"},
                 "bad":{"dataURL":"data:image/png;base64,AAAA"}}})")));
    // Loading takes some program time, so the creation stamp is checked against a range: no
    // earlier than this moment and no later than the end of the load.
    const qint64 opened = clock.now().toMSecsSinceEpoch();
    waitForLoad();
    const QJsonArray calls = script(QStringLiteral("window.loadCalls")).toArray();
    ASSERT_EQ(calls.size(), 1);
    const QJsonObject call = calls.first().toObject();
    EXPECT_EQ(call.value(QStringLiteral("elements")), QJsonValue(QJsonArray()));
    const QJsonObject settings = call.value(QStringLiteral("appState")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
    EXPECT_FALSE(settings.contains(QStringLiteral("collaborators")));
    // Not in the stored settings, so it shows that the defaults were laid underneath.
    EXPECT_EQ(settings.value(QStringLiteral("currentItemRoughness")), QJsonValue(1));
    const QJsonObject files = call.value(QStringLiteral("files")).toObject();
    EXPECT_EQ(files.keys(), QStringList{QStringLiteral("good")});
    EXPECT_EQ(files.value(QStringLiteral("good")).toObject().value(QStringLiteral("id")),
              QJsonValue(QStringLiteral("good")));
    // Stamped with the program's time while it loaded.
    const double created =
        files.value(QStringLiteral("good")).toObject().value(QStringLiteral("created")).toDouble();
    EXPECT_GE(created, double(opened));
    EXPECT_LE(created, double(clock.now().toMSecsSinceEpoch()));
    EXPECT_TRUE(console.contains(QStringLiteral("파일 bad: 필수 필드(dataURL, mimeType) 누락으로 제외됨")));
    EXPECT_TRUE(console.contains(QStringLiteral("요소 개수: List가 아님")));
    EXPECT_TRUE(console.contains(QStringLiteral("Excalidraw 라이브러리 사용 가능")));
    EXPECT_FALSE(screen->loadingOverlay()->isVisible());
}

TEST_F(ExcalidrawBridgeTest, AFailedLoadIsRetriedFiveTimesOnItsScheduleAndThenGivenUp) {
    norv::test::ConsoleCapture console;
    open(drawing(QStringLiteral(R"({"elements":[{"id":"a"}]})")), "fail");
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("❌ 첫 번째 시도 실패, 재시도 시작...")));
    const QStringList waits = console.startingWith(QStringLiteral("⏳ "));
    // The five waits add up to 500 + 1000 + 2000 + 3000 + 5000 = 11500 ms of program time, which
    // waitForLoad steps through.
    EXPECT_EQ(waits, (QStringList{"⏳ 1/5 재시도 - 500ms 후 시도", "⏳ 2/5 재시도 - 1000ms 후 시도",
                                  "⏳ 3/5 재시도 - 2000ms 후 시도", "⏳ 4/5 재시도 - 3000ms 후 시도",
                                  "⏳ 5/5 재시도 - 5000ms 후 시도"}));
    EXPECT_EQ(console.count(QStringLiteral("Components not ready for retry #")), 5);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ 최대 재시도 횟수 초과 - 데이터 로딩 포기")));
    // One first attempt and five retries.
    EXPECT_EQ(script(QStringLiteral("window.loadCalls.length")), QJsonValue(6));
    EXPECT_EQ(screen->messageBanner()->text(),
              QStringLiteral("데이터 로딩에 실패했습니다. 앱을 재시작해주세요."));
    // The failure message has no timer, so a minute later it is still shown.
    clock.advance(60s);
    EXPECT_TRUE(screen->messageBanner()->isVisible());

    // What the page holds now is not the stored drawing: neither its changes nor a save replace it.
    reports.clear();
    // Puts a different, empty drawing where a save would normally read from, to show that it is
    // not picked up.
    script(QStringLiteral("localStorage.setItem('excalidraw', '{\"elements\":[]}')"));
    callHandler(QStringLiteral("'onExcalidrawChange', { elements: [] }"));
    // Twice the one second after which a change would normally be reported.
    clock.advance(2s);
    EXPECT_TRUE(reports.empty());
    // The save succeeds but hands back the stored content, so giving up on a load never costs the
    // user the drawing.
    EXPECT_TRUE(norv::test::wait(screen->saveCurrentDiagram()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().content, QStringLiteral(R"({"elements":[{"id":"a"}]})"));
}

// A load call that returns nothing is logged as null and not taken as a failure: there is one call
// and no retry.
TEST_F(ExcalidrawBridgeTest, AnAbsentLoadAnswerCausesNoRetry) {
    norv::test::ConsoleCapture console;
    open(drawing(QStringLiteral(R"({"elements":[]})")), "absent");
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("🔄 데이터 로딩 결과: null")));
    EXPECT_EQ(console.count(QStringLiteral("재시도")), 0);
    EXPECT_EQ(script(QStringLiteral("window.loadCalls.length")), QJsonValue(1));
}

// A stored row that is no scene is neither loaded nor overwritten, and the user reads why.
TEST_F(ExcalidrawBridgeTest, AMalformedStoredDrawingIsShownAsAnErrorAndKept) {
    norv::test::ConsoleCapture console;
    // Cut off after a comma, with the array and the object still open, so it cannot be parsed.
    const QString broken = QStringLiteral(R"({"elements":[{"id":"a"},)");
    open(drawing(broken));
    waitForLoad();
    EXPECT_TRUE(console.contains(QStringLiteral("저장된 콘텐츠 파싱 중 오류: ")));
    EXPECT_TRUE(screen->messageBanner()->isVisible());
    EXPECT_TRUE(
        screen->messageBanner()->text().startsWith(QStringLiteral("저장된 그림을 읽을 수 없습니다: ")));
    EXPECT_EQ(script(QStringLiteral("window.loadCalls.length")), QJsonValue(0));
    // As after a failed load, the save answers true and reports the stored text unchanged,
    // character for character, even though it is no valid JSON.
    EXPECT_TRUE(norv::test::wait(screen->saveCurrentDiagram()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().content, broken);
}

// A canvas without an id has never been stored, so missing data is expected whatever its age. With
// an id, the warning depends on age, and the limit lies between the two aged rows.
TEST_F(ExcalidrawBridgeTest, AnEmptyCanvasWarnsOnlyWhenItIsNeitherNewNorRecent) {
    const struct {
        const char* what;
        bool hasId;
        int ageSeconds;
        bool warns;
    } cases[] = {{"no id", false, 3600, false}, {"59 s old", true, 59, false}, {"61 s old", true, 61, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        norv::test::ConsoleCapture console;
        CanvasModel canvas = drawing(QString());
        if (!c.hasId) canvas.id.reset();
        // The load looks at the time 1 s after the page loaded.
        canvas.createdAt = clock.now().addSecs(-c.ageSeconds + 1);
        open(canvas);
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return clock.pendingCount() > 0 && !screen->state()->isContentLoaded(); }));
        // One exact step takes the place of waitForLoad, whose 100 ms steps could run past the
        // moment of loading; the banner's 5 s below are measured from here to the millisecond.
        clock.advance(1s);
        ASSERT_TRUE(norv::test::waitUntil([&] { return screen->state()->isContentLoaded(); }));
        EXPECT_EQ(console.contains(QStringLiteral("✅ 새로운 캔버스 - 빈 상태로 시작")), !c.warns);
        EXPECT_EQ(screen->messageBanner()->isVisible(), c.warns);
        if (c.warns) {
            EXPECT_EQ(screen->messageBanner()->text(),
                      QStringLiteral("저장된 데이터를 찾을 수 없습니다. 새로고침을 시도해주세요."));
            clock.advance(4999ms);
            EXPECT_TRUE(screen->messageBanner()->isVisible());
            clock.advance(1ms);
            EXPECT_FALSE(screen->messageBanner()->isVisible());
        }
        // Closing here waits for the old screen's state to finish, so it cannot report or log into
        // the next row.
        closeScreen();
    }
}

// Each change restarts the one second wait. The tenth call comes at 900 ms and the loop ends at
// 1000 ms, so another 899 ms make 999 ms since the last call and nothing is reported; one more
// millisecond completes the second.
TEST_F(ExcalidrawBridgeTest, ABurstOfChangesIsReportedOnceASecondAfterTheLast) {
    norv::test::ConsoleCapture console;
    open(drawing(QString()));
    waitForLoad();
    reports.clear();
    for (int i = 0; i < 10; ++i) {
        // The page gets its answer at once, long before the change is reported.
        EXPECT_EQ(callHandler(QStringLiteral("'onExcalidrawChange', { elements: [{ id: 'e%1' }] }").arg(i)),
                  QJsonValue(true));
        clock.advance(100ms);
    }
    clock.advance(899ms);
    EXPECT_TRUE(reports.empty());
    clock.advance(1ms);
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject scene = reports.back().getExcalidrawContent().value_or(QJsonObject());
    // Only the last call's element is there: a later change replaces the earlier ones and is not
    // merged with them.
    EXPECT_EQ(scene.value(QStringLiteral("elements")), QJsonValue(QJsonArray{QJsonObject{{"id", "e9"}}}));
    // The page sent elements only, so settings and files are filled with their defaults.
    EXPECT_EQ(scene.value(QStringLiteral("appState")),
              QJsonValue(QJsonObject{{"viewBackgroundColor", "#ffffff"}}));
    EXPECT_EQ(scene.value(QStringLiteral("files")), QJsonValue(QJsonObject()));
    // The screen keeps the reported record as its own, so owner and screen agree on the content.
    EXPECT_EQ(screen->canvas(), reports.back());
    EXPECT_TRUE(console.contains(QStringLiteral("Excalidraw 변경사항 디바운스 저장됨: 1개 요소")));

    // Calls that carry nothing usable report nothing; one that is no object is an error.
    callHandler(QStringLiteral("'onExcalidrawChange', { other: 1 }"));
    callHandler(QStringLiteral("'onExcalidrawChange', 'text'"));
    // Long enough for a report to come through if either call had started one.
    clock.advance(1s);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(console.contains(QStringLiteral("Excalidraw 변경사항 처리 오류: ")));
}

TEST_F(ExcalidrawBridgeTest, ThePeriodicSaveReportsWhatThePageKeepsAsACopyOfTheLatestRecord) {
    CanvasModel unsaved = drawing(QString());
    // Starts as a canvas its owner has not stored yet.
    unsaved.id.reset();
    open(unsaved);
    waitForLoad();
    // The owner saved the canvas meanwhile and hands in the record with its new id.
    CanvasModel saved = unsaved;
    saved.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The changed id makes the screen accept the record. Without that the next report would carry
    // no id and the owner could not match it to the stored canvas.
    screen->setCanvas(saved);
    reports.clear();
    // The save reads the drawing from this storage key, so no change call is needed for it to find
    // one.
    script(
        QStringLiteral("localStorage.setItem('excalidraw', JSON.stringify({ elements: [{ id: 'auto' }] }))"));
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, 100ms, [&] { return !reports.empty(); }));
    EXPECT_EQ(reports.back().id, saved.id);
    EXPECT_EQ(reports.back().getExcalidrawContent()->value(QStringLiteral("elements")),
              QJsonValue(QJsonArray{QJsonObject{{"id", "auto"}}}));
    // Every 30 s.
    const qint64 first = clock.now().toMSecsSinceEpoch();
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, 100ms, [&] { return reports.size() >= 2; }));
    // The clock moves in 100 ms steps while the page answers in real time, so the interval can be
    // off by some steps; a second of tolerance covers that.
    EXPECT_NEAR(double(clock.now().toMSecsSinceEpoch() - first), 30000.0, 1000.0);
}

// A blob's type decides the extension: SVG gives .svg, JSON .json and plain text .bin. Without a
// name a default is used, and of a path only the last part counts, so '../up/inner.json' is saved
// as inner.json.
TEST_F(ExcalidrawBridgeTest, FilesOfThePageLandInsideTheChosenFolder) {
    open(drawing(QString()));
    waitForLoad();
    const struct {
        const char* what;
        QString call;
        QString fileName;
        QByteArray contents;
    } cases[] = {
        {"only base64", QStringLiteral("'saveFile', btoa('png bytes')"), QStringLiteral("excalidraw.png"),
         "png bytes"},
        {"a path as name", QStringLiteral("'saveFile', btoa('x'), '../up/inner.json'"),
         QStringLiteral("inner.json"), "x"},
        {"svg blob", QStringLiteral("'handleBlobUrl', blobUrl('<svg/>', 'image/svg+xml'), 'drawing'"),
         QStringLiteral("drawing.svg"), "<svg/>"},
        {"other blob", QStringLiteral("'handleBlobUrl', blobUrl('t', 'text/plain'), 'notes'"),
         QStringLiteral("notes.bin"), "t"},
        {"blob without a name", QStringLiteral("'handleBlobUrl', blobUrl('{}', 'application/json')"),
         QStringLiteral("excalidraw-download.json"), "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QDir(chosenFolder()).filePath(c.fileName);
        EXPECT_EQ(callHandler(c.call), QJsonValue(true)) << screen->messageBanner()->text().toStdString();
        ASSERT_TRUE(norv::test::waitUntil([&] { return QFile::exists(path); }))
            << screen->messageBanner()->text().toStdString();
        // A file may exist before its contents are complete, so reading waits for the message that
        // saving has finished.
        ASSERT_TRUE(norv::test::waitUntil([&] {
            return screen->messageBanner()->text() == c.fileName + QStringLiteral(" 파일이 저장되었습니다.");
        }));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.contents);
    }
    // `outer` should hold nothing but the chosen folder. A file next to it would mean that a name
    // had led out of that folder.
    EXPECT_EQ(QDir(outer.path()).entryList(QDir::Files), QStringList());

    // A download the page starts itself goes through the web view into the same folder.
    norv::test::ConsoleCapture console;
    // A click on a link with a download name bypasses the screen's handlers. The web view takes
    // the request, and the banner then speaks of a download instead of a saved file.
    script(
        QStringLiteral("var a = document.createElement('a'); a.href = blobUrl('native', 'text/plain');"
                       "a.download = '../native.txt'; a.click();"));
    ASSERT_TRUE(norv::test::waitUntil([&] {
        return screen->messageBanner()->text() == QStringLiteral("native.txt 파일이 다운로드되었습니다.");
    }));
    EXPECT_EQ(console.startingWith(QStringLiteral("다운로드 요청 URL: blob:")).size(), 1);
    QFile native(QDir(chosenFolder()).filePath(QStringLiteral("native.txt")));
    ASSERT_TRUE(native.open(QIODevice::ReadOnly));
    EXPECT_EQ(native.readAll(), QByteArray("native"));

    // Without the data argument both handlers answer false. True only says that the call was
    // accepted: '***' is no base64 and gets true as well, while the failure appears in the banner.
    EXPECT_EQ(callHandler(QStringLiteral("'saveFile'")), QJsonValue(false));
    EXPECT_EQ(callHandler(QStringLiteral("'handleBlobUrl'")), QJsonValue(false));
    EXPECT_EQ(callHandler(QStringLiteral("'saveFile', '***'")), QJsonValue(true));
    EXPECT_TRUE(screen->messageBanner()->text().startsWith(QStringLiteral("파일 저장 실패: ")));
    // A failure message goes away after at most three seconds.
    clock.advance(3s);
    EXPECT_FALSE(screen->messageBanner()->isVisible());
    // An empty folder makes the next save a cancelled one, which is still answered with true and
    // only announced in the banner.
    pickedFolder.clear();
    EXPECT_EQ(callHandler(QStringLiteral("'saveFile', btoa('x')")), QJsonValue(true));
    EXPECT_EQ(screen->messageBanner()->text(), QStringLiteral("저장이 취소되었습니다."));
}

TEST_F(ExcalidrawBridgeTest, TheDisposalReportsWhatThePageKeptAndThenClearsIt) {
    norv::test::ConsoleCapture console;
    open(drawing(QString()));
    waitForLoad();
    script(
        QStringLiteral("localStorage.setItem('excalidraw', JSON.stringify({ type: 'excalidraw', elements: [{ "
                       "id: 'last' }] }))"));
    // Watches the web view from outside the screen, so the test can see that the disposal
    // destroyed it as well.
    QPointer<norv::web::WebView> page = screen->state()->webView();
    closeScreen();
    // Loading an empty canvas reported nothing, so the single report is the one from the disposal.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().getExcalidrawContent()->value(QStringLiteral("elements")),
              QJsonValue(QJsonArray{QJsonObject{{"id", "last"}}}));
    EXPECT_TRUE(console.contains(QStringLiteral("localStorage에서 캔버스 저장 성공: ")));
    EXPECT_TRUE(page.isNull());
}

TEST_F(ExcalidrawBridgeTest, AChangeReportedJustBeforeDisposalStillReachesTheOwner) {
    open(drawing(QString()));
    waitForLoad();
    // With the storage empty, the final save finds no drawing there, so the late element can only
    // come from the change call.
    script(QStringLiteral("localStorage.clear()"));
    reports.clear();
    callHandler(QStringLiteral("'onExcalidrawChange', { elements: [{ id: 'late' }] }"));
    // Half of the one second wait, so the change is still pending when the screen goes.
    clock.advance(500ms);
    // Fetched before the reset, since the state is reached through the screen but outlives it.
    QPointer<ExcalidrawScreenState> state = screen->state();
    screen.reset();
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, 100ms, [&] { return state.isNull(); }));
    ASSERT_FALSE(reports.empty());
    // Looks at the last report only, because that is the content the owner ends up with.
    EXPECT_EQ(reports.back().getExcalidrawContent()->value(QStringLiteral("elements")),
              QJsonValue(QJsonArray{QJsonObject{{"id", "late"}}}));
}

}  // namespace
}  // namespace app
