/*
 * Turns the JSON objects and page texts of a web search into WebSearchResult values and builds the
 * exception that reports a failed one. fromJson() checks the flags first, then fills the three
 * texts through firstPresent(), which tries two key names in turn.
 */
#include "app/common/services/web_search_types.h"

#include <QJsonValue>
#include <QVariant>

namespace app {

namespace {

// Values of a search answer may be numbers or texts; all are kept as text (lists and objects as none).
QString resultFieldText(const QJsonValue& value) {
    if (value.isString() || value.isDouble() || value.isBool()) return value.toVariant().toString();
    return QString();
}

// Only an absent or null key moves on to the next one. An empty text or a list counts as present
// and gives an empty string, so {"title": [], "name": "A"} yields "", not "A".
QString firstPresent(const QJsonObject& json, const char* first, const char* second,
                     const QString& otherwise) {
    for (const char* key : {first, second}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) return resultFieldText(value);
    }
    return otherwise;
}

}  // namespace

WebSearchResult WebSearchResult::fromJson(const QJsonObject& json) {
    for (const char* flag : {"is_wiki", "is_news"}) {
        // The flags are checked but not kept in the result. A null flag throws as well, since only
        // an absent key reads as undefined.
        const QJsonValue value = json.value(QLatin1String(flag));
        if (!value.isUndefined() && !value.isBool())
            throw WebSearchException(QStringLiteral("\"%1\" is not a boolean").arg(QLatin1String(flag)));
    }
    return {firstPresent(json, "title", "name", QStringLiteral("Untitled")),
            firstPresent(json, "url", "link", QString()),
            firstPresent(json, "snippet", "description", QString())};
}

WebSearchResult WebSearchResult::fromSearchResult(const QString& title, const QString& url,
                                                  const QString& snippet) {
    return {title, url, snippet};
}

// The base class is initialised before the members, so `text` is still whole when what() is built
// from it and is moved into `message` only afterwards.
WebSearchException::WebSearchException(QString text, int status)
    : std::runtime_error(QStringLiteral("WebSearchException: %1").arg(text).toStdString()),
      message(std::move(text)),
      httpStatus(status) {}

QString WebSearchException::toString() const {
    return QStringLiteral("WebSearchException: ") + message;
}

}  // namespace app
