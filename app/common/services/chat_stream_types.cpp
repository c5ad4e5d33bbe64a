/*
 * Turns JSON objects from the chat backend into the typed values of an answer stream, and builds
 * its content and error items. The fromJson functions read their fields through the shared helpers
 * at the top, so a value of the wrong type ends in a ChatStreamFormatError that names its key. A
 * caller thus gets a complete value or an exception, never a half-filled one. detailsDisplay runs
 * later, on the details that were kept, and passes over shapes it does not know instead of
 * throwing.
 */
#include "app/common/services/chat_stream_types.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <utility>

namespace app {

namespace {

[[noreturn]] void malformedStreamValue(const char* key, const char* expected) {
    throw ChatStreamFormatError(
        QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)).toStdString());
}

// Absent and null read as empty.
QString streamText(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isString()) malformedStreamValue(key, "text");
    return value.toString();
}

QList<UrlInfo> streamLinks(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) malformedStreamValue(key, "a list");
    QList<UrlInfo> links;
    // One entry that is no object fails the whole list; links read before it are dropped with the
    // exception.
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject()) malformedStreamValue(key, "a list of objects");
        links.append(UrlInfo::fromJson(item.toObject()));
    }
    return links;
}

// A number of the range of qint64 with no fraction; the range is checked before any conversion (a double
// out of range converts to an undefined value).
bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    constexpr double kLimit = 9223372036854775808.0;            // 2^63
    // The upper bound is exclusive because 2^63 is one past the largest qint64, while -2^63 still
    // fits.
    if (!(number >= -kLimit && number < kLimit)) return false;  // NaN too
    // The trip through qint64 cuts off a fraction: 2.5 comes back as 2 and differs, 3.0 comes back
    // equal.
    return number == double(qint64(number));
}

}  // namespace

UrlInfo UrlInfo::fromJson(const QJsonObject& json) {
    return UrlInfo{streamText(json, "title"), streamText(json, "url"), streamText(json, "snippet")};
}

ChatResponse ChatResponse::fromJson(const QJsonObject& json) {
    const QJsonValue urls = json.value(QStringLiteral("urls"));
    // Unlike the lists inside it, "urls" itself is required: absent or null throws, while an empty
    // object gives two empty lists.
    if (!urls.isObject()) malformedStreamValue("urls", "an object");
    const QJsonObject lists = urls.toObject();
    return ChatResponse{streamLinks(lists, "referenced_urls"), streamLinks(lists, "search_result_urls")};
}

ProgressInfo ProgressInfo::fromJson(const QJsonObject& json) {
    const QJsonValue step = json.value(QStringLiteral("step"));
    if (!step.isUndefined() && !step.isNull() && !isWholeNumber(step))
        malformedStreamValue("step", "a whole number");
    ProgressInfo info;
    info.action = streamText(json, "action");
    info.description = streamText(json, "description");
    const QJsonValue details = json.value(QStringLiteral("details"));
    // Absent or null leaves details unset, which differs from an empty object, also in operator==.
    if (details.isObject())
        info.details = details.toObject();
    else if (!details.isUndefined() && !details.isNull())
        malformedStreamValue("details", "an object");
    return info;
}

QString ProgressInfo::detailsDisplay() const {
    if (!details) return {};
    const QJsonValue queries = details->value(QStringLiteral("queries"));
    if (queries.isArray()) {
        const QJsonArray list = queries.toArray();
        QStringList shown;
        // An entry that is no string becomes an empty text but keeps its place, so the count below
        // still matches the list.
        for (qsizetype i = 0; i < list.size() && i < 2; ++i) shown.append(list.at(i).toString());
        QString text = QStringLiteral("검색어: ") + shown.join(QStringLiteral(", "));
        // Five queries show the first two and then " 외 3개"; with two or fewer nothing is added.
        if (list.size() > 2)
            text += QStringLiteral(" 외 ") + QString::number(list.size() - 2) + QStringLiteral("개");
        return text;
    }
    const QJsonValue urls = details->value(QStringLiteral("urls"));
    if (urls.isArray())
        return QStringLiteral("추출 대상: ") + QString::number(urls.toArray().size()) +
               QStringLiteral("개 사이트");
    return {};
}

StreamedResponseData StreamedResponseData::ofContent(QString text) {
    StreamedResponseData item;
    item.content = std::move(text);
    return item;
}

StreamedResponseData StreamedResponseData::ofError(QString text) {
    StreamedResponseData item;
    item.error = std::move(text);
    return item;
}

}  // namespace app
