#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace app {

// One web-search hit. Two hits are the same page when their URLs are equal, whatever their titles.
struct WebSearchResult {
    QString title;
    QString url;
    QString snippet;

    // Reads a result object of the chat backend's search. Throws WebSearchException when "is_wiki" or
    // "is_news" is present and not a boolean.
    static WebSearchResult fromJson(const QJsonObject& json);
    // A hit read off the search engine's result page.
    static WebSearchResult fromSearchResult(const QString& title, const QString& url, const QString& snippet);

    bool operator==(const WebSearchResult& other) const { return url == other.url; }
};

inline size_t qHash(const WebSearchResult& result, size_t seed = 0) {
    return qHash(result.url, seed);
}

// A failed web search or page extraction, carrying a Korean message for the user.
class WebSearchException : public std::runtime_error {
public:
    explicit WebSearchException(QString message, int httpStatus = 0);
    const QString message;
    // The status of the answer that failed the operation; 0 when no answer was at fault.
    const int httpStatus;
    // The service turned the request away for sending too many (HTTP 429).
    bool isRateLimited() const { return httpStatus == 429; }
    // "WebSearchException: " followed by the message.
    QString toString() const;
};

// An extracted web page.
struct WebPageContent {
    QString url;
    QString title;
    QString content;
    QString markdown;

    bool operator==(const WebPageContent&) const = default;
};

}  // namespace app
