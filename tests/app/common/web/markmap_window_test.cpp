// The mind-map window as the program opens it: the real page with the bundled script, under X, with the
// program's timers on a fake clock.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <chrono>

#include "app/common/services/markmap_service.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_llm_server.h"
#include "tests/support/file_modes.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using norv::test::FakeLlmServer;

// Tests run as root in containers, where the engine's sandbox refuses to start.
const bool markmapSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// Fixture around the one service instance, which outlives every test, so whatever a test leaves
// open or on disk has to be removed in TearDown. Members are built before SetUp runs and in the
// order they are declared, and destroyed in reverse.
class MarkmapWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome = qgetenv("HOME");
        // The service keeps its files below HOME, so a throwaway home keeps them out of the real
        // one.
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override {
        // The webview is null once its window has closed, as at the end of the first test, so it
        // is checked before its window is asked for.
        if (QWidget* window = service.webview() ? service.webview()->window() : nullptr) window->close();
        norv::test::wait(service.cleanupTempFiles());
        norv::test::flushEvents();
        // HOME goes back last, since the cleanup above still works on files under the temporary
        // home.
        qputenv("HOME", savedHome);
    }

    // Waits for the opening without moving the fake clock, then takes the newest entry of the file
    // list. That only suits a first window: replacing an open one needs the clock advanced midway,
    // so the first test calls the service itself for its second map.
    QString open(const QString& text, const QString& key) {
        norv::test::wait(service.openMarkmap(text, key, QStringLiteral("OpenAI-4.1")));
        return service.tempFiles().last();
    }

    // Needs an open webview, because the pointer is used unchecked.
    QJsonValue script(const QString& source) {
        return norv::test::wait(service.webview()->runScript(source));
    }

    // The text of the rendered mind map, once the bundled script has drawn it.
    QString renderedText() {
        // The probe answers an empty string until the loader has an instance and the drawing
        // exists, so empty means "not yet".
        const QString probe = QStringLiteral(
            "(() => { const l = window.markmap && window.markmap.autoLoader;"
            " const svg = document.querySelector('.markmap svg');"
            " return l && l.instances && l.instances.length > 0 && svg ? svg.textContent : ''; })()");
        QString text;
        norv::test::waitUntil(
            [&] {
                // Each try overwrites the last answer. If the time runs out the text stays empty,
                // and the caller's own check on it fails.
                text = script(probe).toString();
                return !text.isEmpty();
            },
            60000);
        return text;
    }

    MarkmapService& service = MarkmapService::instance();
    QTemporaryDir home;
    QByteArray savedHome;
    norv::FakeClock clock;
    // Declared after the clock it installs, so it is taken down before that clock is destroyed.
    norv::ScopedClock scopedClock{clock};
    FakeLlmServer server{FakeLlmServer::Protocol::OpenAI};
    // Reads the server's address while being built, so the server has to be declared above it.
    ScopedEnv env{"OPENAI_BASE_URL=" + server.baseUrl().toString().toUtf8() + "\n"};
};

// Walks one timeline on the fake clock: a first window, a second that replaces it, and the
// second's own expiry. The later steps count on the time already advanced, so changing one advance
// shifts the ones after it.
TEST_F(MarkmapWindowTest, WindowLivesUntilTheNextOneAndEachFileGoesAfterItsClose) {
    norv::test::ScopedUmask umask;
    // Has to exist before the first opening, whose messages are checked below.
    norv::test::ConsoleCapture console;

    // A failing model call still shows the text as it was given.
    const QString first = open(QStringLiteral("# 첫 번째\n- 원문 그대로"), QStringLiteral("sk-wrong"));
    ASSERT_TRUE(service.isWebviewOpen());
    EXPECT_EQ(service.webview()->window()->windowTitle(),
              QStringLiteral("🧠 AI Response Markmap - Markmap"));
    EXPECT_EQ(service.webview()->window()->size(), QSize(1200, 800));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("markmap_")));
    EXPECT_EQ(QFileInfo(first).absolutePath(), MarkmapService::tempFolder());
    // The slash after tmp requires a folder inside it, not tmp itself.
    EXPECT_TRUE(MarkmapService::tempFolder().startsWith(home.path() + QStringLiteral("/tmp/")));
    // The folder and the file are open to their owner alone: no group or other bits are set on
    // either.
    EXPECT_EQ(norv::test::fileMode(MarkmapService::tempFolder()), 0700);
    EXPECT_EQ(norv::test::fileMode(first), 0600);
    EXPECT_TRUE(console.contains(QStringLiteral("임시 HTML 파일 생성: ") + first));
    EXPECT_TRUE(console.contains(QStringLiteral("파일 경로: ") + first));
    EXPECT_TRUE(renderedText().contains(QStringLiteral("원문 그대로")));
    EXPECT_EQ(script(QStringLiteral("location.href")).toString(), norv::web::localFileUrl(first).toString());

    // The status probe, three seconds after the opening.
    clock.advance(3s);
    // Advancing the clock only starts the probe; the page answers through the event loop, hence
    // the wait. The title and loader lines are then checked without a wait, so they must be
    // printed no later than the count.
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return console.contains(QStringLiteral("Markmap 인스턴스 수: ")); }));
    EXPECT_TRUE(console.contains(QStringLiteral("페이지 제목: Markmap - 마인드맵")));
    EXPECT_TRUE(console.contains(QStringLiteral("Markmap AutoLoader 로드됨: true")));
    EXPECT_TRUE(console.contains(QStringLiteral("Markmap 인스턴스 수: 1")));

    // The second mind map closes the first window; the first file goes two seconds after that close while
    // the second window keeps its own.
    server.reply.pieces = {QStringLiteral("```markdown\n# 두 번째\n- 가지\n```")};
    // The task is kept and not awaited yet, because it finishes only after the clock has moved.
    // The closing message is expected at once, so the old window must close within the call
    // itself.
    auto second =
        service.openMarkmap(QStringLiteral("두 번째 원문"), server.apiKey, QStringLiteral("OpenAI-4.1"));
    EXPECT_TRUE(console.contains(QStringLiteral("Markmap 웹뷰 창이 닫혔습니다")));
    clock.advance(800ms);
    norv::test::wait(second);
    ASSERT_TRUE(service.isWebviewOpen());
    const QString secondFile = service.tempFiles().last();
    EXPECT_NE(secondFile, first);
    // Only 800 ms have passed since the first window closed, so its file is still due to exist.
    EXPECT_TRUE(QFile::exists(first));
    clock.advance(1200ms);
    // 800 ms and 1200 ms make the 2 s after the close. The removal itself may need the event loop,
    // so it is waited for.
    ASSERT_TRUE(norv::test::waitUntil([&] { return service.tempFiles().size() == 1; }));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(console.contains(QStringLiteral("임시 파일 삭제: ") + first));
    EXPECT_TRUE(QFile::exists(secondFile));
    EXPECT_EQ(service.tempFiles(), QStringList{secondFile});
    EXPECT_TRUE(renderedText().contains(QStringLiteral("가지")));

    // Untouched, the window closes by itself after 300 s and its file goes 2 s later.
    clock.advance(300s - 1200ms - 1ms);
    // The 300 s count from the 800 ms mark where the second opening went on: 1200 ms + 298799 ms
    // is 299999 ms, one short of the limit.
    EXPECT_TRUE(service.isWebviewOpen());
    clock.advance(1ms);
    EXPECT_TRUE(console.contains(QStringLiteral("자동 정리 시간 도달 - 웹뷰와 임시 파일을 정리합니다.")));
    EXPECT_FALSE(service.isWebviewOpen());
    clock.advance(1900ms);
    norv::test::flushEvents();
    // 1900 ms after the close, with events flushed so that a removal started too early would show
    // here.
    EXPECT_TRUE(QFile::exists(secondFile));
    clock.advance(100ms);
    ASSERT_TRUE(norv::test::waitUntil([&] { return service.tempFiles().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(secondFile));
    EXPECT_TRUE(console.contains(QStringLiteral("임시 파일 삭제: ") + secondFile));
    EXPECT_EQ(service.webview(), nullptr);
}

// The page comes from its file under the application's own origin: its status message reaches the
// window's handler, and its path button names the file.
TEST_F(MarkmapWindowTest, ThePageReportsItsStatusToTheHandler) {
    norv::test::ConsoleCapture console;
    server.reply.pieces = {QStringLiteral("# 상태\n- 가지 하나\n- 가지 둘")};
    const QString file = open(QStringLiteral("원문"), server.apiKey);
    const QString status = QStringLiteral(
        "Markmap JavaScript 메시지: markmap "
        "{\"instances\":1,\"title\":\"Markmap - 마인드맵\",\"type\":\"status\"}");
    // The message is matched literally, so the order of its keys counts too.
    ASSERT_TRUE(norv::test::waitUntil([&] { return console.contains(status); }, 60000));
    EXPECT_EQ(service.webview()->url(), norv::web::localFileUrl(file));
    EXPECT_EQ(script(QStringLiteral("location.origin")).toString(), QStringLiteral("norv-app://app"));
    // A script that gives no number becomes -1, so a failed query cannot pass for a count of zero.
    EXPECT_EQ(script(QStringLiteral("document.querySelectorAll('.notice').length")).toInt(-1), 0);

    script(QStringLiteral("document.getElementById('show-path').click()"));
    const QString shown =
        script(QStringLiteral(
                   "Array.from(document.querySelectorAll('.message'), (m) => m.textContent).join('\\n')"))
            .toString();
    // The newline after the path proves that it is shown whole and ends its line.
    EXPECT_TRUE(shown.contains(QStringLiteral("📁 임시 파일 위치:\n") + file + u'\n')) << shown.toStdString();
}

// The finish reason "length" marks an answer that was cut off. The original text is then drawn in
// its place, and the notice in the header tells the reader.
TEST_F(MarkmapWindowTest, ACutAnswerIsNotShownAsCompleteAndTheBarSaysSo) {
    server.reply.pieces = {QStringLiteral("# 잘린 답\n- 앞부분만")};
    server.reply.finishReason = QStringLiteral("length");
    open(QStringLiteral("# 원문\n- 끝까지 있는 원문"), server.apiKey);
    const QString text = renderedText();
    EXPECT_TRUE(text.contains(QStringLiteral("끝까지 있는 원문"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("앞부분만"))) << text.toStdString();
    EXPECT_EQ(script(QStringLiteral("document.querySelector('.header .notice').textContent")).toString(),
              MarkmapService::kCutNotice);
}

TEST_F(MarkmapWindowTest, AHostileAnswerShowsAsTextAndRunsNothing) {
    // Each line tries another way out of plain text: a closing script tag, template literal
    // syntax, an event attribute, a comment and a script link. All of them set the same property,
    // so one check at the end covers the six.
    const QString hostile = QStringLiteral(
        "# 답 </script><script>window.pwned = 1</script>\n"
        "## `${window.pwned = 2}` and ${window.pwned = 3} `\n"
        "- <img src=x onerror=\"window.pwned = 4\">\n"
        "- <!--<script>window.pwned = 5</script>-->\n"
        "- [링크](javascript:window.pwned=6)");
    server.reply.pieces = {hostile};
    open(QStringLiteral("원문"), server.apiKey);

    const QString text = renderedText();
    for (const char* shown :
         {"</script><script>window.pwned = 1</script>", "${window.pwned = 2}", "${window.pwned = 3}",
          "<img src=x onerror=\"window.pwned = 4\">", "<!--<script>window.pwned = 5</script>-->"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    // Clicking the link runs nothing either.
    script(QStringLiteral("document.querySelectorAll('.markmap a').forEach((a) => a.click())"));
    // Lets anything the clicks may have queued run before the property is read.
    norv::test::flushEvents();
    EXPECT_EQ(script(QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(script(QStringLiteral("document.querySelectorAll('img').length")).toInt(-1), 0);
    // The template, the page's script and the mind-map script: no element came from the answer.
    EXPECT_EQ(script(QStringLiteral("document.scripts.length")).toInt(-1), 3);
    // The drawn text shows the closing tag, yet the stored template must not contain it, so the
    // answer has to be kept there in another form than the one displayed.
    EXPECT_EQ(script(QStringLiteral("document.querySelector('script[type=\"text/template\"]').textContent"))
                  .toString()
                  .count(QStringLiteral("</script")),
              0);
}

}  // namespace
}  // namespace app::test
