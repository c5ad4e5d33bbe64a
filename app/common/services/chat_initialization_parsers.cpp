/*
 * Reads the JSON objects that models return for keywords and for query decomposition. Both readers
 * cut the answer down to its outermost braces with bracedAnswer, parse that with
 * decodeAnswerObject and take typed fields from it; a wrong shape throws AnswerParseFailure. They
 * catch and print the failure and fall back to the raw answer: keywords are split at commas, a
 * decomposition becomes one query.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <optional>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/services/chat_initialization_service.h"

// The readers of the models' structured answers, apart from the prompts: they take outside text and are
// fuzzed on their own.
namespace app {

namespace {

class AnswerParseFailure : public std::runtime_error {
public:
    explicit AnswerParseFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The text from the first "{" to the last "}"; none when either is missing.
std::optional<QString> bracedAnswer(const QString& answer) {
    // Prose or code fences around the object are cut off: "Here: {"a": 1} done" gives {"a": 1}.
    // Taking the last "}" keeps nested objects whole.
    const qsizetype open = answer.indexOf(u'{');
    const qsizetype close = answer.lastIndexOf(u'}');
    if (open < 0 || close < 0) return std::nullopt;
    // A "}" before the first "{" leaves nothing that can decode, which the decoder reports.
    return close >= open ? answer.mid(open, close - open + 1) : QString();
}

QJsonObject decodeAnswerObject(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AnswerParseFailure(QStringLiteral("Invalid JSON: ") + error.errorString());
    if (!document.isObject()) throw AnswerParseFailure(QStringLiteral("JSON is not an object"));
    return document.object();
}

QStringList answerTextList(const QJsonValue& value, const char* key) {
    // A missing key arrives as undefined, which is no array, so it throws too. One item that is
    // not text rejects the whole list; an empty array gives an empty list.
    if (!value.isArray())
        throw AnswerParseFailure(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            throw AnswerParseFailure(
                QStringLiteral("\"%1\" holds a value that is not text").arg(QLatin1String(key)));
        texts.append(item.toString());
    }
    return texts;
}

QString optionalAnswerText(const QJsonObject& object, const char* key, const QString& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isString())
        throw AnswerParseFailure(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return value.toString();
}

}  // namespace

QStringList ChatInitializationService::parseKeywords(const QString& answer) {
    const std::optional<QString> json = bracedAnswer(answer);
    // This return comes before the comma split, so "cats, dogs" without braces gives an empty
    // list.
    if (!json) return {};
    try {
        const QJsonValue keywords = decodeAnswerObject(*json).value(QStringLiteral("keywords"));
        // An object without the key is an answer with no keywords, not a failure, so no comma
        // split follows.
        if (keywords.isUndefined() || keywords.isNull()) return {};
        return answerTextList(keywords, "keywords");
    } catch (...) {
        printFailure(QStringLiteral("키워드 파싱 에러: "), std::current_exception());
    }
    QStringList words;
    // The whole answer is split, not just the braced part: "x {a, , b}" gives "x {a" and "b}", and
    // the blank piece is dropped.
    for (const QString& piece : answer.split(u',')) {
        const QString word = piece.trimmed();
        if (!word.isEmpty()) words.append(word);
    }
    return words;
}

MultiQueryResult ChatInitializationService::parseMultiQueryResult(const QString& answer) {
    try {
        const std::optional<QString> json = bracedAnswer(answer);
        if (!json) throw AnswerParseFailure(QStringLiteral("No JSON found in response"));
        const QJsonObject object = decodeAnswerObject(*json);
        MultiQueryResult result;
        // Only "queries" is required. A throw from any of the three fields discards the result as
        // a whole, so read fields are never mixed with fallback ones.
        result.queries = answerTextList(object.value(QStringLiteral("queries")), "queries");
        result.strategy = optionalAnswerText(object, "strategy", QStringLiteral("single"));
        result.reasoning = optionalAnswerText(object, "reasoning", QString());
        return result;
    } catch (...) {
        printFailure(QStringLiteral("Multi-query parsing error: "), std::current_exception());
    }
    MultiQueryResult fallback;
    // The one query is the model's answer, since the user's question is not known here.
    fallback.queries = QStringList{answer.trimmed()};
    fallback.strategy = QStringLiteral("single");
    fallback.reasoning = QStringLiteral("Fallback to single query due to parsing error");
    return fallback;
}

}  // namespace app
