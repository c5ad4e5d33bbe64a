// The note screen with a canvas open in the real drawing page: leaving the canvas stores what the page
// holds, also a drawing made a moment ago that the page has not reported yet.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "app/common/assets.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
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
        // The drawing view's disposal still talks to its page; the state goes once that is done.
        QPointer<ExcalidrawScreenState> page = view ? view->state() : nullptr;
        screen.reset();
        EXPECT_TRUE(waitUntil([&] { return page.isNull(); }));
        NoteScreenFixture::TearDown();
    }

    std::unique_ptr<NoteScreen> screen;
    QPointer<ExcalidrawScreen> view;
};

TEST_F(NoteScreenCanvasPageTest, LeavingACanvasStoresWhatItsPageHolds) {
    const QString id = addCanvas(QStringLiteral("board"));
    {
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        screen = std::make_unique<NoteScreen>();
        record(screen->state());
    }
    screen->resize(1200, 800);
    screen->show();
    ASSERT_TRUE(waitLoaded());
    NoteScreenState& s = screen->state();
    wait(s.selectCanvas(0));
    view = screen->findChild<ExcalidrawScreen*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->state()->isContentLoaded(); }, 60000));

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

}  // namespace
}  // namespace app::test
