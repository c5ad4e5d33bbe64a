#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace app {

// A chat backend message held a value of the wrong type.
class ChatStreamFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One source link of an answer.
struct UrlInfo {
    QString title;
    QString url;
    QString snippet;

    // Each text empty when absent; throws ChatStreamFormatError for a value that is not text.
    static UrlInfo fromJson(const QJsonObject& json);
    bool operator==(const UrlInfo&) const = default;
};

// The source lists of an answer; never null, empty when absent.
struct ChatResponse {
    QList<UrlInfo> referencedUrls;
    QList<UrlInfo> searchResultUrls;

    // `json` holds "urls", an object with the lists "referenced_urls" and "search_result_urls" of link
    // objects. Throws ChatStreamFormatError.
    static ChatResponse fromJson(const QJsonObject& json);
    bool operator==(const ChatResponse&) const = default;
};

// One progress event of the chat backend.
struct ProgressInfo {
    QString action;  // "web_search", "extract_content", ...
    QString description;
    std::optional<QJsonObject> details;

    // "step" must be a whole number when present (it is not kept); "action" and "description" texts;
    // "details" an object. Throws ChatStreamFormatError.
    static ProgressInfo fromJson(const QJsonObject& json);
    // The short Korean summary of the details for the loading indicator: the first two search queries
    // ("검색어: a, b 외 N개"), else the number of pages to read ("추출 대상: N개 사이트"), else empty.
    QString detailsDisplay() const;
    bool operator==(const ProgressInfo&) const = default;
};

// One item of an answer stream: exactly one of the four is set.
struct StreamedResponseData {
    std::optional<QString> content;
    std::optional<ChatResponse> urlData;
    std::optional<QString> error;
    std::optional<ProgressInfo> progress;

    static StreamedResponseData ofContent(QString text);
    static StreamedResponseData ofError(QString text);
    bool operator==(const StreamedResponseData&) const = default;
};

}  // namespace app
