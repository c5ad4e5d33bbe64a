// The drawing screen with the bundled page, as the program runs it: served from the program's assets,
// under X, with every outside request blocked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/common/assets.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Tests run as root in containers, where the engine's sandbox refuses to start.
const bool excalidrawSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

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

}  // namespace
}  // namespace app::test
