/*
 * Drives the search dialog in a shown window against three local HTTP servers: the search engine,
 * the chat backend and the web pages that hits point to. The engine finds nothing, so a search
 * ends at the backend, whose handler builds the hits from the query text. A test gets its dialog
 * from ask(), which also keeps the handed-back selection, or from open(), and then works it
 * through clicks, key presses and direct calls. Searches and page loads finish in the event loop,
 * so the tests wait for a condition before they look at results. The members status and held steer
 * the backend's next answers, and process-wide search state is reset before and after a test.
 */
#include "app/common/widgets/web_search_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <memory>
#include <optional>

#include "app/common/services/url_launcher_service.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/widgets/snack_bar.h"
#include "platform/markdown/markdown_view.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/shown_tool_tip.h"

namespace app::test {
namespace {

using norv::test::FakeHttpServer;
using norv::test::waitUntil;

// A page with enough text for the extraction to take it.
QByteArray page(const QString& title, const QString& body) {
    // Puts the body text into eight numbered paragraphs, 0 to 7, so a test can recognise the page
    // by it after extraction. The link at the end is the one TheViewerFollowsNoLink clicks. Title
    // and body go in unescaped, so callers must pass text without markup.
    QString paragraphs;
    for (int i = 0; i < 8; ++i)
        paragraphs += u"<p>"_qs + body + u" 문단 "_qs + QString::number(i) +
                      u": 이 문단은 추출이 본문으로 받아들일 만큼 충분히 긴 설명을 담고 있습니다.</p>"_qs;
    return (u"<html><head><title>"_qs + title + u"</title></head><body><article><h1>"_qs + title +
            u"</h1>"_qs + paragraphs +
            u"<p>더 보기: <a href=\"https://elsewhere.example/\">링크</a></p></article></body></html>"_qs)
        .toUtf8();
}

class WebSearchDialogTest : public AppFixture {
protected:
    // An address as a search result may give it, with markup that a tool tip would otherwise act on.
    static inline const QString kMarkupUrl =
        u"https://example.com/<img src=\"file:///etc/hosts\"><b>x</b>&amp;"_qs;

    // The server addresses, with their ports, become the environment text, so the service finds
    // the local servers by the same settings it reads otherwise. The process state is reset first,
    // so that a client kept from an earlier test is not used with these addresses.
    void SetUp() override {
        AppFixture::SetUp();
        addUser(kEmail, QStringLiteral("ann"));
        WebSearchService::resetProcessState();
        env = std::make_unique<ScopedEnv>("WEB_SEARCH_ENGINE_URL=" + engine.url(u"/html/"_qs).toEncoded() +
                                          "\nCHAT_BACKEND_URL=" + backend.url(QString()).toEncoded() + "\n");
        // The engine finds nothing: the chat backend's search answers.
        engine.route("POST", u"/html/"_qs,
                     FakeHttpServer::Response::text(
                         200, "<html><body><div class=\"no-results\"></div></body></html>"));
        // The handler reads status and held when a request arrives, so a test can change both
        // between two searches. A query equal to held is answered only after releaseHeld(). An
        // empty query would match the initial empty held.
        backend.route("POST", u"/search"_qs, [this](const FakeHttpServer::Request& request) {
            const QString query =
                QJsonDocument::fromJson(request.body).object().value(u"query"_qs).toString();
            FakeHttpServer::Response response = FakeHttpServer::Response::json(status, answerFor(query));
            response.hold = query == held;
            return response;
        });
        pages.route("GET", u"/a"_qs,
                    FakeHttpServer::Response::text(200, page(u"A 문서"_qs, u"에이 본문"_qs), "text/html"));
        pages.route("GET", u"/b"_qs,
                    FakeHttpServer::Response::text(200, page(u"B 문서"_qs, u"비 본문"_qs), "text/html"));
        // This is the third hit of an ordinary query, the one whose page cannot be loaded.
        pages.route("GET", u"/broken"_qs, FakeHttpServer::Response::text(404, "gone"));
        // Recording the address instead of starting a browser lets a test check what would have
        // been opened; returning true reports success to the caller.
        UrlLauncherService::setOpener([this](const QUrl& url) {
            opened.append(url.toString());
            return true;
        });
        window.resize(1200, 800);
        window.show();
    }
    void TearDown() override {
        // The opener captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        UrlLauncherService::setOpener({});
        WebSearchService::resetProcessState();
        env.reset();
        AppFixture::TearDown();
    }

    // The query picks the answer: "markup" gives one hit with kMarkupUrl, "second" gives /b alone,
    // and other text gives /a, /b and /broken as rows 0, 1 and 2. Tests rely on these counts, as
    // in searched(3), and on the row order.
    QByteArray answerFor(const QString& query) const {
        QJsonArray results;
        if (query == u"markup"_qs) {
            results.append(
                QJsonObject{{u"title"_qs, u"t"_qs}, {u"url"_qs, kMarkupUrl}, {u"snippet"_qs, u"s"_qs}});
            return QJsonDocument(QJsonObject{{u"results"_qs, results}}).toJson(QJsonDocument::Compact);
        }
        const QStringList paths =
            query == u"second"_qs ? QStringList{u"/b"_qs} : QStringList{u"/a"_qs, u"/b"_qs, u"/broken"_qs};
        for (const QString& path : paths)
            results.append(QJsonObject{{u"title"_qs, u"제목 "_qs + path},
                                       {u"url"_qs, pages.url(path).toString()},
                                       {u"snippet"_qs, u"요약 "_qs + path}});
        return QJsonDocument(QJsonObject{{u"results"_qs, results}}).toJson(QJsonDocument::Compact);
    }

    // Opens the dialog as its opener does and keeps what it hands back in `answer`.
    static QCoro::Task<void> askInto(QWidget* over,
                                     std::optional<std::optional<QList<WebSearchResult>>>& answer) {
        // The task sits in a local variable and so lives in the coroutine's frame while it is
        // suspended. Both arguments are used after the suspension and must outlive it.
        auto waiting = WebSearchDialog::ask(over);
        answer = co_await waiting;
    }
    // Starts the coroutine and returns as soon as the dialog exists as a child of the window;
    // answer stays empty until the dialog closes. A failed ASSERT leaves this helper, not the
    // calling test.
    void ask() {
        asking.emplace(askInto(&window, answer));
        ASSERT_TRUE(waitUntil([&] { return window.findChild<WebSearchDialog*>() != nullptr; }));
        dialog = window.findChild<WebSearchDialog*>();
    }

    // Shows a dialog without the coroutine, for tests that do not need the selection handed back.
    // With WA_DeleteOnClose the dialog deletes itself after closing, which turns the QPointer
    // member null.
    WebSearchDialog* open() {
        dialog = new WebSearchDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return dialog;
    }
    // Returns without waiting for the answer, so a test can look at the state during the search or
    // follow with searched().
    void search(const QString& text) {
        dialog->searchField()->setText(text);
        QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    }
    // Both conditions count: after one search with three hits, a second one that also finds three
    // could not be told from the first by the number alone.
    bool searched(int count) {
        return waitUntil([&] { return !dialog->isSearching() && dialog->results().size() == count; });
    }
    // Mouse events of an item view go to its viewport, and the points are in viewport coordinates,
    // as visualRect() gives them.
    void clickAt(const QPoint& point) {
        QTest::mouseClick(dialog->resultsView()->viewport(), Qt::LeftButton, {}, point);
    }
    void tick(int row) { clickAt(dialog->checkBoxRect(row).center()); }
    // The point is in the middle of the row's width and 40 pixels below its top. It must miss the
    // check box and the open icon, since a click on those ticks the hit or opens the browser
    // instead of loading the page.
    void tapRow(int row) {
        const QRect rect = dialog->resultsView()->visualRect(dialog->resultsView()->model()->index(row, 0));
        clickAt(QPoint(rect.center().x(), rect.top() + 40));
    }
    QString url(const QString& path) const { return pages.url(path).toString(); }
    // An empty string means that no snack bar is showing.
    QString snackText() {
        SnackBar* bar = SnackBar::current(dialog);
        return bar ? bar->text() : QString();
    }

    FakeHttpServer engine;
    FakeHttpServer backend;
    FakeHttpServer pages;
    std::unique_ptr<ScopedEnv> env;
    int status = 200;
    QString held;
    QStringList opened;
    QWidget window;
    QPointer<WebSearchDialog> dialog;
    // The outer optional tells whether the dialog has answered, the inner one whether it handed
    // back a selection. After the close button the outer one is set and the inner one is empty.
    std::optional<std::optional<QList<WebSearchResult>>> answer;
    // Declared last and so destroyed first, while answer and window, which its coroutine refers
    // to, still exist.
    std::optional<QCoro::Task<void>> asking;
};

TEST_F(WebSearchDialogTest, TickedHitsAreHandedBackInTheOrderTheyWereTicked) {
    ask();
    EXPECT_TRUE(dialog->emptyText()->isVisible());
    // The spaces around the text must be gone in the request, which the backend's last body shows.
    search(u"  query  "_qs);
    ASSERT_TRUE(searched(3));
    EXPECT_EQ(QJsonDocument::fromJson(backend.requests().back().body).object().value(u"query"_qs),
              u"query"_qs);
    EXPECT_FALSE(dialog->selectionButton()->isVisible());
    tick(1);
    tick(0);
    ASSERT_TRUE(dialog->selectionButton()->isVisible());
    EXPECT_EQ(dialog->selectionButton()->text(), u"선택 (2)"_qs);
    // Unticking and ticking again puts a hit last.
    tick(1);
    // Traced through: ticking rows 1 and 0 gives /b, /a; unticking row 1 leaves /a; ticking it
    // again gives /a, /b.
    tick(1);
    dialog->selectionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    ASSERT_EQ((*answer)->size(), 2);
    EXPECT_EQ((*answer)->at(0).url, url(u"/a"_qs));
    EXPECT_EQ((*answer)->at(1).url, url(u"/b"_qs));
}

TEST_F(WebSearchDialogTest, TheCloseButtonHandsBackNothingWhateverIsTicked) {
    ask();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    tick(0);
    dialog->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // A closed dialog gives no list at all, which differs from an empty list.
    EXPECT_FALSE(answer->has_value());
}

TEST_F(WebSearchDialogTest, AQueryOfSpacesDoesNothingAndANewSearchStartsAfresh) {
    open();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    // The tick, the failed page and the opened page give the next search something to clear in
    // each of these states.
    tick(0);
    tapRow(2);
    ASSERT_TRUE(waitUntil([&] { return dialog->failedUrls().contains(url(u"/broken"_qs)); }));
    tapRow(1);
    ASSERT_TRUE(waitUntil([&] { return dialog->viewedPage().has_value(); }));
    const int requests = int(backend.requests().size());
    search(u"   "_qs);
    // Running the event loop gives a request started by mistake the chance to reach the server
    // before the count is compared.
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(int(backend.requests().size()), requests);
    EXPECT_EQ(dialog->results().size(), 3);
    EXPECT_EQ(dialog->selection().size(), 1);

    search(u"again"_qs);
    // Checked straight after the key press, without a wait: the busy state and the clearing must
    // be in place before the answer comes. The field stays enabled, so a newer search can replace
    // a running one.
    EXPECT_TRUE(dialog->isSearching());
    EXPECT_FALSE(dialog->searchButton()->isEnabled());
    EXPECT_TRUE(dialog->searchField()->isEnabled());
    EXPECT_TRUE(dialog->selection().isEmpty());
    EXPECT_TRUE(dialog->failedUrls().isEmpty());
    EXPECT_FALSE(dialog->viewedPage().has_value());
    EXPECT_EQ(dialog->viewerTargetWidth(), 0);
    ASSERT_TRUE(searched(3));
    EXPECT_TRUE(dialog->searchButton()->isEnabled());
    EXPECT_EQ(dialog->searchButton()->text(), u"검색"_qs);
}

TEST_F(WebSearchDialogTest, APageThatCannotBeExtractedFailsItsRowForGood) {
    open();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    // An empty rectangle stands for a row without a check box, so this shows that row 2 could be
    // ticked before its page failed.
    EXPECT_FALSE(dialog->checkBoxRect(2).isEmpty());
    tapRow(2);
    EXPECT_EQ(dialog->loadingUrl(), url(u"/broken"_qs));
    ASSERT_TRUE(waitUntil([&] { return dialog->failedUrls().contains(url(u"/broken"_qs)); }));
    EXPECT_FALSE(dialog->isPageLoading());
    EXPECT_TRUE(dialog->checkBoxRect(2).isEmpty());
    // The number of requests after the first failure is the mark: neither another tap nor a direct
    // call to _fetchWebContent may raise it.
    const int fetched = pages.requestCount(u"/broken"_qs);
    tapRow(2);
    dialog->_fetchWebContent(url(u"/broken"_qs));
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(pages.requestCount(u"/broken"_qs), fetched);
    EXPECT_FALSE(dialog->isPageLoading());
    EXPECT_TRUE(dialog->selection().isEmpty());
}

TEST_F(WebSearchDialogTest, TheViewerShowsThePageAndKeepsTextModeFromPageToPage) {
    open();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return dialog->viewedPage().has_value(); }));
    EXPECT_EQ(dialog->viewedPage()->url, url(u"/a"_qs));
    // With the window at its requested 1200 pixels this is 480. The real width is used, in case
    // the window system gave another size.
    EXPECT_EQ(dialog->viewerTargetWidth(), int(0.4 * window.width()));
    // The target is set at once, while the viewer's real width gets there later.
    ASSERT_TRUE(waitUntil([&] { return dialog->viewer()->width() == dialog->viewerTargetWidth(); }));
    EXPECT_TRUE(dialog->isMarkdownView());
    EXPECT_TRUE(dialog->markdownView()->isVisible());
    EXPECT_TRUE(dialog->markdownView()->document()->toPlainText().contains(u"에이 본문"_qs));

    dialog->textButton()->click();
    EXPECT_FALSE(dialog->isMarkdownView());
    EXPECT_TRUE(dialog->textView()->isVisible());
    EXPECT_TRUE(dialog->textView()->toPlainText().contains(u"에이 본문"_qs));
    tapRow(1);
    // The viewed page may be absent or still /a while /b loads, so its presence is tested before
    // its address.
    ASSERT_TRUE(
        waitUntil([&] { return dialog->viewedPage() && dialog->viewedPage()->url == url(u"/b"_qs); }));
    EXPECT_FALSE(dialog->isMarkdownView());
    EXPECT_TRUE(dialog->textView()->toPlainText().contains(u"비 본문"_qs));

    dialog->closeViewerButton()->click();
    // The page is gone immediately; the width reaches 0 only later, hence the wait below.
    EXPECT_FALSE(dialog->viewedPage().has_value());
    ASSERT_TRUE(waitUntil([&] { return dialog->viewer()->width() == 0; }));
}

TEST_F(WebSearchDialogTest, TheViewerFollowsNoLink) {
    open();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return dialog->viewedPage().has_value(); }));
    // The link's place depends on the text layout, so the viewer must have its final width before
    // a click point is computed.
    ASSERT_TRUE(waitUntil([&] { return dialog->viewer()->width() == dialog->viewerTargetWidth(); }));
    norv::markdown::MarkdownView* view = dialog->markdownView();
    const QTextCursor link = view->document()->find(u"링크"_qs);
    ASSERT_FALSE(link.isNull());
    QTextCursor at(view->document());
    // One character into the two-character link text, so that the cursor's rectangle lies inside
    // the link and not at its edge.
    at.setPosition(link.selectionStart() + 1);
    const QPoint point = view->cursorRect(at).center();
    // Proves that the point is on the link; without this a click on plain text would also open
    // nothing and the test would pass.
    EXPECT_FALSE(view->anchorAt(point).isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(dialog->viewedPage()->url, url(u"/a"_qs));
}

TEST_F(WebSearchDialogTest, TheOpenIconOpensOnlyWebAddressesAndSaysWhyNot) {
    open();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    // The icon says what it does; the rest of the row shows the address.
    const auto tipAt = [&](const QPoint& point) {
        QWidget* viewport = dialog->resultsView()->viewport();
        // Sending the help event directly replaces hovering. sendEvent() returns after the event
        // is handled, so the tip can be read right away.
        QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt(dialog->openIconRect(0).center()), u"외부 브라우저에서 열기"_qs);
    // The point 30 pixels below the middle of the check box lies on the part of the row that shows
    // the address.
    EXPECT_EQ(norv::test::shownToolTip(tipAt(dialog->checkBoxRect(0).center() + QPoint(0, 30))),
              url(u"/a"_qs));
    clickAt(dialog->openIconRect(0).center());
    EXPECT_EQ(opened, QStringList{url(u"/a"_qs)});
    // Opening a page does not fetch it.
    EXPECT_EQ(pages.requestCount(u"/a"_qs), 0);

    // Called directly, because the hits served here carry no such addresses. An empty address has
    // its own message, while the javascript and file addresses are named in theirs.
    dialog->_openWebUrl(QString(), dialog);
    EXPECT_EQ(snackText(), u"유효하지 않은 URL입니다"_qs);
    dialog->_openWebUrl(u"javascript:alert(1)"_qs, dialog);
    EXPECT_EQ(snackText(), u"URL을 열 수 없습니다: javascript:alert(1)"_qs);
    dialog->_openWebUrl(u"file:///etc/passwd"_qs, dialog);
    EXPECT_EQ(snackText(), u"URL을 열 수 없습니다: file:///etc/passwd"_qs);
    // Still the one address from the icon click, so none of the three refused calls reached the
    // opener.
    EXPECT_EQ(opened.size(), 1);

    // The address is shown as it is written, never read as markup.
    search(u"markup"_qs);
    ASSERT_TRUE(searched(1));
    EXPECT_EQ(norv::test::shownToolTip(tipAt(dialog->checkBoxRect(0).center() + QPoint(0, 30))), kMarkupUrl);
}

TEST_F(WebSearchDialogTest, OnlyARateLimitSaysRateLimit) {
    open();
    status = 429;
    search(u"query"_qs);
    // The search is already marked as running when the key press returns, so this wait cannot end
    // before the search has begun.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSearching(); }));
    EXPECT_EQ(snackText(), u"RateLimit 초과, 잠시 기다렸다가 다시 시도하세요"_qs);
    EXPECT_EQ(SnackBar::current(dialog)->duration(), std::chrono::seconds(4));
    EXPECT_TRUE(dialog->results().isEmpty());

    // The same dialog is used again, which also shows that a failed search leaves it ready for
    // another.
    status = 500;
    search(u"query"_qs);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSearching(); }));
    EXPECT_TRUE(snackText().startsWith(u"검색 실패: 웹 검색 실패: "_qs)) << snackText().toStdString();
    EXPECT_TRUE(snackText().contains(u"HTTP 500"_qs));
    EXPECT_FALSE(snackText().contains(u"RateLimit"_qs));
}

TEST_F(WebSearchDialogTest, OnlyTheLatestSearchAndFetchShow) {
    open();
    held = u"first"_qs;
    dialog->searchField()->setText(u"first"_qs);
    // QCoro tasks start running at once, so the search is under way here. Keeping the task lets
    // the test see later when this first search has ended.
    auto firstSearch = dialog->_performSearch();
    // The first request must have arrived before the second search starts, or the order of the two
    // would be open.
    ASSERT_TRUE(backend.waitForRequests(1));
    search(u"second"_qs);
    ASSERT_TRUE(searched(1));
    backend.releaseHeld();
    // The first answer arrives last and is dropped.
    ASSERT_TRUE(waitUntil([&] { return firstSearch.isReady(); }));
    // The query "first" would have brought three hits, so a single one means that the list of
    // "second" was kept.
    EXPECT_EQ(dialog->results().size(), 1);
    EXPECT_FALSE(dialog->isSearching());

    FakeHttpServer::Response slow =
        FakeHttpServer::Response::text(200, page(u"느린"_qs, u"늦은 본문"_qs), "text/html");
    slow.hold = true;
    pages.route("GET", u"/slow"_qs, slow);
    auto first = dialog->_fetchWebContent(url(u"/slow"_qs));
    // Searching does not ask the pages server, so the first request it sees is the one for /slow.
    ASSERT_TRUE(pages.waitForRequests(1));
    // After the search for "second", row 0 is /b; its page arrives while /slow is still held back.
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return dialog->viewedPage().has_value(); }));
    pages.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return first.isReady(); }));
    EXPECT_EQ(dialog->viewedPage()->url, url(u"/b"_qs));
}

TEST_F(WebSearchDialogTest, NothingTouchesADialogThatWent) {
    open();
    held = u"query"_qs;
    search(u"query"_qs);
    // The request must be on its way, so that the dialog closes in the middle of a search.
    ASSERT_TRUE(backend.waitForRequests(1));
    QPointer<WebSearchDialog> gone = dialog;
    dialog->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    // The answer comes when the dialog is already deleted; the code that resumes on it must not
    // use the dialog.
    backend.releaseHeld();
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(gone.isNull());
}

TEST_F(WebSearchDialogTest, ChosenPagesJoinTheChatsWebContentOnce) {
    WebPageContent present;
    present.url = url(u"/b"_qs);
    present.title = u"이미 있음"_qs;
    norv::container().notifier(webContentProvider).addWebContent(present);
    std::optional<int> added;
    // The coroutine reaches its captures through the closure object, so the lambda is kept in a
    // named variable that outlives the run.
    auto adding = [&]() -> QCoro::Task<void> {
        auto searching = searchWebSources(&window);
        added = co_await searching;
    };
    auto running = adding();
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WebSearchDialog*>() != nullptr; }));
    dialog = window.findChild<WebSearchDialog*>();
    search(u"query"_qs);
    ASSERT_TRUE(searched(3));
    tick(0);
    tick(1);
    dialog->selectionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return added.has_value(); }));
    // Two pages were chosen, but /b was already there, so only /a counts as added.
    EXPECT_EQ(*added, 1);
    // This local list hides the fixture's string of the same name.
    const QList<WebPageContent> held = norv::container().read(webContentProvider);
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[1].url, url(u"/a"_qs));
    EXPECT_TRUE(held[1].content.contains(u"에이 본문"_qs));
    // A page the chat already has is not even fetched again.
    EXPECT_EQ(pages.requestCount(u"/b"_qs), 0);
    norv::container().notifier(webContentProvider).clearWebContents();
}

}  // namespace
}  // namespace app::test
