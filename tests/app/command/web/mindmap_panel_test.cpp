// The chat screen's mind-map panel with its real page under X: outlines wait for the page and reach it
// unchanged, the editor records and sends its text, zoom keeps to its bounds, and an export is a page of
// its own in which no outline can break out of its element.
#include "app/features/command/views/command_screen/mindmap_panel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/widgets/snack_bar.h"
#include "platform/async/fake_clock.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using norv::test::flushEvents;
using norv::test::wait;
using norv::test::waitUntil;

// Has to be set before the first web view starts the engine, hence an initialiser at namespace
// scope instead of a line in SetUp().
const bool mindmapPanelSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// Generous because loading a page includes starting the browser engine. A wait ends as soon as its
// condition holds, so only a failure costs the whole minute.
constexpr int kPageTimeoutMs = 60000;

// Holds a panel in a real window under a fake clock. The panel starts hidden; cases show it, wait
// for its page with awaitPage() and then advance the clock to fire its delayed sends.
class MindmapPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        panel = new MindmapPanel(&window);
        layout->addWidget(panel);
        // A child hidden explicitly stays hidden when its window is shown, so each case decides
        // when the panel opens.
        panel->hide();
        window.resize(900, 700);
        window.show();
        // The close button only emits a request, so the fixture plays the host and hides the
        // panel. Without this connection a click on the button would leave it open.
        QObject::connect(panel, &MindmapPanel::closeRequested, panel,
                         [this] { panel->setPanelShown(false); });
        // The page's HTML becomes available some time after construction. Cases that show the
        // panel count on it being there.
        ASSERT_TRUE(waitUntil([&] { return panel->markmapHtmlContent().has_value(); }));
    }

    // Waits until the page of the view the panel shows has loaded.
    norv::web::WebView* awaitPage() {
        // Call this right after the view was created, before returning to the event loop for
        // anything else: a load that finished earlier is not noticed and the wait runs into its
        // timeout. It uses EXPECT and a null return because ASSERT needs a void function.
        norv::web::WebView* view = panel->shownWebView();
        EXPECT_TRUE(view);
        if (!view) return nullptr;
        bool loaded = false;
        QObject::connect(view, &norv::web::WebView::loadFinished, view, [&loaded] { loaded = true; });
        EXPECT_TRUE(waitUntil([&] { return loaded; }, kPageTimeoutMs));
        return view;
    }

    norv::web::WebView* showLoaded() {
        panel->setPanelShown(true);
        return awaitPage();
    }

    static QJsonValue script(norv::web::WebView* view, const QString& source) {
        return wait(view->runScript(source));
    }

    static QString drawn(norv::web::WebView* view) {
        return script(view, u"document.getElementById('mindmap').textContent"_qs).toString();
    }

    // Every outline the page is given from now on is kept in window.got.
    static void record(norv::web::WebView* view) {
        // The page's own function is wrapped, not replaced, so outlines are still drawn while they
        // are recorded. The recording belongs to one page, so a new view needs its own call. The
        // closing true makes the script's result a plain value.
        script(view,
               u"window.got = []; const draw = window.setMarkmapContent;"
               u"window.setMarkmapContent = (text) => { window.got.push(text); draw(text); }; true"_qs);
    }

    // A page without a recording gives -1, so it cannot pass for one that received nothing.
    static int received(norv::web::WebView* view) { return script(view, u"window.got.length"_qs).toInt(-1); }

    QString snackText() {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }

    // Delayed work of the panel runs only when a case advances this clock. The export's file name
    // and dates come from the same moment, 2025-03-07 09:05:41.
    norv::FakeClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 41))};
    // Declared before the window, so it is destroyed after it: the panel goes away while the fake
    // clock is still installed.
    norv::ScopedClock scopedClock{clock};
    QWidget window;
    MindmapPanel* panel = nullptr;
};

TEST_F(MindmapPanelTest, AnOutlineGivenBeforeThePageReachesItTwoSecondsAfterItLoaded) {
    // There is no page yet, so the outline can only be recorded. It has to be sent once a page has
    // loaded.
    wait(panel->showOutline(u"# 주제\n## 가지"_qs));
    EXPECT_EQ(panel->markmapMarkdown(), u"# 주제\n## 가지"_qs);
    norv::web::WebView* view = showLoaded();
    ASSERT_TRUE(view);
    EXPECT_EQ(panel->webViewController(), view);

    // Stops one millisecond short to show that nothing is sent early; the further millisecond
    // below completes the delay.
    clock.advance(MindmapPanel::kSendDelay - 1ms);
    flushEvents();
    EXPECT_FALSE(drawn(view).contains(u"가지"_qs));
    clock.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return drawn(view).contains(u"가지"_qs); }));
}

TEST_F(MindmapPanelTest, AnOutlineWithBackticksDollarBracesBackslashesAndCrlfArrivesUnchanged) {
    norv::web::WebView* view = showLoaded();
    ASSERT_TRUE(view);
    record(view);
    // Placed unescaped in a JavaScript template string, the backtick would end the string and the
    // ${...} part would run and set window.pwned. The doubled backslashes are single ones in the
    // outline, while \r\n is a real line break that must not become \n.
    const QString outline = u"# `코드` ${window.pwned = 1} \\n 끝\r\n## 둘째 \\` $ \\\\\r\n"_qs;
    wait(panel->_setMarkmapContent(outline));
    // Exactly one arrival: the clock stands still, so only the direct call can have sent
    // something.
    ASSERT_EQ(received(view), 1);
    EXPECT_EQ(script(view, u"window.got[0]"_qs).toString(), outline);
    EXPECT_EQ(script(view, u"typeof window.pwned"_qs).toString(), u"undefined"_qs);
    EXPECT_EQ(panel->markmapMarkdown(), outline);
    EXPECT_EQ(panel->webViewController(), view);
}

TEST_F(MindmapPanelTest, ZoomStopsAtFourAndAtATenth) {
    norv::web::WebView* view = showLoaded();
    ASSERT_TRUE(view);
    wait(panel->_setMarkmapContent(u"# 하나\n## 둘"_qs));
    // The map's instance exists only after an outline was drawn, and the scripts below reach into
    // it.
    ASSERT_TRUE(waitUntil(
        [&] { return script(view, u"window.markmap.autoLoader.instances.length"_qs).toInt() == 1; }));
    const QString scale = u"window.markmap.autoLoader.instances[0].zoom.scale"_qs;
    // One step in from 1 gives 1.15, as the last check shows. From 3.9 a step of that size would
    // pass 4, so landing on 4 exactly shows the upper bound at work.
    script(view, u"window.markmap.autoLoader.instances[0].zoom.scaleTo(3.9)"_qs);
    QTest::mouseClick(panel->zoomInButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return qAbs(script(view, scale).toDouble() - 4) < 1e-9; }));
    // In the same way 0.11 is close enough to the lower bound that one step out would go below
    // 0.1.
    script(view, u"window.markmap.autoLoader.instances[0].zoom.scaleTo(0.11)"_qs);
    wait(panel->_zoomOut());
    EXPECT_NEAR(script(view, scale).toDouble(), 0.1, 1e-9);
    script(view, u"window.markmap.autoLoader.instances[0].zoom.scaleTo(1)"_qs);
    wait(panel->_zoomIn());
    EXPECT_NEAR(script(view, scale).toDouble(), 1.15, 1e-9);
}

TEST_F(MindmapPanelTest, SendingWhileTheEditorIsOpenOrThePanelHiddenOnlyRecords) {
    norv::web::WebView* view = showLoaded();
    ASSERT_TRUE(view);
    record(view);
    // Opening the editor does not remove the first page, so its recording can still be asked
    // whether anything arrived.
    panel->_toggleMarkdownEditorMode();
    wait(panel->_setMarkmapContent(u"# 편집 중"_qs));
    EXPECT_EQ(received(view), 0);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 편집 중"_qs);

    panel->_toggleMarkdownEditorMode();
    // Leaving the editor creates a new view, so its page has to be awaited and given a recording
    // of its own.
    norv::web::WebView* second = awaitPage();
    ASSERT_TRUE(second);
    record(second);
    panel->setPanelShown(false);
    wait(panel->_setMarkmapContent(u"# 숨김"_qs));
    EXPECT_EQ(received(second), 0);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 숨김"_qs);
}

TEST_F(MindmapPanelTest, TheEditorRecordsItsTrimmedTextAndLeavingItSendsThatToANewView) {
    wait(panel->showOutline(u"# 시작"_qs));
    norv::web::WebView* first = showLoaded();
    ASSERT_TRUE(first);
    QTest::mouseClick(panel->editModeButton(), Qt::LeftButton);
    ASSERT_TRUE(panel->isMarkdownEditorMode());
    EXPECT_EQ(panel->titleLabel()->text(), u"마크다운 편집기"_qs);
    EXPECT_FALSE(panel->zoomInButton()->isVisible());
    EXPECT_EQ(panel->editor()->toPlainText(), u"# 시작"_qs);
    // An update is already pending directly after the editor opens, before this case has changed
    // the text.
    EXPECT_TRUE(panel->isMarkdownUpdatePending());

    // Only the outer whitespace is trimmed: the two leading spaces and the trailing spaces and
    // line break go, the break between the two lines stays.
    panel->editor()->setPlainText(u"  # 바뀜\n## 잎  \n"_qs);
    clock.advance(MindmapPanel::kEditorDelay - 1ms);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 시작"_qs);
    clock.advance(1ms);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 바뀜\n## 잎"_qs);

    // Back to the map: a new view, and the editor's text sent 100 ms later and again once it loaded.
    QTest::mouseClick(panel->viewModeButton(), Qt::LeftButton);
    EXPECT_EQ(panel->titleLabel()->text(), u"마인드맵"_qs);
    norv::web::WebView* second = awaitPage();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(panel->webViewController(), second);
    // Advances past both delays. The check below passes if either send arrives, so it shows that
    // the text reaches the new page, not which of the two brought it.
    clock.advance(MindmapPanel::kLeaveEditorDelay);
    clock.advance(MindmapPanel::kSendDelay);
    EXPECT_TRUE(waitUntil([&] { return drawn(second).contains(u"잎"_qs); }));
}

TEST_F(MindmapPanelTest, ClosingInTheEditorKeepsWhatTheEditorTimerLastRecorded) {
    wait(panel->showOutline(u"# 처음"_qs));
    panel->setPanelShown(true);
    // The page is not awaited here, because this case looks only at the recorded outline.
    panel->_toggleMarkdownEditorMode();
    panel->editor()->setPlainText(u"# 둘째"_qs);
    clock.advance(MindmapPanel::kEditorDelay);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 둘째"_qs);
    // This text is never recorded: the panel is closed before the editor's delay has passed.
    panel->editor()->setPlainText(u"# 셋째"_qs);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isPanelShown());
    EXPECT_FALSE(panel->isMarkdownEditorMode());
    // Advancing past the delay after closing shows that the pending update was dropped and does
    // not fire later.
    clock.advance(MindmapPanel::kEditorDelay);
    EXPECT_EQ(panel->markmapMarkdown(), u"# 둘째"_qs);
}

TEST_F(MindmapPanelTest, TheLengthCountsUtf16UnitsOfTheUntrimmedText) {
    panel->setPanelShown(true);
    panel->_toggleMarkdownEditorMode();
    // The emoji takes two UTF-16 units, the letter and the space one each, which makes 4. Trimming
    // first or counting code points would both give 3.
    panel->editor()->setPlainText(u"🧠a "_qs);
    EXPECT_EQ(panel->lengthLabel()->text(), u"4 글자"_qs);
}

// Replaces the save dialog with a coroutine that notes what it was asked and answers with
// chosenPath, so a case picks the outcome by changing that member beforehand.
class MindmapExportTest : public MindmapPanelTest {
protected:
    void SetUp() override {
        MindmapPanelTest::SetUp();
        // The parameters are taken by value because a coroutine may outlive the call's arguments.
        // The path is read when the picker runs, so changes made after SetUp() count.
        panel->setSavePathPicker([this](QString title, QString suggested) -> QCoro::Task<QString> {
            askedTitle = title;
            suggestedName = suggested;
            ++pickerOpenings;
            co_return QString(chosenPath);
        });
    }

    // Must stay before chosenPath, whose initialiser asks it for a path. The directory and the
    // exported file are removed when the fixture is destroyed.
    QTemporaryDir dir;
    QString chosenPath = dir.filePath(u"export.html"_qs);
    QString askedTitle;
    QString suggestedName;
    int pickerOpenings = 0;
};

TEST_F(MindmapExportTest, WithoutAnOutlineItSaysSoInOrangeAndAsksForNoPath) {
    wait(panel->_saveMarkmapAsHtml());
    // The outline is checked before the picker is opened, so the user is not asked for a file that
    // would not be written.
    EXPECT_EQ(pickerOpenings, 0);
    EXPECT_EQ(snackText(), u"저장할 마인드맵 내용이 없습니다."_qs);
    ASSERT_TRUE(SnackBar::current(&window));
    EXPECT_EQ(SnackBar::current(&window)->duration(), 4s);
}

TEST_F(MindmapExportTest, ThePageShowsAnOutlineThatTriesToEndItsScriptAsText) {
    // Inside a script element </script> ends the element whatever the JavaScript around it says,
    // and <!--<script> puts the HTML parser into a state where the next closing tag no longer ends
    // it. The outline carries both, each with an assignment that would show if it ran.
    const QString outline =
        u"# 제목\n## </script><script>window.pwned = 1</script>\n## <!--<script>window.pwned = 2</script>"_qs;
    wait(panel->showOutline(outline));
    wait(panel->_saveMarkmapAsHtml());
    EXPECT_EQ(askedTitle, u"마인드맵 HTML 파일 저장"_qs);
    // Taken from the fake clock down to the minute: 09:05:41 becomes 0905. The seconds appear only
    // in the page itself.
    EXPECT_EQ(suggestedName, u"mindmap_20250307_0905.html"_qs);
    EXPECT_EQ(snackText(), u"마인드맵이 성공적으로 저장되었습니다:\n"_qs + chosenPath);

    QFile file(chosenPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(u"<title>Norvendale Mindmap - 2025-03-07</title>"_qs));
    EXPECT_TRUE(html.contains(u"생성일: 2025-03-07 09:05:41"_qs));
    EXPECT_TRUE(html.contains(u"id=\"markmap-canvas\""_qs));
    // The bundled script is inlined: the page loads nothing from the network.
    EXPECT_FALSE(html.contains(u"<script src"_qs));

    // Opened in a browser view, the outline is drawn as text and nothing of it runs.
    std::unique_ptr<norv::web::WebView> made{norv::web::WebView::create()};
    norv::web::WebView& view = *made;
    view.resize(900, 700);
    view.show();
    // The handler is connected before loadHtml() is called, so the end of the load cannot be
    // missed.
    bool loaded = false;
    QObject::connect(&view, &norv::web::WebView::loadFinished, &view, [&loaded] { loaded = true; });
    view.loadHtml(html, norv::web::appUrl(u"markmap/"_qs));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, kPageTimeoutMs));
    // Until the map's svg exists the expression falls back to an object with empty text, so
    // polling goes on instead of meeting a script error.
    const QString shown = u"(document.querySelector('.markmap svg') || {textContent: ''}).textContent"_qs;
    ASSERT_TRUE(waitUntil([&] { return script(&view, shown).toString().contains(u"제목"_qs); }));
    const QString text = script(&view, shown).toString();
    EXPECT_TRUE(text.contains(u"</script><script>window.pwned = 1</script>"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"<!--<script>window.pwned = 2</script>"_qs)) << text.toStdString();
    // An undefined type means that neither assignment in the outline was run.
    EXPECT_EQ(script(&view, u"typeof window.pwned"_qs).toString(), u"undefined"_qs);
    // The template, the loader's options and the loader itself.
    EXPECT_EQ(script(&view, u"document.scripts.length"_qs).toInt(-1), 3);
}

TEST_F(MindmapExportTest, AFailedWriteSaysWhyInRed) {
    // QFile creates no directories, so opening a file below a folder that does not exist fails.
    chosenPath = dir.filePath(u"missing/folder/export.html"_qs);
    wait(panel->showOutline(u"# 제목"_qs));
    wait(panel->_saveMarkmapAsHtml());
    EXPECT_TRUE(snackText().startsWith(u"파일 저장 중 오류 발생: "_qs)) << snackText().toStdString();
    ASSERT_TRUE(SnackBar::current(&window));
    EXPECT_EQ(SnackBar::current(&window)->background(), theme::color::red);
}

TEST_F(MindmapExportTest, ACancelledSavePanelEndsQuietly) {
    // An empty path is how the picker reports that the user cancelled.
    chosenPath.clear();
    wait(panel->showOutline(u"# 제목"_qs));
    wait(panel->_saveMarkmapAsHtml());
    // The picker was opened once, so the silence comes from the cancelled choice and not from an
    // export that never started.
    EXPECT_EQ(pickerOpenings, 1);
    EXPECT_EQ(snackText(), QString());
}

}  // namespace
}  // namespace app::test
