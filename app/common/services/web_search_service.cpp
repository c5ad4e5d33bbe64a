/*
 * Runs web searches and page downloads as coroutines. performWebSearch asks searchEngine first,
 * filters its hits through isBlacklisted, and turns to fallbackWebSearch when the engine fails or
 * leaves nothing. extractWebPageContent downloads with fetchPage and hands the bytes to
 * extractFromHtml on a background thread. The inner steps throw ordinary errors, which the outer
 * calls wrap into a WebSearchException with a readable text. The search client, the fallback
 * endpoint and the plain client sit in one process-wide state; each is made on first need and
 * reused by later calls, whichever instance makes them.
 */
#include "app/common/services/web_search_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/services/chat_service.h"
#include "app/common/services/key_functions.h"
#include "app/common/services/search_results_page.h"
#include "platform/async/background.h"
#include "platform/async/timer.h"
#include "platform/net/cancellation.h"
#include "platform/net/http_client.h"
#include "platform/net/http_proxy.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// Bytes of a failed answer's body quoted in the exception text, so that a long error page does not
// flood the message.
constexpr qsizetype kMaxEchoedBody = 500;

// The process-wide search client: its own network manager, so that its proxy reaches no other request.
struct SearchClient {
    std::unique_ptr<norv::HttpClient> http;
    QUrl url;
};

// Filled lazily: an empty member means "not made yet". No lock guards it, so its users must stay
// on one thread. The search client is shared so that a search under way keeps its own reference
// when resetProcessState drops this one.
struct ProcessState {
    std::shared_ptr<SearchClient> searchClient;
    std::optional<QUrl> fallbackEndpoint;
    std::shared_ptr<norv::HttpClient> plainClient;
};

ProcessState& processState() {
    static ProcessState state;
    return state;
}

// Managers hang on the application object, so that none outlives the event loop at exit.
QNetworkAccessManager* newManager() {
    return new QNetworkAccessManager(QCoreApplication::instance());
}

// Serves the fallback search and the page downloads. The proxy is set only on the search client,
// so these requests do not go through it.
norv::HttpClient& plainClient() {
    auto& client = processState().plainClient;
    if (!client) client = std::make_shared<norv::HttpClient>(norv::ReplyKind::Json, newManager());
    return *client;
}

// Rethrows the stored failure to find out its type. A WebSearchException supplies its own text;
// for other types the empty handler falls through to describeError.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WebSearchException& error) {
        return error.toString();
    } catch (...) {
    }
    return norv::describeError(failure);
}

// The status a failure names, when it is a WebSearchException.
int failureStatus(const std::exception_ptr& failure) {
    // Only a WebSearchException carries a status; for other failures the result is 0.
    try {
        std::rethrow_exception(failure);
    } catch (const WebSearchException& error) {
        return error.httpStatus;
    } catch (...) {
    }
    return 0;
}

// An empty value from envValue counts as missing, and the variable of the process is read instead.
// When that is unset too, the result is an empty string, which getIpRoyalProxyConfig takes as "no
// proxy".
QString environmentValue(const char* name) {
    const QString key = QString::fromLatin1(name);
    if (const std::optional<QString> value = envValue(key); value && !value->isEmpty()) return *value;
    return qEnvironmentVariable(name);
}

// A missing proxy is no failure: the client is then returned without one and searches go out
// directly. The log line tells which of the two cases applies.
QCoro::Task<std::shared_ptr<SearchClient>> createSearchInstance() {
    auto client = std::make_shared<SearchClient>();
    client->http = std::make_unique<norv::HttpClient>(norv::ReplyKind::Json, newManager());
    client->url = QUrl(envValue(QString::fromLatin1(env_keys::kWebSearchEngineUrl))
                           .value_or(QString::fromLatin1(env_keys::kDefaultWebSearchEngineUrl)));
    auto readingProxy = WebSearchService::getIpRoyalProxyConfig();
    const std::optional<QString> proxy = co_await readingProxy;
    std::optional<norv::HttpProxy> settings;
    if (proxy) settings = norv::HttpProxy::fromUrl(QUrl(*proxy));
    if (settings) {
        client->http->setProxy(settings);
        printLine(QStringLiteral("🌐 DuckDuckGoSearch with proxy"));
    } else {
        printLine(QStringLiteral("⚠️ DuckDuckGoSearch without proxy"));
    }
    co_return client;
}

}  // namespace

// The second list starts empty and both are const, so an instance filters by the domains alone.
WebSearchService::WebSearchService()
    : blacklistedDomains{QStringLiteral("naver.com"),     QStringLiteral("www.naver.com"),
                         QStringLiteral("youtube.com"),   QStringLiteral("www.youtube.com"),
                         QStringLiteral("m.youtube.com"), QStringLiteral("youtu.be")},
      blacklistedPatterns{} {}

QString WebSearchService::proxyUrl(const QString& auth, const QString& endpoint) {
    QString host = endpoint;
    const qsizetype prefix = host.indexOf(QLatin1String("http://"));
    if (prefix >= 0) host.remove(prefix, 7);
    return QStringLiteral("http://") + auth + QLatin1Char('@') + host;
}

QCoro::Task<std::optional<QString>> WebSearchService::getIpRoyalProxyConfig() {
    const QStringList names = {QStringLiteral("proxyAuth"), QStringLiteral("proxyEndpoint")};
    auto fetching = fetchKeyFields(QStringLiteral("get-iproyal-proxy"), names,
                                   QStringLiteral("Failed to get IpRoyal proxy config: "));
    const std::optional<QStringList> fields = co_await fetching;
    QString auth;
    QString endpoint;
    // Both parts must come from the same source. If the backend gives credentials but an empty
    // endpoint, its credentials are dropped as well and both are read from the environment.
    if (fields && !fields->at(0).isEmpty() && !fields->at(1).isEmpty()) {
        auth = fields->at(0);
        endpoint = fields->at(1);
    } else {
        auth = environmentValue(env_keys::kProxyAuth);
        endpoint = environmentValue(env_keys::kProxyEndpoint);
    }
    if (auth.isEmpty() || endpoint.isEmpty()) co_return std::nullopt;
    co_return proxyUrl(auth, endpoint);
}

// The first success is cached until resetProcessState. A bad base URL throws before anything is
// stored, so the next call examines it again.
QUrl WebSearchService::resolveSearchEndpoint() {
    auto& endpoint = processState().fallbackEndpoint;
    if (endpoint) return *endpoint;
    const QString base = ChatService::defaultBaseUrl();
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        const QString error = !url.isValid() && !url.errorString().isEmpty()
                                  ? url.errorString()
                                  : QStringLiteral("no scheme in '%1'").arg(base);
        throw WebSearchException(QStringLiteral("WEB_SEARCH_API_URL이 올바르지 않습니다: ") + error);
    }
    // Only a base URL without a path of its own gets "/search"; one that already has a path, such
    // as "/api/find", is kept unchanged.
    if (url.path().isEmpty() || url.path() == QLatin1String("/")) url.setPath(QStringLiteral("/search"));
    endpoint = url;
    return url;
}

void WebSearchService::resetProcessState() {
    // The plain client stays, as it depends on neither the proxy nor the endpoint.
    processState().searchClient.reset();
    processState().fallbackEndpoint.reset();
}

// Looks for each entry anywhere in the lower-cased URL, not just in its host. The entry
// "naver.com" therefore also covers subdomains such as a blog host, and a URL that merely mentions
// the domain in its path or query is dropped too.
bool WebSearchService::isBlacklisted(const QString& url) const {
    const QString lower = url.toLower();
    for (const QString& domain : blacklistedDomains) {
        if (lower.contains(domain.toLower())) {
            printLine(QStringLiteral("🚫 도메인 블랙리스트 필터링: %1 (도메인: %2)").arg(url, domain));
            return true;
        }
    }
    for (const QString& pattern : blacklistedPatterns) {
        if (lower.contains(pattern.toLower())) {
            printLine(QStringLiteral("🚫 패턴 블랙리스트 필터링: %1 (패턴: %2)").arg(url, pattern));
            return true;
        }
    }
    return false;
}

// Collects hits page by page until there are kRequestedResults, kMaxSearchPages have been read or
// the engine offers no next page. A failure on a later page throws and discards the hits gathered
// so far; performWebSearch then turns to the fallback.
QCoro::Task<QList<WebSearchResult>> WebSearchService::searchEngine(QString query) {
    std::shared_ptr<SearchClient> client = processState().searchClient;
    if (!client) {
        auto creating = createSearchInstance();
        client = co_await creating;
        // Stored only after creation has finished, so a creation that throws is tried again by the
        // next search.
        processState().searchClient = client;
    }
    const norv::HttpHeaders headers = {
        {"User-Agent",
         "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/124.0 Safari/537.36"},
        {"Referer", "https://html.duckduckgo.com/"},
        {"Accept", "text/html,application/xhtml+xml"},
        {"Accept-Language", "ko-KR,ko;q=0.9,en-US;q=0.8,en;q=0.7"}};
    // The form of the first page only; after each page it is replaced by the fields that page
    // supplies for the next one.
    QList<std::pair<QString, QString>> form = {{QStringLiteral("q"), query},
                                               {QStringLiteral("b"), QString()},
                                               {QStringLiteral("kl"), QStringLiteral("wt-wt")}};
    QList<WebSearchResult> results;
    // With 25 hits a page, the third request starts at 50 hits and the inner loop takes just 10 of
    // its 25, ending at 60.
    for (int page = 0; page < kMaxSearchPages && results.size() < kRequestedResults; ++page) {
        auto posting = client->http->postForm(client->url, form, headers);
        const norv::HttpResponse response = co_await posting;
        // 202 carries a bot challenge instead of results.
        if (response.status != 200)
            throw std::runtime_error(
                QStringLiteral("search engine answered HTTP %1").arg(response.status).toStdString());
        // Parsing runs on a background thread to keep the calling thread free. The lambda holds
        // its own copy of the body, so it does not depend on the response object.
        auto parsing =
            norv::runInBackground([body = response.body] { return SearchResultsPage::parse(body); });
        SearchResultsPage parsed = co_await parsing;
        if (parsed.blocked) throw std::runtime_error("search engine answered a bot challenge");
        for (const WebSearchResult& result : parsed.results) {
            if (results.size() >= kRequestedResults) break;
            results.append(result);
        }
        if (parsed.nextPage.isEmpty()) break;
        form = parsed.nextPage;
    }
    co_return results;
}

// The failure is stored and the fallback started after the handler, because C++ does not allow
// co_await inside a catch block.
QCoro::Task<QList<WebSearchResult>> WebSearchService::performWebSearch(QString query) {
    std::exception_ptr failure;
    try {
        auto searching = searchEngine(query);
        const QList<WebSearchResult> received = co_await searching;
        QList<WebSearchResult> kept;
        for (const WebSearchResult& result : received) {
            // Tested before the cap, so dropped hits use up no place: of 60 received with 12
            // blacklisted, 48 remain and the first 30 are kept. This is why more hits are
            // requested than returned.
            if (isBlacklisted(result.url)) continue;
            if (kept.size() < kMaxResults) kept.append(result);
        }
        printLine(QStringLiteral("🔍 DuckDuckGo 검색 결과: %1개 중 %2개 선택")
                      .arg(received.size())
                      .arg(kept.size()));
        printLine(QStringLiteral("🚫 블랙리스트 도메인: ") + blacklistedDomains.join(QStringLiteral(", ")));
        printLine(QStringLiteral("🚫 블랙리스트 패턴: ") + blacklistedPatterns.join(QStringLiteral(", ")));
        // An empty list can mean that the engine found nothing or that every hit was blacklisted;
        // both lead to the fallback.
        if (!kept.isEmpty()) co_return kept;
        printLine(QStringLiteral("DuckDuckGo 결과가 비어 fallback 실행"));
        auto fallingBack = fallbackWebSearch(query);
        co_return co_await fallingBack;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(QStringLiteral("DuckDuckGo 검색 실패: ") + failureText(failure));
    auto fallingBackAfterFailure = fallbackWebSearch(query);
    co_return co_await fallingBackAfterFailure;
}

QCoro::Task<QList<WebSearchResult>> WebSearchService::fallbackWebSearch(QString query) {
    // Resolved outside the try block, so a bad base URL reaches the caller with its own message,
    // without the search failure prefix added below.
    const QUrl endpoint = resolveSearchEndpoint();
    std::exception_ptr failure;
    try {
        norv::HttpClient& http = plainClient();
        http.setTimeout(kFallbackTimeout);
        const QJsonObject request{{QStringLiteral("query"), query},
                                  {QStringLiteral("max_results"), kRequestedResults}};
        auto posting = http.postJson(endpoint, request);
        const norv::HttpResponse response = co_await posting;
        // Thrown inside the try block on purpose of the status: the handler stores it and
        // failureStatus carries the HTTP code over to the final exception.
        if (response.status != 200)
            throw WebSearchException(QStringLiteral("검색 API 호출 실패 (HTTP %1): %2")
                                         .arg(response.status)
                                         .arg(QString::fromUtf8(response.body.left(kMaxEchoedBody))),
                                     response.status);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        if (!document.isObject()) throw std::runtime_error("the search answer is no JSON object");
        const QJsonValue listed = document.object().value(QStringLiteral("results"));
        // A missing or null "results" passes as an empty list, and the call then returns no hits
        // instead of failing. Another type, such as a string or an object, is an error.
        if (!listed.isUndefined() && !listed.isNull() && !listed.isArray())
            throw std::runtime_error("\"results\" is not a list");
        const QJsonArray items = listed.toArray();
        QList<WebSearchResult> kept;
        for (const QJsonValue& item : items) {
            // Entries that are no objects, lack a URL or are blacklisted are skipped without
            // counting towards the cap.
            if (kept.size() >= kMaxResults) break;
            if (!item.isObject()) continue;
            const WebSearchResult result = WebSearchResult::fromJson(item.toObject());
            if (result.url.isEmpty() || isBlacklisted(result.url)) continue;
            kept.append(result);
        }
        printLine(
            QStringLiteral("🔍 Fallback 검색 결과: %1개 중 %2개 선택").arg(items.size()).arg(kept.size()));
        co_return kept;
    } catch (...) {
        failure = std::current_exception();
    }
    throw WebSearchException(QStringLiteral("웹 검색 실패: ") + failureText(failure), failureStatus(failure));
}

// Follows redirects itself, so that each new address goes through the same scheme and host check
// as the first: a redirect to an ftp address, for example, is refused.
QCoro::Task<QByteArray> WebSearchService::fetchPage(QUrl url) {
    norv::Cancellation cancellation;
    bool timedOut = false;
    // One deadline covers the whole fetch, redirects and body included; it is not restarted for
    // each hop. The callback writes to timedOut by reference, so the timer is declared after that
    // flag and destroyed before it.
    norv::Timer deadline = norv::Timer::singleShot(kPageTimeout, [cancellation, &timedOut]() mutable {
        timedOut = true;
        cancellation.cancel();
    });
    norv::HttpStreamOptions options = norv::HttpStreamOptions::of(norv::ReplyKind::Download);
    options.cancellation = cancellation;
    try {
        for (int redirects = 0;; ++redirects) {
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || url.host().isEmpty() ||
                (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                throw std::runtime_error(
                    QStringLiteral("http(s) 주소가 아닙니다: %1").arg(url.toDisplayString()).toStdString());
            auto opening = plainClient().openStream("GET", url, {}, {}, options);
            std::unique_ptr<norv::HttpStream> stream = co_await opening;
            const int status = stream->status();
            const QByteArray location = stream->headers().value("location");
            // A 3xx answer without a Location header is not followed; it fails the test for status
            // 200 below.
            if (status >= 300 && status < 400 && !location.isEmpty()) {
                // The counter starts at 0, so five redirects are followed and the sixth throws.
                if (redirects >= kMaxRedirects)
                    throw std::runtime_error(QStringLiteral("리디렉션이 너무 많습니다 (%1회 초과)")
                                                 .arg(kMaxRedirects)
                                                 .toStdString());
                // Resolving against the current address lets a relative Location such as "/login"
                // work; an absolute one replaces the address.
                url = url.resolved(QUrl::fromEncoded(location));
                continue;
            }
            if (status != 200)
                throw std::runtime_error(
                    QStringLiteral("HTTP %1: 페이지를 불러올 수 없습니다").arg(status).toStdString());
            QByteArray body;
            for (;;) {
                auto reading = stream->read();
                const QByteArray chunk = co_await reading;
                // An empty chunk marks the end of the body.
                if (chunk.isEmpty()) break;
                body += chunk;
                // A page past the cap is read as far as the cap: its beginning holds what is extracted.
                if (body.size() >= kMaxPageBytes) {
                    // The last chunk may run past the cap, so the surplus is cut off before the
                    // stream is closed.
                    body.truncate(kMaxPageBytes);
                    stream->close();
                    break;
                }
            }
            co_return body;
        }
    } catch (const norv::HttpError&) {
        // The deadline shows up here as an HttpError from the cancelled request. The flag tells it
        // from a real network failure, which is passed on unchanged.
        if (timedOut)
            throw std::runtime_error(
                QStringLiteral("시간 초과 (%1초)").arg(kPageTimeout.count() / 1000).toStdString());
        throw;
    }
}

QCoro::Task<WebPageContent> WebSearchService::extractWebPageContent(QString url) {
    // Checked outside the try block, so this message reaches the caller without the extraction
    // failure prefix.
    if (url.isEmpty()) throw WebSearchException(QStringLiteral("URL이 비어있습니다"));
    std::exception_ptr failure;
    try {
        auto fetching = fetchPage(QUrl(url));
        const QByteArray body = co_await fetching;
        // The address and the bytes are captured by value, as the lambda runs on another thread.
        // Errors thrown by extractFromHtml come back through the co_await and are wrapped below.
        auto extracting = norv::runInBackground([url, body] { return extractFromHtml(url, body); });
        co_return co_await extracting;
    } catch (...) {
        failure = std::current_exception();
    }
    throw WebSearchException(QStringLiteral("웹페이지 내용 추출 실패: ") + failureText(failure));
}

}  // namespace app
