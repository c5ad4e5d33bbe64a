/*
 * Drives a live web engine view through bundled, local and foreign pages and checks what crosses
 * between page and program. A script's value comes back directly through script(), while the
 * result of a page promise lands in a `window` global, fetchResult or handlerAnswer, that the
 * tests poll. Those globals keep their value until overwritten, so a test that asks repeatedly
 * sets them to null first. Other tests kill the page's process, let scripts run out of time or
 * delete the view, then check what is reported and what still works.
 */
#include "platform/web/web_view.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/web/app_scheme.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace norv::web {
namespace {

// Tests run as root in containers, where the engine's sandbox refuses to start. Set before the first
// page starts the engine, which reads the flags then.
const bool sandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// Gives each test a fresh, visible view with the test data as its asset folder. Console messages
// the view forwards collect in `console`, and the arguments of echo calls in `received`.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAssetFolder(norv::test::sourcePath(QStringLiteral("tests/data/web")));
        view.resize(400, 300);
        view.show();
        view.setConsoleHandler([this](const ConsoleMessage& message) { console.push_back(message); });
    }

    // Loads the bundled page and waits for the load to succeed. It can be called again within a
    // test, which is how the tests bring back a page whose process has ended.
    void loadTestPage() {
        // The spy has to exist before the load starts, or a quick loadFinished would be missed and
        // the wait would run out.
        QSignalSpy loaded(&view, &WebView::loadFinished);
        view.loadAsset(QStringLiteral("test_page.html"));
        ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
        ASSERT_TRUE(loaded.first().first().toBool());
    }

    // The test page once more, as if it came from a site.
    void loadForeignPage() {
        QFile page(norv::test::sourcePath(QStringLiteral("tests/data/web/test_page.html")));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        QSignalSpy loaded(&view, &WebView::loadFinished);
        // The base URL gives the page its foreign origin. Its content comes from the local file,
        // so nothing has to answer at that host.
        view.loadHtml(QString::fromUtf8(page.readAll()), QUrl(QStringLiteral("https://other.invalid/")));
        ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
    }

    // Blocks until the script has answered, so a test can use the value in the same statement. A
    // script that fails yields null here; tests that need the reason call evaluateScript instead.
    QJsonValue script(const QString& source) { return norv::test::wait(view.runScript(source)); }

    // Polls a page global that a promise of the page fills in.
    QJsonValue waitForGlobal(const QString& name) {
        QJsonValue value;
        // Null and undefined both count as not there yet: undefined before the page first sets the
        // global, null after a test has reset it. A page result that is itself null would
        // therefore never be seen as arrived.
        const bool arrived = norv::test::waitUntil([&] {
            value = script(QStringLiteral("window.%1").arg(name));
            return !value.isNull() && !value.isUndefined();
        });
        // Running out of time is recorded as a failure, but the last value read is still returned,
        // so the caller's own comparison also reports.
        EXPECT_TRUE(arrived) << name.toStdString();
        return value;
    }

    // Registers a handler that records its arguments and answers their count and the first of
    // them. The record shows whether the handler ran at all, which the answer seen by the page
    // cannot prove.
    void addEchoHandler() {
        view.addHandler(QStringLiteral("echo"), [this](QJsonArray arguments) -> QCoro::Task<QJsonValue> {
            received.push_back(arguments);
            co_return QJsonObject{{QStringLiteral("count"), arguments.size()},
                                  {QStringLiteral("first"), arguments.at(0)}};
        });
    }

    std::unique_ptr<WebView> made{WebView::create()};
    // Members are initialised in the order they are declared, so this reference has to come after
    // `made`.
    WebView& view = *made;
    std::vector<ConsoleMessage> console;
    std::vector<QJsonArray> received;
};

TEST_F(WebViewTest, LoadsTheBundledPageUnderTheSecureApplicationOrigin) {
    loadTestPage();
    EXPECT_EQ(view.url(), appUrl(QStringLiteral("test_page.html")));
    EXPECT_EQ(script(QStringLiteral("location.origin")).toString(), QStringLiteral("norv-app://app"));
    // Browsers withhold features such as crypto.subtle from insecure contexts, so the
    // application's own scheme has to count as secure.
    EXPECT_EQ(script(QStringLiteral("window.isSecureContext")), QJsonValue(true));
    EXPECT_EQ(script(QStringLiteral("document.getElementById('app').textContent")).toString(),
              QStringLiteral("test page"));
}

// Other origins stay out of reach; what the page makes itself stays readable (exports read their blobs
// back before they are saved). Both ways a page asks are tried.
TEST_F(WebViewTest, RefusesOtherOriginsAndReadsWhatThePageMadeItself) {
    loadTestPage();
    const struct {
        const char* url;
        const char* result;
    } cases[] = {
        {"'http://example.invalid/data.json'", "refused"},
        {"'https://example.invalid/data.json'", "refused"},
        {"URL.createObjectURL(new Blob(['x']))", "fetched"},
        {"'data:text/plain,hi'", "fetched"},
    };
    for (const auto& c : cases) {
        for (const char* call : {"tryFetch", "tryRequest"}) {
            // The reset keeps the poll from taking the previous round's result for this one. The
            // URL column is pasted in as a JavaScript expression: plain addresses bring their own
            // quotes, and the createObjectURL case runs in the page, giving a new blob for each
            // call.
            script(QStringLiteral("window.fetchResult = null; %1(%2)")
                       .arg(QString::fromUtf8(call), QString::fromUtf8(c.url)));
            EXPECT_EQ(waitForGlobal(QStringLiteral("fetchResult")).toString(), QString::fromUtf8(c.result))
                << call << c.url;
        }
    }
}

// The engine already keeps a bundled page from reaching out; the guard stops what any page asks for.
TEST_F(WebViewTest, TheGuardBlocksRequestsOfAnyPage) {
    loadForeignPage();
    // Capturing starts before the request is made, so the guard's log line cannot slip by. That
    // line tells a refusal by the guard from an ordinary network failure, which the page would
    // also report as "refused".
    norv::test::ConsoleCapture capture;
    script(QStringLiteral("window.fetchResult = null; tryFetch('https://example.invalid/data.json')"));
    EXPECT_EQ(waitForGlobal(QStringLiteral("fetchResult")).toString(), QStringLiteral("refused"));
    EXPECT_TRUE(capture.contains(QStringLiteral("Blocked web request: https://example.invalid/data.json")));
}

TEST_F(WebViewTest, ServesOnlyFilesOfTheAssetFolder) {
    loadTestPage();
    // A file of our own origin is fetched; one that does not exist is not.
    script(QStringLiteral("tryRequest('norv-app://app/test_page.html')"));
    EXPECT_EQ(waitForGlobal(QStringLiteral("fetchResult")).toString(), QStringLiteral("fetched"));
    // Without the reset, the "fetched" left by the request above would be read as the answer for
    // the missing file.
    script(QStringLiteral("window.fetchResult = null; tryRequest('norv-app://app/missing.html')"));
    EXPECT_EQ(waitForGlobal(QStringLiteral("fetchResult")).toString(), QStringLiteral("refused"));
}

// A page written while the program runs loads from an opened folder under the application origin and
// reaches the handlers; files beside the folder, paths climbing out of it and links leading out are not
// served.
TEST_F(WebViewTest, ServesWrittenPagesOnlyFromOpenedFolders) {
    QTemporaryDir root;
    const QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("opened pages")) && dir.mkpath(QStringLiteral("closed")));
    const QString opened = dir.filePath(QStringLiteral("opened pages"));
    // The space and the `#` in these names test the encoding: an unescaped `#` would begin a URL
    // fragment and cut the path to "page ".
    const QString page = opened + QStringLiteral("/page #1.html");
    const QString secret = dir.filePath(QStringLiteral("closed/secret.html"));
    const QString testPage = norv::test::sourcePath(QStringLiteral("tests/data/web/test_page.html"));
    ASSERT_TRUE(QFile::copy(testPage, page) && QFile::copy(testPage, secret));
    // The link itself lies in the opened folder while its target does not, so a check of the
    // requested path alone would let it through.
    ASSERT_TRUE(QFile::link(secret, opened + QStringLiteral("/link.html")));
    serveLocalFolder(opened);
    addEchoHandler();

    QSignalSpy loaded(&view, &WebView::loadFinished);
    view.loadLocalFile(page);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
    ASSERT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(view.url(), localFileUrl(page));
    // Turning the file into a URL and back must give the same path, with the space and the `#`
    // intact.
    EXPECT_EQ(localFilePath(view.url()), page);
    EXPECT_TRUE(view.url().toString().startsWith(localFileUrlPrefix() + u'/'));
    EXPECT_EQ(script(QStringLiteral("location.origin")).toString(), QStringLiteral("norv-app://app"));
    script(QStringLiteral("callEcho()"));
    EXPECT_EQ(waitForGlobal(QStringLiteral("handlerAnswer")).toObject().value(QStringLiteral("ok")),
              QJsonValue(true));

    // The two climbing cases differ in who sees the dots. A URL parser may fold a plain `/../`
    // away before the request is made, but %2F is no separator to it, so the encoded form stays
    // one segment and has to be refused after decoding. The folder itself is refused too, as it is
    // no file.
    const struct {
        QString url;
        const char* result;
    } cases[] = {
        {localFileUrl(page).toString(), "fetched"},
        {localFileUrl(secret).toString(), "refused"},
        {localFileUrlPrefix() + opened + QStringLiteral("/../closed/secret.html"), "refused"},
        {localFileUrlPrefix() + opened + QStringLiteral("/%2E%2E%2Fclosed%2Fsecret.html"), "refused"},
        {localFileUrl(opened + QStringLiteral("/link.html")).toString(), "refused"},
        {localFileUrl(opened + QStringLiteral("/missing.html")).toString(), "refused"},
        {localFileUrl(opened).toString(), "refused"},
    };
    for (const auto& c : cases) {
        script(QStringLiteral("window.fetchResult = null; tryRequest(%1)")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{c.url}).toJson(QJsonDocument::Compact))
                            .chopped(1)
                            .mid(1)));
        EXPECT_EQ(waitForGlobal(QStringLiteral("fetchResult")).toString(), QString::fromUtf8(c.result))
            << c.url.toStdString();
    }
}

TEST_F(WebViewTest, HandlerCallsRoundTrip) {
    addEchoHandler();
    loadTestPage();
    script(QStringLiteral("callEcho()"));
    const QJsonObject answer = waitForGlobal(QStringLiteral("handlerAnswer")).toObject();
    // Asserted before front() is used, which is undefined on an empty vector. It also shows that
    // one call from the page runs the handler once.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(),
              (QJsonArray{1, QStringLiteral("two"), QJsonObject{{QStringLiteral("three"), 3}}}));
    EXPECT_EQ(answer.value(QStringLiteral("ok")), QJsonValue(true));
    // The count of 3 and the first argument 1 come from the page's call with 1, "two" and {three:
    // 3}, so values have kept their JSON types in both directions.
    EXPECT_EQ(answer.value(QStringLiteral("value")).toObject(),
              (QJsonObject{{QStringLiteral("count"), 3}, {QStringLiteral("first"), 1}}));
}

TEST_F(WebViewTest, FailedCallsRejectThePagePromise) {
    view.addHandler(QStringLiteral("fails"), [](QJsonArray) -> QCoro::Task<QJsonValue> {
        throw std::runtime_error("boom");
        // Never reached, but a lambda is a coroutine only if its body contains a co_ keyword.
        // Without this line the exception would leave the call itself instead of being stored in
        // the task.
        co_return QJsonValue();
    });
    loadTestPage();
    const struct {
        const char* handler;
        const char* error;
    } cases[] = {{"fails", "boom"}, {"missing", "no handler named missing"}};
    for (const auto& c : cases) {
        // The same page serves both rounds, so the "boom" answer must be cleared before the
        // unregistered name is called.
        script(
            QStringLiteral("window.handlerAnswer = null; callEcho('%1')").arg(QString::fromUtf8(c.handler)));
        const QJsonObject answer = waitForGlobal(QStringLiteral("handlerAnswer")).toObject();
        EXPECT_EQ(answer.value(QStringLiteral("ok")), QJsonValue(false)) << c.handler;
        EXPECT_EQ(answer.value(QStringLiteral("value")).toString(), QString::fromUtf8(c.error)) << c.handler;
    }
}

TEST_F(WebViewTest, APageOfAnotherOriginCannotCallTheHandlers) {
    addEchoHandler();
    loadForeignPage();
    // The bridge function exists on the foreign page as well. This rules out that the call below
    // fails merely because there is nothing to call.
    ASSERT_EQ(script(QStringLiteral("typeof window.norv.callHandler")).toString(),
              QStringLiteral("function"));
    script(QStringLiteral("callEcho()"));
    const QJsonObject answer = waitForGlobal(QStringLiteral("handlerAnswer")).toObject();
    EXPECT_EQ(answer.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(answer.value(QStringLiteral("value")).toString(), QStringLiteral("refused"));
    // The page's rejected promise alone would not show that the handler stayed idle; the empty
    // record does.
    EXPECT_TRUE(received.empty());
}

TEST_F(WebViewTest, ScriptsAnswerTheirValues) {
    loadTestPage();
    const struct {
        const char* source;
        QJsonValue expected;
    } cases[] = {
        {"1 + 2", 3},
        {"'가' + 'b'", QStringLiteral("가b")},
        {"[1, 'x', true]", QJsonArray{1, QStringLiteral("x"), true}},
        {"({success: false, message: 'm'})",
         QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("m")}}},
        {"null", QJsonValue()},
    };
    for (const auto& c : cases) EXPECT_EQ(script(QString::fromUtf8(c.source)), c.expected) << c.source;
}

TEST_F(WebViewTest, AScriptPendingWhenTheViewGoesAwayAnswersNull) {
    // A view of its own, held by a raw pointer, because the test deletes it halfway; the fixture's
    // view belongs to `made`.
    auto* doomed = WebView::create();
    doomed->show();
    QSignalSpy loaded(doomed, &WebView::loadFinished);
    doomed->loadAsset(QStringLiteral("test_page.html"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
    // The script keeps the page busy for 300 ms so that its answer is still outstanding when the
    // view is deleted. A result of 5 would mean that it had finished first.
    QCoro::Task<QJsonValue> pending = doomed->runScript(
        QStringLiteral("(function () { var t = Date.now(); while (Date.now() - t < 300) {} return 5; })()"));
    delete doomed;
    // The task outlives its view. It has to complete with null, since a task left unfinished would
    // keep whoever awaits it waiting.
    EXPECT_EQ(norv::test::wait(pending), QJsonValue());
}

TEST_F(WebViewTest, ForwardsOnlyWarningsAndErrorsEachCutToOneShortLine) {
    loadTestPage();
    // The page's own "test page ready" and the log line are informational: they go nowhere. Lines arrive in
    // order, so once the error is in, the log line would have been before it.
    script(
        QStringLiteral("console.log('the whole drawing'); console.info('a note body');"
                       "console.warn('careful\\nsecond line of it');"
                       "console.error('broken: ' + 'x'.repeat(500))"));
    // The wait stops at two messages, so the events still queued are run before the exact count is
    // checked. A third message would otherwise arrive unnoticed after the assertion.
    ASSERT_TRUE(norv::test::waitUntil([&] { return console.size() >= 2; }));
    ASSERT_TRUE(norv::test::flushEvents());
    ASSERT_EQ(console.size(), 2u);
    // Just the part before the line break is kept.
    EXPECT_EQ(console[0].message, QStringLiteral("careful"));
    EXPECT_EQ(console[0].level, ConsoleMessage::Level::Warning);
    // "broken: " takes 8 characters, so kConsoleLineLength - 8 of the 500 x's fit. The ellipsis
    // comes on top of the limit and is not counted in it.
    EXPECT_EQ(
        console[1].message,
        QStringLiteral("broken: ") + QString(kConsoleLineLength - 8, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(console[1].level, ConsoleMessage::Level::Error);
}

// The engine answers no script of a page whose process has ended: a script running as the process ends,
// and one run afterwards, fail at once (runScript answers null); the next load takes scripts again.
TEST_F(WebViewTest, ScriptsOfAPageWhoseProcessEndedFailAtOnce) {
    loadTestPage();
    const qint64 pid = view.engineView()->page()->renderProcessPid();
    // Must hold before the kill below: to kill(), a pid of 0 means the caller's whole process
    // group, which would end the test program too.
    ASSERT_GT(pid, 0);
    // The loop never ends and the limit is ten minutes, so within this test only the death of the
    // process can make the script fail.
    QCoro::Task<QJsonValue> running =
        view.evaluateScript(QStringLiteral("while (true) {} 1"), std::chrono::minutes(10));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QElapsedTimer waited;
    waited.start();
    // Only a non-empty reason is required, not its wording.
    EXPECT_FALSE(
        QString::fromStdString(norv::test::failureOf<ScriptFailure>(std::move(running)).what()).isEmpty());
    EXPECT_TRUE(view.pageProcessEnded());
    EXPECT_FALSE(QString::fromStdString(
                     norv::test::failureOf<ScriptFailure>(view.evaluateScript(QStringLiteral("1"))).what())
                     .isEmpty());
    EXPECT_EQ(script(QStringLiteral("1 + 2")), QJsonValue());
    // The bound covers the interrupted script and the two sent afterwards. It lies far below the
    // ten minutes allowed above, so waiting out a time limit cannot pass for failing at once.
    EXPECT_LT(waited.elapsed(), 5000);

    // A new load brings a new page process and clears the ended state, after which scripts answer
    // again.
    loadTestPage();
    EXPECT_FALSE(view.pageProcessEnded());
    EXPECT_EQ(script(QStringLiteral("1 + 2")), QJsonValue(3));
}

// A page that does not answer within the limit given fails the script, and answers later scripts again.
TEST_F(WebViewTest, AScriptUnansweredWithinItsLimitFails) {
    loadTestPage();
    // The page is busy for 1500 ms against a limit of 200 ms, so the limit is reached first. The
    // message gives it in seconds, hence 0.2.
    const ScriptFailure failure = norv::test::failureOf<ScriptFailure>(view.evaluateScript(
        QStringLiteral("(function () { var t = Date.now(); while (Date.now() - t < 1500) {} return 5; })()"),
        std::chrono::milliseconds(200)));
    EXPECT_EQ(QString::fromUtf8(failure.what()), QStringLiteral("페이지가 0.2초 안에 답하지 않았습니다"));
    // The page may still be in its loop when this script is sent. Getting 3 shows that the late 5
    // of the abandoned script is not handed to the next one.
    EXPECT_EQ(script(QStringLiteral("1 + 2")), QJsonValue(3));
    // Running out of time is kept apart from a dead process: the page is slow but alive, and needs
    // no reload.
    EXPECT_FALSE(view.pageProcessEnded());
}

// The engine survives a page whose process ends: the view shows why in the page's place, the window stays,
// and the next load shows the page again.
TEST_F(WebViewTest, APageWhoseProcessIsKilledShowsTheErrorInItsPlace) {
    loadTestPage();
    QWebEnginePage* page = view.engineView()->page();
    const qint64 pid = page->renderProcessPid();
    ASSERT_GT(pid, 0);
    QSignalSpy ended(&view, &WebView::renderProcessEnded);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !ended.isEmpty(); }));
    // The label is looked up by its object name, so renaming it in the view breaks this test.
    const auto* failure = view.findChild<QLabel*>(QStringLiteral("webViewFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("페이지를 표시할 수 없습니다: ")))
        << failure->text().toStdString();
    // Only the inner engine view gives way to the label; the surrounding widget stays visible.
    EXPECT_FALSE(view.engineView()->isVisible());
    EXPECT_TRUE(view.isVisible());

    loadTestPage();
    // The pointer found before the reload is used again, so the view has to keep this label and
    // hide it, not delete it.
    EXPECT_FALSE(failure->isVisible());
    EXPECT_TRUE(view.engineView()->isVisible());
    EXPECT_EQ(script(QStringLiteral("document.getElementById('app').textContent")).toString(),
              QStringLiteral("test page"));
}

TEST_F(WebViewTest, SavesBlobDownloadsInsideTheChosenFolder) {
    QTemporaryDir outer;
    // As the picker's answer lies one level below `outer`, a download named "../x.txt" that
    // escaped would appear in `outer`.
    const QString chosen = QDir(outer.path()).filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    view.setFolderPicker([chosen]() -> QCoro::Task<QString> { co_return chosen; });
    loadTestPage();
    QSignalSpy saved(&view, &WebView::downloadSaved);
    QSignalSpy started(&view, &WebView::downloadStarted);
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"notes.txt", "notes.txt"}, {"../x.txt", "x.txt"}};
    for (const auto& c : cases) {
        // Both spies are emptied each round; otherwise the wait would end at once on the first
        // download's signal and its path would be checked again.
        saved.clear();
        started.clear();
        // The inner arg() puts the name in quotes. The contents carry the expected name, so
        // reading the file back proves that it belongs to this round.
        script(
            QStringLiteral("downloadBlob(%1, 'contents of %2')")
                .arg(QStringLiteral("'%1'").arg(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)));
        ASSERT_TRUE(norv::test::waitUntil([&] { return !saved.isEmpty(); })) << c.name;
        ASSERT_EQ(started.size(), 1) << c.name;
        // The start signal carries the address the page downloads from, here the blob it made
        // itself, and not the file's destination.
        EXPECT_EQ(started.first().at(0).toUrl().scheme(), QStringLiteral("blob")) << c.name;
        const QString path = saved.first().first().toString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(chosen).absoluteFilePath()) << c.name;
        EXPECT_TRUE(path.endsWith(QString::fromUtf8(c.expected))) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("contents of ") + c.expected);
    }
    EXPECT_FALSE(QFile::exists(QDir(outer.path()).filePath(QStringLiteral("x.txt"))));
}

TEST_F(WebViewTest, ADownloadWithoutAChosenFolderWritesNothing) {
    // An empty string from the picker stands for no folder chosen.
    view.setFolderPicker([]() -> QCoro::Task<QString> { co_return QString(); });
    loadTestPage();
    QSignalSpy failed(&view, &WebView::downloadFailed);
    QSignalSpy saved(&view, &WebView::downloadSaved);
    script(QStringLiteral("downloadBlob('kept.txt', 'never written')"));
    // Waiting for the failure signal gives a definite end to the download; only then does an empty
    // `saved` mean that nothing will follow.
    ASSERT_TRUE(norv::test::waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed.first().at(0).toString(), QStringLiteral("kept.txt"));
    EXPECT_EQ(failed.first().at(1).toString(), QStringLiteral("cancelled"));
    EXPECT_TRUE(saved.isEmpty());
}

}  // namespace
}  // namespace norv::web
