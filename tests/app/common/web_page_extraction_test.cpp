/*
 * Checks the way from a web address to a page's title, plain text and Markdown. The first tests
 * feed HTML held in memory to the static extraction steps and to the function that runs them
 * together. The later ones fetch from a fake local site, covering redirects, the size cap and the
 * time limit. Failures are thrown as exceptions whose message is compared exactly, so changing a
 * wording in the service means changing it here.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

#include "app/common/services/web_search_service.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using norv::html::Document;
using norv::test::FakeHttpServer;

// Inserts both parts unescaped, so callers pass markup.
QByteArray htmlPage(const QByteArray& head, const QByteArray& body) {
    return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

// A sentence of `n` characters ending in a dot.
QByteArray sentence(int n, char letter = 'a') {
    // The dot counts towards the length: 250 gives 249 letters and a dot. There are no spaces
    // inside, so whitespace cleaning leaves the text unchanged. The length must be at least 1.
    return QByteArray(n - 1, letter) + ".";
}

// Turns the thrown reason into a string. Success gives a fixed text, so an extraction that wrongly
// succeeds shows clearly in the failed comparison.
std::string extractionFailure(const QByteArray& html) {
    try {
        WebSearchService::extractFromHtml(QStringLiteral("https://x.example"), html);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

struct TitleCase {
    const char* name;
    QByteArray head;
    QByteArray body;
    QString title;
};

TEST(WebPageExtractionTest, TheTitleIsTheFirstCandidateLongerThanThreeCharacters) {
    // The cases fix the order of candidates: the og tag, the twitter tag, the first h1, then the
    // title element. "abc" has exactly three characters and is passed over; runs of whitespace
    // become one space.
    const QList<TitleCase> cases = {
        {"og title", "<meta property=\"og:title\" content=\"Open  Graph\tTitle\"><title>Page title</title>",
         "", QStringLiteral("Open Graph Title")},
        {"short og title skipped",
         "<meta property=\"og:title\" content=\"abc\"><meta name=\"twitter:title\" content=\"Bird title\">",
         "<h1>Heading</h1>", QStringLiteral("Bird title")},
        {"h1 before title", "<title>Page title</title>", "<h1>  Main\nheading </h1>",
         QStringLiteral("Main heading")},
        {"h1 in a header is removed first", "<title>Page title</title>",
         "<header><h1>Site name</h1></header>", QStringLiteral("Page title")},
        {"nothing", "<title>abc</title>", "", QStringLiteral("제목 없음")},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = Document::parseUtf8(htmlPage(c.head, c.body));
        // Changes the document in place and has to come before the title is read: the h1 in the
        // site header would otherwise win over the title element.
        WebSearchService::removeUnwantedElements(*document.root());
        EXPECT_EQ(WebSearchService::extractTitle(*document.root()), c.title);
    }
}

TEST(WebPageExtractionTest, ScoresTextsAndCleansThem) {
    Document document = Document::parseUtf8(
        "<div class=\"Post-Body\" id=\"MAIN\"><p>One <b>bold</b>word.</p><p>Two.</p></div><span "
        "class=x></span>");
    // Points into the document, which must stay alive while the element is used.
    const norv::html::Node& div = *norv::html::Selector::parse(u"div").selectFirst(*document.root());
    const QString text = WebSearchService::extractTextFromElement(div);
    // Neighbouring inline texts run together.
    EXPECT_EQ(text, QStringLiteral("Oneboldword.\nTwo.\n"));
    // round(16 / 100) = 0, three pieces at dots, two lines, class and id each +50.
    EXPECT_EQ(WebSearchService::calculateContentScore(text, div), 0 + 3 + 4 + 100);
    // 150 / 100 rounds to 2, the text is one piece without dots, its single line counts 2, and the
    // element's class and id add 100: 105 in all.
    EXPECT_EQ(WebSearchService::calculateContentScore(QString(150, u'x'), div), 2 + 1 + 2 + 100);

    // Line breaks and tabs turn into spaces here, but runs are not reduced to one: three spaces
    // leave two, and so does the CR LF pair.
    EXPECT_EQ(WebSearchService::cleanText(QStringLiteral(" a   b\r\nc\t")), QStringLiteral("a  b  c"));
    // This variant does collapse runs to one space, and keeps line breaks with at most one blank
    // line between texts.
    EXPECT_EQ(WebSearchService::cleanAndFormatText(QStringLiteral("\n a    b\n\n\n\nc\td ")),
              QStringLiteral("a b\n\nc d"));
    // Heading and bullet marks with nothing after them are removed. The newlines they leave behind
    // are not shortened to one blank line, unlike the run after the title.
    EXPECT_EQ(
        WebSearchService::cleanMarkdown(QStringLiteral("# T\n\n\n\ntext  \t here\n##\n\n\n*\n-  \nend")),
        QStringLiteral("# T\n\ntext here\n\n\n\nend"));
}

// An empty expectation means "not checked", so a case cannot demand an empty result.
struct PageCase {
    const char* name;
    QByteArray html;
    QString content;   // exact, or empty to skip
    QString markdown;  // exact, or empty to skip
};

TEST(WebPageExtractionTest, ThePageBecomesTitleTextAndMarkdown) {
    // 250 characters are enough for the best element to stand alone, while the 150 of the second
    // case are not.
    const QByteArray longText = sentence(250);
    const QByteArray otherText = sentence(120, 'b');
    // The third case is also used by its index after the loop, so a case inserted before it means
    // changing that index.
    const QList<PageCase> cases = {
        {"best content element",
         htmlPage("<title>Article page</title>",
                  "<nav>menu links</nav><article class=\"content\"><h2>Head</h2><p>" + longText +
                      "</p><div class=\"ads\">buy now</div></article><footer>foot</footer>"),
         QStringLiteral("Head\n") + QString::fromLatin1(longText),
         QStringLiteral("## Head\n\n") + QString::fromLatin1(longText)},
        // The best element holds only 150 characters: the longest paragraphs stand in for it.
        {"short content falls back",
         htmlPage("", "<div class=\"content\"><p>" + sentence(150) + "</p></div><p>" + otherText + "</p>"),
         QString::fromLatin1(sentence(150)) + "\n\n" + QString::fromLatin1(otherText), QString()},
        {"nested table is flattened",
         htmlPage(
             "", "<main><p>" + longText +
                     "</p><table><tr><td><table><tr><th>A</th><th>B</th></tr>"
                     "<tr><td>1</td><td> 2\n x</td></tr><tr><td></td></tr></table></td></tr></table></main>"),
         QString(), QString()},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WebPageContent content =
            WebSearchService::extractFromHtml(QStringLiteral("https://x.example/p"), c.html);
        EXPECT_EQ(content.url, QStringLiteral("https://x.example/p"));
        if (!c.content.isEmpty()) {
            EXPECT_EQ(content.content, c.content);
        }
        if (!c.markdown.isEmpty()) {
            EXPECT_EQ(content.markdown, c.markdown);
        }
        // Navigation and advertisement texts must be gone from the result. Only the first case
        // contains them.
        EXPECT_FALSE(content.content.contains(QStringLiteral("menu links")));
        EXPECT_FALSE(content.markdown.contains(QStringLiteral("buy now")));
    }
    // The inner table becomes a div of plain rows before the page is written as Markdown.
    const Document tables = Document::parseUtf8(cases[2].html);
    // The result is kept in a variable because the element found next points into it.
    const auto flattened = WebSearchService::preprocessNestedTables(*tables.body());
    const norv::html::Node* div = norv::html::Selector::parse(u"div.flattened-table").selectFirst(*flattened);
    ASSERT_TRUE(div);
    // The header row is set in bold with a separator line below it, the line break inside a cell
    // becomes one space, and the row whose only cell is empty is left out.
    EXPECT_EQ(div->textContent(), QStringLiteral("**A | B**\n--- | ---\n1 | 2 x"));
    EXPECT_FALSE(norv::html::Selector::parse(u"table table").selectFirst(*flattened));
    // The copy is flattened; the page itself is left as it was.
    EXPECT_TRUE(norv::html::Selector::parse(u"table table").selectFirst(*tables.body()));
}

TEST(WebPageExtractionTest, PagesWithoutEnoughTextFailWithTheirReason) {
    // An empty root element beside a script is reported as a page that loads its content itself;
    // the short paragraph further down, without a script, gets the general reason.
    EXPECT_EQ(extractionFailure(
                  htmlPage("<title>Script app</title>", "<div id=\"root\"></div><script>app()</script>")),
              "이 페이지는 iframe 또는 JavaScript를 사용하여 콘텐츠를 로드합니다. 직접 접근할 수 없습니다.");
    EXPECT_EQ(extractionFailure(htmlPage("", "<p>Short but present.</p>")),
              "페이지에서 충분한 콘텐츠를 찾을 수 없습니다.");
    // Hostile input: no markup at all, or thousands of nested elements, ends in an answer.
    EXPECT_EQ(extractionFailure(QByteArray("\x00\x01\x02", 3)),
              "페이지에서 충분한 콘텐츠를 찾을 수 없습니다.");
    // 5000 rounds open four elements each and close none, so the sentence sits some 20000 levels
    // deep. The extraction has to get through that depth and still find it.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i) deep += "<div class=content><table><tr><td>";
    deep += sentence(300);
    const WebPageContent content = WebSearchService::extractFromHtml(QString(), htmlPage("", deep));
    EXPECT_TRUE(content.content.contains(QString::fromLatin1(sentence(300))));
}

// A page fetch against a fake site.
class PageFetchTest : public ::testing::Test {
protected:
    // Returns the message the fetch failed with. Other exception types are not caught and fail the
    // test. The service is local, so the fetch is awaited before it goes.
    std::string fetchFailure(const QString& url) {
        WebSearchService service;
        try {
            norv::test::wait(service.extractWebPageContent(url));
        } catch (const WebSearchException& error) {
            return error.message.toStdString();
        }
        return "no failure";
    }
    QString url(const QString& path) const { return site.url(path).toString(); }

    FakeHttpServer site;
    const QByteArray article =
        htmlPage("<title>Fetched page</title>", "<article><p>" + sentence(300) + "</p></article>");
};

TEST_F(PageFetchTest, FollowsAFewRedirectsOverHttpOnly) {
    site.route("GET", QStringLiteral("/page"), FakeHttpServer::Response::text(200, article, "text/html"));
    // /r1 leads to the page and each later one to its predecessor, so the number in the path is
    // the number of redirects: /r5 needs five, which is allowed, and /r6 needs six.
    for (int i = 1; i <= 6; ++i)
        site.route("GET", QStringLiteral("/r%1").arg(i),
                   FakeHttpServer::Response::text(302, "").header(
                       "Location", i == 1 ? "/page" : "/r" + QByteArray::number(i - 1)));
    site.route("GET", QStringLiteral("/to-file"),
               FakeHttpServer::Response::text(301, "").header("Location", "file:///etc/passwd"));

    WebSearchService service;
    const WebPageContent content =
        norv::test::wait(service.extractWebPageContent(url(QStringLiteral("/r5"))));
    // The content keeps the address that was asked for, not the one the redirects ended at.
    EXPECT_EQ(content.url, url(QStringLiteral("/r5")));
    EXPECT_EQ(content.title, QStringLiteral("Fetched page"));
    EXPECT_EQ(fetchFailure(url(QStringLiteral("/r6"))),
              "웹페이지 내용 추출 실패: 리디렉션이 너무 많습니다 (5회 초과)");
    // The check on http(s) applies to redirect targets as well, and the message names the target
    // instead of the requested address.
    EXPECT_EQ(fetchFailure(url(QStringLiteral("/to-file"))),
              "웹페이지 내용 추출 실패: http(s) 주소가 아닙니다: file:///etc/passwd");
    EXPECT_EQ(fetchFailure(QStringLiteral("ftp://x.example/a")),
              "웹페이지 내용 추출 실패: http(s) 주소가 아닙니다: ftp://x.example/a");
    // An empty address has its own message, without the prefix the other failures carry.
    EXPECT_EQ(fetchFailure(QString()), "URL이 비어있습니다");
    site.route("GET", QStringLiteral("/missing"), FakeHttpServer::Response::text(404, "gone"));
    EXPECT_EQ(fetchFailure(url(QStringLiteral("/missing"))),
              "웹페이지 내용 추출 실패: HTTP 404: 페이지를 불러올 수 없습니다");
}

TEST_F(PageFetchTest, AHugePageIsReadUpToTheCap) {
    // The known sentence comes first so that it survives the cut. The filler then grows the page
    // to twice the cap, and the open tags are left unclosed.
    QByteArray huge = "<html><body><article><p>" + sentence(300) + "</p>";
    const QByteArray filler = "<p>" + sentence(1000, 'z') + "</p>";
    while (huge.size() < WebSearchService::kMaxPageBytes * 2) huge += filler;
    site.route("GET", QStringLiteral("/huge"), FakeHttpServer::Response::text(200, huge, "text/html"));
    WebSearchService service;
    const WebPageContent content =
        norv::test::wait(service.extractWebPageContent(url(QStringLiteral("/huge"))), 120000);
    EXPECT_TRUE(content.content.startsWith(QString::fromLatin1(sentence(300))));
    // The text is ASCII, one byte per character, so its length can be compared with the cap in
    // bytes.
    EXPECT_LT(content.content.size(), WebSearchService::kMaxPageBytes);
}

TEST_F(PageFetchTest, ASilentSiteTimesOut) {
    norv::FakeClock clock;
    // Installed before the fetch starts, so that its time limit runs on the fake clock.
    norv::ScopedClock scoped(clock);
    FakeHttpServer::Response held = FakeHttpServer::Response::text(200, article);
    // The site takes the request but holds back the answer, leaving the time limit as the way to
    // an end.
    held.hold = true;
    site.route("GET", QStringLiteral("/slow"), held);
    WebSearchService service;
    bool done = false;
    std::optional<WebPageContent> content;
    std::exception_ptr error;
    // The task writes its outcome into the variables declared above it, which therefore outlive
    // it.
    auto task = norv::test::settleInto(service.extractWebPageContent(url(QStringLiteral("/slow"))), &content,
                                       &error, &done);
    // The clock moves only once the request has arrived, so the fetch is known to be under way.
    ASSERT_TRUE(site.waitForRequests(1));
    clock.advance(14s);
    ASSERT_TRUE(norv::test::flushEvents());
    // 14 s is one short of the limit. Events were flushed first, so a fetch that gave up early
    // would be noticed.
    EXPECT_FALSE(done);
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, 1s, [&] { return done; }));
    ASSERT_TRUE(error);
    try {
        // Rethrown to reach the message of the concrete type; any other exception leaves the test
        // and fails it.
        std::rethrow_exception(error);
    } catch (const WebSearchException& failure) {
        EXPECT_EQ(failure.message, QStringLiteral("웹페이지 내용 추출 실패: 시간 초과 (15초)"));
    }
}

}  // namespace
}  // namespace app::test
