#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "app/common/services/web_search_types.h"

namespace norv::html {
class Document;
class Node;
}  // namespace norv::html

namespace app {

// Finds web pages for a query through the search engine's no-script HTML page (through the proxy the
// backend hands out), drops blacklisted sites, and falls back to the chat backend's own search. Also
// extracts the readable text of a chosen page. Views make their own instance; the search client and the
// fallback endpoint are made once per process and shared.
class WebSearchService {
public:
    static constexpr int kMaxResults = 30;
    static constexpr int kRequestedResults = 60;
    static constexpr std::chrono::milliseconds kFallbackTimeout{30000};
    static constexpr std::chrono::milliseconds kPageTimeout{15000};
    // A page fetch follows this many redirects at most.
    static constexpr int kMaxRedirects = 5;
    // Bytes of a page read at most; the rest is not downloaded.
    static constexpr qsizetype kMaxPageBytes = 4 * 1024 * 1024;
    // Result pages of the engine read for one search at most.
    static constexpr int kMaxSearchPages = 6;

    WebSearchService();

    const QStringList blacklistedDomains;
    const QStringList blacklistedPatterns;

    // Up to kMaxResults hits in the engine's order; fails only with the fallback's WebSearchException.
    QCoro::Task<QList<WebSearchResult>> performWebSearch(QString query);
    // Downloads `url` and extracts its title, text and Markdown; fails with WebSearchException.
    QCoro::Task<WebPageContent> extractWebPageContent(QString url);

    bool isBlacklisted(const QString& url) const;
    QCoro::Task<QList<WebSearchResult>> fallbackWebSearch(QString query);

    // "http://" + auth + "@" + the endpoint without its first "http://".
    static QString proxyUrl(const QString& auth, const QString& endpoint);
    // The proxy URL from the backend's function, else from the environment; nothing when either part is
    // missing.
    static QCoro::Task<std::optional<QString>> getIpRoyalProxyConfig();
    // The chat backend's search endpoint; throws WebSearchException for a base URL without a scheme.
    static QUrl resolveSearchEndpoint();
    // Forgets the process-wide search client and endpoint (tests start each case afresh).
    static void resetProcessState();

    // Page extraction steps, on a parsed page (run off the GUI thread).
    static WebPageContent extractFromHtml(const QString& url, QByteArrayView html);
    static void removeUnwantedElements(norv::html::Node& root);
    static QString extractTitle(const norv::html::Node& root);
    static QString cleanText(const QString& text);
    static QString extractMainContent(const norv::html::Document& document);
    static QString extractTextFromElement(const norv::html::Node& element);
    static int calculateContentScore(const QString& text, const norv::html::Node& element);
    static QString fallbackContentExtraction(const norv::html::Node& root);
    static QString cleanAndFormatText(const QString& text);
    static const norv::html::Node* extractContentElement(const norv::html::Document& document);
    static std::unique_ptr<norv::html::Node> preprocessNestedTables(const norv::html::Node& element);
    static QString flattenNestedTable(const norv::html::Node& table);
    static QString cleanMarkdown(const QString& markdown);
    // The Markdown of the content element, "마크다운 변환 실패" when writing it fails.
    static QString extractMarkdown(const norv::html::Document& document);

private:
    QCoro::Task<QList<WebSearchResult>> searchEngine(QString query);
    QCoro::Task<QByteArray> fetchPage(QUrl url);
};

}  // namespace app
