// The drawing screen without its page: timings, the record it shows, the banner and the loading indicator.
// The page itself is tested under X (web/).
#include "app/features/canvas/views/excalidraw_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <vector>

#include "app/features/canvas/views/excalidraw_loading_widget.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "platform/async/fake_clock.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Looks at every widget of the application, not just the children of a screen, so a web view
// without a parent or left over from a deleted screen is counted too.
int webViewCount() {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        count += qobject_cast<norv::web::WebView*>(widget) ? 1 : 0;
    return count;
}

// Each test gets its own fake clock and an empty asset folder, so timers move only when a test
// advances them and the page text cannot be read.
class ExcalidrawScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A page that is never read: these tests never get as far as a web view.
        norv::web::setAssetFolder(assets.path());
    }
    // The asset folder is a setting outside the fixture; it is reset because the temporary
    // directory it names is removed with the fixture.
    void TearDown() override { norv::web::setAssetFolder(QString()); }

    static CanvasModel drawing(const QString& title, const QString& content = QString()) {
        CanvasModel canvas(title, QStringLiteral("user-1"), QStringLiteral("excalidraw"));
        canvas.id = QStringLiteral("canvas-1");
        canvas.content = content;
        return canvas;
    }

    QTemporaryDir assets;
    norv::FakeClock clock;
    // Must follow `clock`, which it is built from. The screens are given no clock of their own, so
    // this is what ties their timers to the fake one.
    norv::ScopedClock useClock{clock};
    std::vector<CanvasModel> reports;
};

TEST_F(ExcalidrawScreenTest, AScreenDisposedBefore300MsBuildsNoWebView) {
    norv::test::ConsoleCapture console;
    auto* screen =
        new ExcalidrawScreen(drawing(QStringLiteral("a")), [&](CanvasModel c) { reports.push_back(c); });
    screen->show();
    // One millisecond short of the 300 ms after which the environment counts as ready.
    clock.advance(299ms);
    EXPECT_FALSE(screen->state()->isEnvironmentReady());
    delete screen;
    // Passes both the 300 ms mark and the 30 s of the periodic save, so a timer that outlived the
    // screen would show up as a web view, a report or a log line below.
    clock.advance(40s);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(webViewCount(), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(console.count(QStringLiteral("다이어그램 저장")), 0);
}

TEST_F(ExcalidrawScreenTest, TheEnvironmentIsReadyAfter300MsButWithoutThePageTextNoWebViewIsBuilt) {
    norv::test::ConsoleCapture console;
    ExcalidrawScreen screen(drawing(QStringLiteral("a")), [&](CanvasModel c) { reports.push_back(c); });
    screen.show();
    // Reading the page text fails in real time, without the fake clock moving. Waiting for the
    // message first means the 300 ms step below meets a screen that already knows it has no page.
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return console.contains(QStringLiteral("HTML 콘텐츠 로드 실패: ")); }));
    EXPECT_FALSE(screen.state()->htmlContent().has_value());
    clock.advance(300ms);
    EXPECT_TRUE(screen.state()->isEnvironmentReady());
    EXPECT_EQ(screen.state()->webView(), nullptr);
    EXPECT_EQ(webViewCount(), 0);
    EXPECT_TRUE(screen.loadingOverlay()->isVisible());
    EXPECT_TRUE(screen.state()->isAutoSaving());
    // The periodic save does nothing while nothing is loaded.
    clock.advance(30s);
    // This is the message an explicit save logs in the same situation, as the next test shows; the
    // periodic save has to skip silently instead.
    EXPECT_EQ(console.count(QStringLiteral("다이어그램 저장 불가")), 0);
}

TEST_F(ExcalidrawScreenTest, SavingBeforeTheDrawingIsLoadedAnswersFalseAndReportsNothing) {
    norv::test::ConsoleCapture console;
    ExcalidrawScreen screen(drawing(QStringLiteral("a"), QStringLiteral(R"({"elements":[]})")),
                            [&](CanvasModel c) { reports.push_back(c); });
    // The screen was never shown and no time has passed, so there is no web view. The stored
    // content alone is not enough for a save to succeed.
    EXPECT_FALSE(norv::test::wait(screen.saveCurrentDiagram()));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(console.contains(
        QStringLiteral("다이어그램 저장 불가: WebView가 초기화되지 않았거나 콘텐츠가 로드되지 않음")));
    // Clean-up without a page does nothing and does not fail.
    norv::test::wait(screen.fullCleanup());
    EXPECT_FALSE(norv::test::wait(screen.saveCurrentDiagram()));
}

// The page holds newer content than the owner's record may, so a record that differs only in
// content or update time must not replace the shown one. The rows build on each other: each starts
// from the record the screen holds after the one before, so the title stays "renamed" from the
// third row on.
TEST_F(ExcalidrawScreenTest, AHandedInRecordReplacesTheShownOneOnlyWhenMoreThanItsContentChanged) {
    const CanvasModel first = drawing(QStringLiteral("first"), QStringLiteral("{}"));
    ExcalidrawScreen screen(first, [&](CanvasModel c) { reports.push_back(c); });
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("first"));

    const struct {
        const char* what;
        std::function<void(CanvasModel&)> change;
        bool replaces;
    } cases[] = {
        {"content", [](CanvasModel& c) { c.content = QStringLiteral(R"({"elements":[1]})"); }, false},
        {"updated at", [](CanvasModel& c) { c.updatedAt = QDateTime(QDate(2026, 2, 1), QTime(1, 0)); },
         false},
        {"title", [](CanvasModel& c) { c.title = QStringLiteral("renamed"); }, true},
        {"id", [](CanvasModel& c) { c.id = QStringLiteral("canvas-2"); }, true},
        {"folder", [](CanvasModel& c) { c.folderId = QStringLiteral("folder-1"); }, true},
        {"shared", [](CanvasModel& c) { c.isShared = true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasModel shown = screen.canvas();
        CanvasModel handed = shown;
        c.change(handed);
        screen.setCanvas(handed);
        // A refused record leaves the old one wholly in place, including the old content and
        // update time; an accepted one is taken over whole.
        EXPECT_EQ(screen.canvas(), c.replaces ? handed : shown);
        EXPECT_EQ(screen.titleLabel()->text(), screen.canvas().title);
    }
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("renamed"));
    EXPECT_TRUE(reports.empty());
}

// The timer belongs to the banner and not to the message that started it. The first message sets 3
// s at time 0, the second replaces it at 1 s without a timer, and at 3 s the first timer clears
// the second message.
TEST_F(ExcalidrawScreenTest, AClearingTimerClearsWhateverTheBannerShowsThen) {
    ExcalidrawScreen screen(drawing(QStringLiteral("a")), [](CanvasModel) {});
    screen.resize(600, 400);
    screen.show();
    EXPECT_FALSE(screen.messageBanner()->isVisible());
    screen.state()->showMessage(QStringLiteral("데이터 로딩 완료!"), 3);
    EXPECT_TRUE(screen.messageBanner()->isVisible());
    EXPECT_EQ(screen.messageBanner()->text(), QStringLiteral("데이터 로딩 완료!"));
    clock.advance(1s);
    screen.state()->showMessage(QStringLiteral("다운로드 처리 중..."));
    EXPECT_EQ(screen.messageBanner()->text(), QStringLiteral("다운로드 처리 중..."));
    clock.advance(2s);
    EXPECT_FALSE(screen.state()->statusMessage().has_value());
    EXPECT_FALSE(screen.messageBanner()->isVisible());
    // A message without a timer stays.
    screen.state()->showMessage(QStringLiteral("저장이 취소되었습니다."));
    // The earlier timer has run out by now, so nothing is left that could clear this message.
    clock.advance(60s);
    EXPECT_TRUE(screen.messageBanner()->isVisible());
    // The banner sits 20 points from the left, right and bottom edges.
    const QRect banner = screen.messageBanner()->geometry();
    const QWidget* body = screen.messageBanner()->parentWidget();
    EXPECT_EQ(banner.left(), 20);
    // QRect::right() is the last column inside the rectangle, one less than the edge. In a body
    // 600 wide it is 579, and 600 - 579 - 1 = 20. The same holds for bottom().
    EXPECT_EQ(body->width() - banner.right() - 1, 20);
    EXPECT_EQ(body->height() - banner.bottom() - 1, 20);
}

TEST_F(ExcalidrawScreenTest, TheLoadingIndicatorAnimatesWhileShown) {
    ExcalidrawLoadingWidget widget;
    EXPECT_EQ(widget.titleLabel()->text(), QStringLiteral("Loading Excalidraw..."));
    EXPECT_EQ(widget.subtitleLabel()->text(), QStringLiteral("Preparing your canvas"));
    EXPECT_FALSE(widget.isAnimating());
    widget.show();
    EXPECT_TRUE(widget.isAnimating());
    widget.hide();
    EXPECT_FALSE(widget.isAnimating());

    // The second row lies two thirds of the way from rest to peak: the scale is 0.6 + 0.8 * 2/3,
    // about 1.133, and the opacity 0.6 + 0.4 * 2/3, about 0.867. The third row has the peak size
    // and a colour halfway between two blues. Dot 1 at 2.0 looks like dot 0 at 0.0, so the dots
    // run the same cycle shifted in time.
    const struct {
        double p;
        int index;
        QColor color;
        double scale;
        double opacity;
    } dots[] = {
        {0.0, 0, QColor(0x90, 0xCA, 0xF9), 0.6, 0.6},
        {0.0, 1, QColor(0x42, 0xA5, 0xF5), 1.4 - 1.6 / 6, 1.0 - 0.8 / 6},
        {1.5, 0,
         QColor::fromRgbF((0x42 + 0x19) / 2.0 / 255, (0xA5 + 0x76) / 2.0 / 255, (0xF5 + 0xD2) / 2.0 / 255),
         1.4, 1.0},
        {2.0, 1, QColor(0x90, 0xCA, 0xF9), 0.6, 0.6},
    };
    for (const auto& d : dots) {
        const ExcalidrawLoadingWidget::Dot dot = ExcalidrawLoadingWidget::dotAt(d.index, d.p);
        // Colours get a wider tolerance than the other values because rounding to 8 bits can move
        // a channel by up to 1/255, about 0.004.
        EXPECT_NEAR(dot.color.redF(), d.color.redF(), 0.01) << d.p << " " << d.index;
        EXPECT_NEAR(dot.color.blueF(), d.color.blueF(), 0.01) << d.p << " " << d.index;
        EXPECT_NEAR(dot.scale, d.scale, 1e-9) << d.p << " " << d.index;
        EXPECT_NEAR(dot.opacity, d.opacity, 1e-9) << d.p << " " << d.index;
    }
    // The text fades from 0.3 to 1.0 in 2000 ms and back in another 2000 ms, so at 1000 ms it is
    // at the middle, (0.3 + 1.0) / 2 = 0.65.
    EXPECT_NEAR(ExcalidrawLoadingWidget::textOpacityAt(0), 0.3, 1e-9);
    EXPECT_NEAR(ExcalidrawLoadingWidget::textOpacityAt(1000), 0.65, 1e-9);
    EXPECT_NEAR(ExcalidrawLoadingWidget::textOpacityAt(2000), 1.0, 1e-9);
    EXPECT_NEAR(ExcalidrawLoadingWidget::textOpacityAt(4000), 0.3, 1e-9);
}

}  // namespace
}  // namespace app
