/*
 * Checks web searching as a chain: the engine's result pages are read, unwanted sites are filtered
 * out, and the chat backend takes over when the engine gives nothing usable. Local HTTP servers
 * play the engine, the backend and, in two tests, a proxy, and a test steers the service through
 * the environment text it loads. The service keeps state for the whole process, so the fixture
 * resets it before loading an environment and again at the end. Captured console output shows
 * which way a search took where the results alone cannot. The last test needs no server and covers
 * result equality, proxy addresses and link decoding.
 */
#include "app/common/services/web_search_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/common/services/search_results_page.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

using norv::test::FakeHttpServer;

// A result page of the search engine's HTML endpoint holding `urls`, linked through the engine's redirect
// links, with a "next page" form when `next` is set.
QByteArray enginePage(const QStringList& urls, bool next = false) {
    // Title and snippet contain bold tags around words, so a test that compares them also checks
    // that markup inside the text is dropped.
    QByteArray html = "<html><body><div class=\"serp__results\">";
    for (const QString& url : urls) {
        const QByteArray encoded = QUrl::toPercentEncoding(url);
        html +=
            "<div class=\"result results_links results_links_deep web-result\"><div class=\"result__body\">"
            "<h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" "
            "href=\"//duckduckgo.com/l/?uddg=" +
            encoded + "&amp;rut=ab12\">Title of <b>" + url.toUtf8() +
            "</b></a></h2><a class=\"result__snippet\" href=\"//duckduckgo.com/l/?uddg=" + encoded +
            "\">Snippet <b>of</b> " + url.toUtf8() + "</a></div></div>";
    }
    // The hidden fields s and dc are what the client has to post back for the second page. The
    // handler in the paging test tells the two requests apart by s=30.
    if (next)
        html +=
            "<div class=\"nav-link\"><form action=\"/html/\" method=\"post\">"
            "<input type=\"submit\" class=\"btn btn--alt\" value=\"Next\" />"
            "<input type=\"hidden\" name=\"q\" value=\"query\" /><input type=\"hidden\" name=\"s\" "
            "value=\"30\" />"
            "<input type=\"hidden\" name=\"dc\" value=\"31\" /></form></div>";
    // An empty list still gives a well-formed page, one that says there are no results, which
    // differs from a failing engine.
    if (urls.isEmpty()) html += "<div class=\"no-results\">No  results.</div>";
    return html + "</div></body></html>";
}

// The end is exclusive: from 20 with a count of 15 gives the numbers 20 to 34. A count of 0 gives
// an empty list.
QStringList numbered(const QString& pattern, int from, int count) {
    QStringList out;
    for (int i = from; i < from + count; ++i) out.append(pattern.arg(i));
    return out;
}

QByteArray fallbackReply(const QJsonArray& results) {
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson(QJsonDocument::Compact);
}

// Uses the usual keys title, url and snippet; the fallback test builds entries with other keys by
// hand.
QJsonObject hit(const QString& url) {
    return {{QStringLiteral("title"), QStringLiteral("T ") + url},
            {QStringLiteral("url"), url},
            {QStringLiteral("snippet"), QStringLiteral("S")}};
}

QStringList resultUrls(const QList<WebSearchResult>& results) {
    QStringList out;
    for (const WebSearchResult& result : results) out.append(result.url);
    return out;
}

// The task is taken by value and moved on, because a QCoro task cannot be copied. The caller's
// task is used up by this.
std::string searchFailure(QCoro::Task<QList<WebSearchResult>> task) {
    return failureOf<WebSearchException>(std::move(task)).message.toStdString();
}

// The process environment must not hand the test a developer's proxy.
class ScopedProxyVariables {
public:
    ScopedProxyVariables() {
        for (const char* name : kNames) {
            // Asks whether the variable is set instead of looking at its value, since qgetenv()
            // returns an empty array for an unset variable as well as for an empty one.
            if (qEnvironmentVariableIsSet(name)) saved_.append({name, qgetenv(name)});
            qunsetenv(name);
        }
    }
    ~ScopedProxyVariables() {
        // Names that were not set at the start are not in the list, so they are not created here.
        for (const auto& [name, value] : saved_) qputenv(name, value);
    }

private:
    static constexpr const char* kNames[] = {"PROXY_AUTH", "PROXY_ENDPOINT", "IPROYAL_PROXY_AUTH",
                                             "IPROYAL_PROXY_ENDPOINT"};
    // Storing bare pointers works because they point to the string literals in kNames, which live
    // as long as the program.
    QList<std::pair<const char*, QByteArray>> saved_;
};

class WebSearchTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        addUser(kEmail, QStringLiteral("ann"));
        // Must come before the first search of the test, since a client made for an earlier
        // environment would otherwise be used again.
        WebSearchService::resetProcessState();
        useEnv();
    }
    void TearDown() override {
        WebSearchService::resetProcessState();
        env.reset();
        AppFixture::TearDown();
    }
    // Gives both server addresses and appends extra, which has to consist of whole lines.
    void useEnv(const QByteArray& extra = {}) {
        env.reset();
        replaceEnv("WEB_SEARCH_ENGINE_URL=" + engine.url(QStringLiteral("/html/")).toEncoded() +
                   "\nCHAT_BACKEND_URL=" + backend.url(QString()).toEncoded() + "\n" + extra);
    }
    // The old file is unloaded before the new one loads: its destructor loads an empty one.
    void replaceEnv(const QByteArray& text) {
        // Assigning alone would build the new object before destroying the old one, so the empty
        // file would be loaded last and the new settings would be lost.
        env.reset();
        env = std::make_unique<ScopedEnv>(text);
    }
    // Writes the keys file that the embedded functions use for this fixture's backend directory,
    // replacing what was there. It has to be called before the search that sets up the client,
    // because the client is then kept.
    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }

    // Declared first, so the proxy variables are cleared before the members below are built and
    // put back after those are gone.
    ScopedProxyVariables proxyVariables;
    FakeHttpServer engine;
    FakeHttpServer backend;
    std::unique_ptr<ScopedEnv> env;
};

TEST_F(WebSearchTest, KeepsTheFirstThirtyAllowedHitsInOrderAcrossResultPages) {
    // 60 hits on two pages; 25 of them on blacklisted sites, in capitals or inside the path.
    QStringList first = numbered(QStringLiteral("https://site%1.example/a"), 0, 20);
    // The capitals check that the filter ignores case.
    first += numbered(QStringLiteral("https://WWW.YOUTUBE.COM/watch?v=%1"), 0, 10);
    QStringList second = numbered(QStringLiteral("https://site%1.example/b"), 20, 15);
    // Here naver.com stands in the path and the host is harmless, yet the hit must go: the filter
    // looks at the whole address, not just the host.
    second += numbered(QStringLiteral("https://mirror.example/naver.com/%1"), 0, 15);
    engine.route("POST", QStringLiteral("/html/"), [&](const FakeHttpServer::Request& request) {
        // Only the form of the next page carries s=30, so a body without it is the first request.
        // The second page is sent without a form, which ends the paging.
        const bool later = request.body.contains("s=30");
        return FakeHttpServer::Response::text(200, enginePage(later ? second : first, !later),
                                              "text/html; charset=utf-8");
    });
    norv::test::ConsoleCapture console;
    WebSearchService service;
    const QList<WebSearchResult> results = wait(service.performWebSearch(QStringLiteral("강아지 훈련")));

    const QStringList expected = numbered(QStringLiteral("https://site%1.example/a"), 0, 20) +
                                 numbered(QStringLiteral("https://site%1.example/b"), 20, 10);
    // The first page gives 20 allowed hits and 10 blocked ones, the second 15 and 15. Of the 35
    // allowed hits 30 are kept: all 20 of the first page and the first 10 of the second.
    EXPECT_EQ(resultUrls(results), expected);
    EXPECT_EQ(results.first().title, QStringLiteral("Title of https://site0.example/a"));
    EXPECT_EQ(results.first().snippet, QStringLiteral("Snippet of https://site0.example/a"));
    ASSERT_EQ(engine.requests().size(), 2);
    const QUrlQuery firstForm(QString::fromUtf8(engine.requests().first().body));
    // QUrlQuery does not read "+" as a space, so this comparison also requires the space in the
    // query to be sent percent-encoded.
    EXPECT_EQ(firstForm.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("강아지 훈련"));
    // Shows that the hidden fields of the form were posted back with the second request.
    EXPECT_TRUE(engine.requests().last().body.contains("dc=31"));
    EXPECT_EQ(backend.requestCount(QStringLiteral("/search")), 0);
    // The first number counts the hits before filtering, the second what is left after the filter
    // and the limit.
    EXPECT_TRUE(console.contains(QStringLiteral("🔍 DuckDuckGo 검색 결과: 60개 중 30개 선택")));
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ DuckDuckGoSearch without proxy")));
    EXPECT_TRUE(console.contains(QStringLiteral(
        "🚫 도메인 블랙리스트 필터링: https://WWW.YOUTUBE.COM/watch?v=0 (도메인: youtube.com)")));
    EXPECT_TRUE(
        console.contains(QStringLiteral("🚫 블랙리스트 도메인: naver.com, www.naver.com, youtube.com, "
                                        "www.youtube.com, m.youtube.com, youtu.be")));
}

// The member line is the console text that tells why the backend was asked. For a dropped
// connection it holds just the beginning and leaves the network error's own text open.
struct EngineFailure {
    const char* name;
    FakeHttpServer::Response answer;
    const char* line;
};

TEST_F(WebSearchTest, AnEngineThatFailsOrFindsNothingHandsOverToTheChatBackend) {
    // The first four answers count as errors, among them status 202 although it is in the success
    // range. The last three can be read but leave no hit, which is reported as an empty result.
    // The last body starts with a zero byte, where a plain C string would end, so its length is
    // passed along.
    const QList<EngineFailure> cases = {
        {"challenge status",
         FakeHttpServer::Response::text(202,
                                        "<html><body>Unfortunately, bots use DuckDuckGo too.</body></html>"),
         "DuckDuckGo 검색 실패: search engine answered HTTP 202"},
        {"challenge page", FakeHttpServer::Response::text(200, "<form id=\"challenge-form\"></form>"),
         "DuckDuckGo 검색 실패: search engine answered a bot challenge"},
        {"rate limit", FakeHttpServer::Response::text(429, "").header("Retry-After", "5"),
         "DuckDuckGo 검색 실패: search engine answered HTTP 429"},
        {"dropped", FakeHttpServer::Response::dropConnection(), "DuckDuckGo 검색 실패: "},
        {"no results", FakeHttpServer::Response::text(200, enginePage({})),
         "DuckDuckGo 결과가 비어 fallback 실행"},
        {"only blacklisted",
         FakeHttpServer::Response::text(200, enginePage({QStringLiteral("https://youtu.be/x")})),
         "DuckDuckGo 결과가 비어 fallback 실행"},
        {"not html", FakeHttpServer::Response::text(200, QByteArray("\x00\xff<div class=result>", 19)),
         "DuckDuckGo 결과가 비어 fallback 실행"},
    };
    backend.route("POST", QStringLiteral("/search"),
                  FakeHttpServer::Response::json(
                      200, fallbackReply({hit(QStringLiteral("https://backend.example/1"))})));
    for (const EngineFailure& c : cases) {
        SCOPED_TRACE(c.name);
        engine.route("POST", QStringLiteral("/html/"), c.answer);
        // Clearing per case makes the count below stand for this case alone; the capture is new
        // per case for the same reason.
        backend.clearRequests();
        norv::test::ConsoleCapture console;
        WebSearchService service;
        EXPECT_EQ(resultUrls(wait(service.performWebSearch(QStringLiteral("q")))),
                  QStringList{QStringLiteral("https://backend.example/1")});
        EXPECT_TRUE(console.contains(QString::fromUtf8(c.line)));
        ASSERT_EQ(backend.requests().size(), 1);
        const FakeHttpServer::Request& request = backend.requests().first();
        EXPECT_TRUE(request.header("content-type").startsWith("application/json"));
        // The backend is asked for 60 hits although at most 30 are returned, which leaves room for
        // those the filter removes.
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
                  (QJsonObject{{QStringLiteral("query"), QStringLiteral("q")},
                               {QStringLiteral("max_results"), 60}}));
    }
}

// The member urls is compared when failure is empty; otherwise failure must equal the whole
// message, not a part of it.
struct FallbackCase {
    const char* name;
    QByteArray reply;
    int status;
    QStringList urls;
    std::string failure;  // empty: succeeds
};

TEST_F(WebSearchTest, TheFallbackReadsItsAnswerOrFailsWithItsMessage) {
    QJsonArray many;
    for (int i = 0; i < 40; ++i) many.append(hit(QStringLiteral("https://many.example/%1").arg(i)));
    // In the first case name and link are accepted in place of title and url, and three of the
    // five entries are skipped: one without an address, one on a blocked site and one that is no
    // object. A flag of the wrong type, in contrast, fails the whole answer. A reply without a
    // results list is a success with no hits.
    const QList<FallbackCase> cases = {
        {"name and link",
         fallbackReply({QJsonObject{{QStringLiteral("name"), QStringLiteral("N")},
                                    {QStringLiteral("link"), QStringLiteral("https://l.example")}},
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("no url")}},
                        hit(QStringLiteral("https://m.youtube.com/x")), QStringLiteral("not an object"),
                        hit(QStringLiteral("https://kept.example"))}),
         200,
         {QStringLiteral("https://l.example"), QStringLiteral("https://kept.example")},
         ""},
        {"thirty at most", fallbackReply(many), 200,
         numbered(QStringLiteral("https://many.example/%1"), 0, 30), ""},
        {"no results list", "{}", 200, {}, ""},
        {"flag of the wrong type",
         fallbackReply({QJsonObject{{QStringLiteral("url"), QStringLiteral("https://a.example")},
                                    {QStringLiteral("is_news"), QStringLiteral("yes")}}}),
         200,
         {},
         "웹 검색 실패: WebSearchException: \"is_news\" is not a boolean"},
        {"error status",
         "boom",
         500,
         {},
         "웹 검색 실패: WebSearchException: 검색 API 호출 실패 (HTTP 500): boom"},
        {"not json", "<html>", 200, {}, "웹 검색 실패: illegal value"},
    };
    // The engine finds nothing in any of these cases, so performWebSearch() also ends at the
    // backend.
    engine.route("POST", QStringLiteral("/html/"), FakeHttpServer::Response::text(200, enginePage({})));
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend.route("POST", QStringLiteral("/search"), FakeHttpServer::Response::json(c.status, c.reply));
        backend.clearRequests();
        WebSearchService service;
        if (c.failure.empty()) {
            // Calling the fallback directly keeps the engine out of it, so the list shows just how
            // the reply is read.
            EXPECT_EQ(resultUrls(wait(service.fallbackWebSearch(QStringLiteral("q")))), c.urls);
            continue;
        }
        EXPECT_EQ(searchFailure(service.fallbackWebSearch(QStringLiteral("q"))), c.failure);
        // Through the search: the empty engine answer runs the fallback, its failure runs it again.
        backend.clearRequests();
        // The message is the same as from the direct call, so going through the whole search does
        // not put the prefix in front of it twice.
        EXPECT_EQ(searchFailure(service.performWebSearch(QStringLiteral("q"))), c.failure);
        EXPECT_EQ(backend.requestCount(QStringLiteral("/search")), 2);
    }
}

TEST_F(WebSearchTest, AFailedSearchCarriesTheStatusThatFailedIt) {
    engine.route("POST", QStringLiteral("/html/"), FakeHttpServer::Response::text(200, enginePage({})));
    // The 200 case sends a body that is not JSON: the search fails while reading it, not through
    // an HTTP error.
    for (const auto& [status, limited] :
         {std::pair{429, true}, std::pair{500, false}, std::pair{200, false}}) {
        SCOPED_TRACE(status);
        backend.route("POST", QStringLiteral("/search"),
                      FakeHttpServer::Response::json(status, status == 200 ? "<html>" : "slow down"));
        WebSearchService service;
        const WebSearchException failure =
            failureOf<WebSearchException>(service.performWebSearch(QStringLiteral("q")));
        // A failure that no HTTP status caused carries 0, so the unreadable 200 answer is not
        // reported as status 200.
        EXPECT_EQ(failure.httpStatus, status == 200 ? 0 : status);
        EXPECT_EQ(failure.isRateLimited(), limited);
    }
}

TEST_F(WebSearchTest, TheFallbackEndpointComesFromTheChatBackendUrl) {
    // A base address without a path, or with a bare slash, gets /search added; one with its own
    // path, such as /api/find, is taken as it is. A value without a scheme and an empty value must
    // both fail.
    const QList<std::pair<QByteArray, QString>> cases = {
        {"http://127.0.0.1:9", QStringLiteral("http://127.0.0.1:9/search")},
        {"http://127.0.0.1:9/", QStringLiteral("http://127.0.0.1:9/search")},
        {"http://127.0.0.1:9/api/find", QStringLiteral("http://127.0.0.1:9/api/find")},
        {"127.0.0.1", QString()},
        {"", QString()},
    };
    for (const auto& [base, expected] : cases) {
        SCOPED_TRACE(base.toStdString());
        WebSearchService::resetProcessState();
        // Loaded on top of the fixture's environment. Its destructor loads an empty one at the end
        // of the pass, so a case does not see the address of the one before.
        ScopedEnv scoped("CHAT_BACKEND_URL=" + base + "\n");
        if (!expected.isEmpty()) {
            EXPECT_EQ(WebSearchService::resolveSearchEndpoint().toString(), expected);
            continue;
        }
        // ADD_FAILURE is reached only if nothing was thrown, and an exception of another type
        // would escape the handler and fail the test.
        try {
            WebSearchService::resolveSearchEndpoint();
            ADD_FAILURE() << "no failure";
        } catch (const WebSearchException& error) {
            EXPECT_TRUE(error.message.startsWith(QStringLiteral("WEB_SEARCH_API_URL이 올바르지 않습니다: ")));
        }
    }
}

TEST_F(WebSearchTest, SearchesGoThroughTheBackendsProxyWithoutPrintingItsCredentials) {
    FakeHttpServer proxy;
    proxy.setFallback([](const FakeHttpServer::Request& request) {
        // A request without credentials gets the usual 407 challenge, so the client may need two
        // requests to get through; for that reason the checks below look at the last one.
        if (request.header("proxy-authorization").isEmpty())
            return FakeHttpServer::Response::text(407, "").header("Proxy-Authenticate", "Basic realm=\"p\"");
        return FakeHttpServer::Response::text(200, enginePage({QStringLiteral("https://via.example/")}));
    });
    writeKeys({{"IPROYAL_PROXY_AUTH", "agent:s3cret"},
               {"IPROYAL_PROXY_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())}});
    // The .invalid domain is reserved and never resolves, so a result can come only through the
    // proxy.
    replaceEnv("WEB_SEARCH_ENGINE_URL=http://search.example.invalid/html/\n");
    norv::test::ConsoleCapture console;
    WebSearchService service;
    EXPECT_EQ(resultUrls(wait(service.performWebSearch(QStringLiteral("q")))),
              QStringList{QStringLiteral("https://via.example/")});
    ASSERT_FALSE(proxy.requests().isEmpty());
    // A plain HTTP request to a proxy names the full address instead of just the path, which shows
    // that the client spoke to the server as a proxy.
    EXPECT_EQ(proxy.requests().last().target, "http://search.example.invalid/html/");
    // Basic authentication sends the base64 form of user and password joined by a colon, which is
    // how the key is already written.
    EXPECT_EQ(proxy.requests().last().header("proxy-authorization"),
              "Basic " + QByteArray("agent:s3cret").toBase64());
    EXPECT_TRUE(console.contains(QStringLiteral("🌐 DuckDuckGoSearch with proxy")));
    // Goes through the captured lines one by one, so the password must not appear in any message
    // of the search, whatever its wording.
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();

    // The client stays for the process: a second search asks the backend for nothing.
    WebSearchService other;
    wait(other.performWebSearch(QStringLiteral("again")));
    // The line is printed when the client is set up, so a count of 1 after two searches means that
    // the second service object used the existing client.
    EXPECT_EQ(console.count(QStringLiteral("🌐 DuckDuckGoSearch with proxy")), 1);
}

TEST_F(WebSearchTest, WithoutTheFunctionsProxyTheEnvironmentsIsUsed) {
    FakeHttpServer proxy;
    // This proxy asks for no login; the address returned below is what shows the credentials.
    proxy.setFallback([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(200, enginePage({QStringLiteral("https://env.example/")}));
    });
    replaceEnv(
        "WEB_SEARCH_ENGINE_URL=http://search.example.invalid/html/\nPROXY_AUTH=u:p\nPROXY_ENDPOINT=http://"
        "127.0.0.1:" +
        QByteArray::number(proxy.port()) + "\n");
    norv::test::ConsoleCapture console;
    EXPECT_EQ(wait(WebSearchService::getIpRoyalProxyConfig()),
              std::optional<QString>(QStringLiteral("http://u:p@127.0.0.1:%1").arg(proxy.port())));
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to get IpRoyal proxy config: ")));
    WebSearchService service;
    EXPECT_EQ(resultUrls(wait(service.performWebSearch(QStringLiteral("q")))),
              QStringList{QStringLiteral("https://env.example/")});

    // Either part missing: no proxy.
    replaceEnv("PROXY_AUTH=u:p\n");
    // The new environment has the login but no endpoint, and half a configuration must give no
    // address at all.
    EXPECT_EQ(wait(WebSearchService::getIpRoyalProxyConfig()), std::nullopt);
}

TEST(WebSearchResultTest, ResultsAreTheSameByUrlAndLinksAreUnwrapped) {
    const WebSearchResult a{QStringLiteral("A"), QStringLiteral("https://x.example"), QStringLiteral("s")};
    const WebSearchResult b{QStringLiteral("B"), QStringLiteral("https://x.example"), QString()};
    // The two differ in title and snippet and share the address. Equal values must also have equal
    // hashes, or QSet would keep both.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<WebSearchResult>({a, b}).size(), 1);
    EXPECT_EQ(WebSearchService::proxyUrl(QStringLiteral("u:p"), QStringLiteral("http://h.example:8000")),
              QStringLiteral("http://u:p@h.example:8000"));
    // An endpoint without a scheme is taken as http, so both spellings give the same address.
    EXPECT_EQ(WebSearchService::proxyUrl(QStringLiteral("u:p"), QStringLiteral("h.example:8000")),
              QStringLiteral("http://u:p@h.example:8000"));

    const QList<std::pair<QString, QString>> links = {
        {QStringLiteral("//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fpage%3Fa%3D1&rut=4f"),
         QStringLiteral("https://example.com/page?a=1")},
        {QStringLiteral("https://direct.example/p"), QStringLiteral("https://direct.example/p")},
        {QStringLiteral("//duckduckgo.com/l/?uddg=javascript%3Aalert(1)"), QString()},
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QString(), QString()},
    };
    for (const auto& [href, target] : links)
        EXPECT_EQ(SearchResultsPage::decodeResultLink(href), target) << href.toStdString();

    // Ads are left out.
    const SearchResultsPage page = SearchResultsPage::parse(
        "<div class=result><h2 class=result__title><a class=result__a "
        "href=\"https://duckduckgo.com/y.js?ad_domain=x\">Ad</a></h2></div>" +
        enginePage({QStringLiteral("https://real.example/")}));
    // The ad carries the same result classes as a real hit, so its link is what has to give it
    // away.
    EXPECT_EQ(resultUrls(page.results), QStringList{QStringLiteral("https://real.example/")});
    // The page was built without the next form, and an empty nextPage is how the parser says that
    // there is nothing more to ask for.
    EXPECT_TRUE(page.nextPage.isEmpty());
}

}  // namespace
}  // namespace app::test
