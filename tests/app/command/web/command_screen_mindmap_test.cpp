// The chat screen's mind-map action under X: an answer rewritten by the model opens the panel beside the
// chat, one request at a time, and the panel is pictured with its map drawn.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>

#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/command_screen/mindmap_panel.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::settledPicture;

// A namespace-scope initialiser runs before the tests do, so the flag is in the environment before
// the web engine starts and reads it. The constant exists only to make that call.
const bool mindmapScreenSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// Tells a mind-map request from the chat's own by a phrase of its prompt. If the prompt's wording
// changes, this phrase has to follow, or rewrites() stays at 0.
bool isRewrite(const FakeHttpServer::Request& request) {
    return request.body.contains("Markmap 최적화 전문가");
}

// Adds to the command screen fixture a fenced outline as the fake provider's answer, a count of
// the rewrite requests and a look at what the panel's page has drawn.
class CommandScreenMindmapTest : public CommandScreenTest {
protected:
    void SetUp() override {
        CommandScreenTest::SetUp();
        // The outline is wrapped in a markdown fence on purpose, so that the first case can show
        // that the panel receives it without one.
        provider.ranking = QStringLiteral("```markdown\n# 답변\n## 첫 가지\n## 둘째 가지\n```");
    }

    // Opens the screen with one answered question.
    void openAnswered() {
        // Web search is switched off, and the switch awaited, before the question is asked. An
        // ASSERT that fails in here leaves only this helper, and the calling test goes on.
        open();
        QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
        ask(QStringLiteral("Hello"));
        ASSERT_TRUE(answered());
    }

    // Counts from the start of the server. A request whose answer is still held is included, which
    // the second case relies on.
    int rewrites() const {
        int count = 0;
        for (const FakeHttpServer::Request& request : provider.server.requests()) count += isRewrite(request);
        return count;
    }

    // Reads the page's own text instead of the panel's stored outline, so a match shows that the
    // map was really drawn. Without a view the text is empty and polling goes on.
    QString drawnMap() {
        norv::web::WebView* view = screen->mindmapPanel()->shownWebView();
        if (!view) return {};
        return wait(view->runScript(QStringLiteral("document.getElementById('mindmap').textContent")))
            .toString();
    }
};

TEST_F(CommandScreenMindmapTest, AnAnswersMindMapOpensBesideTheChatAsHalfOfTheArea) {
    openAnswered();
    EXPECT_FALSE(screen->mindmapPanel()->isVisible());
    emit screen->messageList()->mindmapRequested(1);
    // Waits for both conditions, because the checks that follow need the panel open and the
    // request finished.
    ASSERT_TRUE(waitUntil([&] { return screen->showMindmapPanel() && !screen->isGeneratingMindmap(); }));
    EXPECT_EQ(snackText(), QStringLiteral("🧠 마인드맵이 표시됩니다!"));
    EXPECT_EQ(rewrites(), 1);
    // The model's answer without its fence.
    EXPECT_EQ(screen->mindmapPanel()->markmapMarkdown(), QStringLiteral("# 답변\n## 첫 가지\n## 둘째 가지"));
    ASSERT_TRUE(waitUntil([&] { return drawnMap().contains(QStringLiteral("둘째 가지")); }, 60000));
    // The message list's parent is the chat's column. Equal widths mean that the area is split in
    // half, with two pixels of tolerance.
    const int half = screen->messageList()->parentWidget()->width();
    EXPECT_NEAR(screen->mindmapPanel()->width(), half, 2);

    // Closing gives the chat the whole area again.
    QTest::mouseClick(screen->mindmapPanel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->showMindmapPanel());
    EXPECT_FALSE(screen->mindmapPanel()->isVisible());
}

TEST_F(CommandScreenMindmapTest, ASecondRequestWhileOneRunsIsRefused) {
    openAnswered();
    // Set only after the first question was answered, since holding answers earlier could stall
    // openAnswered().
    provider.holdOtherAnswers = true;
    emit screen->messageList()->mindmapRequested(1);
    ASSERT_TRUE(waitUntil([&] { return rewrites() == 1; }));
    EXPECT_TRUE(screen->isGeneratingMindmap());
    EXPECT_TRUE(screen->messageList()->isMindmapBusy());
    // The second request comes in both ways, through the list's signal and by a direct call, so
    // the refusal cannot depend on the busy button alone.
    emit screen->messageList()->mindmapRequested(1);
    screen->_showAnswerAsMindmap(1);
    // Gives a wrongly started request the chance to go out before the count is taken.
    flushEvents();
    EXPECT_EQ(rewrites(), 1);

    provider.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !screen->isGeneratingMindmap(); }));
    EXPECT_FALSE(screen->messageList()->isMindmapBusy());
    EXPECT_TRUE(screen->showMindmapPanel());
    // Still one after the release: the refused requests were dropped, not queued.
    EXPECT_EQ(rewrites(), 1);
}

TEST_F(CommandScreenMindmapTest, AMissingKeyIsReportedAndTheButtonFreed) {
    writeKeys({});
    openAnswered();
    emit screen->messageList()->mindmapRequested(1);
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(QStringLiteral("마인드맵 생성 오류: ")); }));
    EXPECT_FALSE(screen->isGeneratingMindmap());
    EXPECT_FALSE(screen->showMindmapPanel());
    // No rewrite reached the server, so the missing key is noticed before anything is sent.
    EXPECT_EQ(rewrites(), 0);
}

TEST_F(CommandScreenMindmapTest, ThePanelIsPicturedWithItsMapDrawn) {
    openAnswered();
    screen->resize(1400, 900);
    emit screen->messageList()->mindmapRequested(1);
    ASSERT_TRUE(waitUntil([&] { return drawnMap().contains(QStringLiteral("둘째 가지")); }, 60000));
    MindmapPanel* panel = screen->mindmapPanel();
    // The map's branches are drawn in colour on white.
    const auto colourful = [](const QColor& c) { return c.saturation() > 80 && c.value() > 60; };
    // The page having its text does not mean that it has been painted, so pictures are judged
    // until the web view's area holds more than 100 coloured pixels. White has no saturation and
    // black has no value, so neither background nor plain text counts.
    const QImage image = settledPicture(*screen, [&](const QImage& picture) {
        return countIn(picture, areaOn(picture, *screen, panel->shownWebView()), colourful) > 100;
    });
    // The path is relative, so the picture lands below the directory the test is run from.
    QDir().mkpath(QStringLiteral("pictures"));
    image.save(QStringLiteral("pictures/mindmap_panel.png"));
    EXPECT_GT(countIn(image, areaOn(image, *screen, panel->shownWebView()), colourful), 100);
    // The header's title and its blue view part.
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("마인드맵"));
    // Dark pixels stand for text: an empty or covered title would leave its area light and fail,
    // even though the label's text is right.
    EXPECT_GT(countIn(image, areaOn(image, *screen, panel->titleLabel()),
                      [](const QColor& c) { return c.lightness() < 100; }),
              20);
    EXPECT_GT(countIn(image, areaOn(image, *screen, panel->viewModeButton()),
                      [](const QColor& c) { return c.blue() > 180 && c.red() < 120; }),
              5);
    // The conversation keeps the left half.
    EXPECT_GT(countIn(image, areaOn(image, *screen, screen->messageList()->viewport()),
                      [](const QColor& c) { return c.lightness() < 100; }),
              50);
}

}  // namespace
}  // namespace app::test
