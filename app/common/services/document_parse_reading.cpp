// Reading the document-parsing service's replies: the JSON body and the text of its elements. Kept apart
// from the client so that the reading builds and is fuzzed without the network.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>
#include <QStringList>

#include "app/common/console.h"
#include "app/common/services/document_parse_client.h"

namespace app {

namespace document_parse {

namespace {

// A body read as JSON: an object, a null (no object), or a failure with Qt's reason.
struct ParsedBody {
    bool read = false;
    std::optional<QJsonObject> object;
    QString error;
};

bool isJsonNull(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (from < to && blank(text.at(from))) ++from;
    while (to > from && blank(text.at(to - 1))) --to;
    return QStringView(text).sliced(from, to - from) == u"null";
}

ParsedBody parseBody(const QString& text) {
    // QJsonDocument holds only objects and arrays: a bare null is told apart here.
    if (isJsonNull(text)) return {true, std::nullopt, {}};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return {false, std::nullopt, error.errorString()};
    if (!document.isObject()) return {false, std::nullopt, QStringLiteral("the answer is no JSON object")};
    return {true, document.object(), {}};
}

// The body decoded by the charset its content type declares: UTF-8 for JSON without one, else Latin-1.
QString decodeDeclared(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray type = contentType.toLower();
    const qsizetype at = type.indexOf("charset=");
    QByteArray charset;
    if (at >= 0)
        charset = type.mid(at + 8).split(';').first().trimmed().replace('"', "");
    else if (type.startsWith("application/json"))
        charset = "utf-8";
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromLatin1(body);
}

// A text field trimmed, or none when it is missing, no text or blank.
std::optional<QString> trimmedContentText(const QJsonObject& content, const QString& key) {
    const QJsonValue value = content.value(key);
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

QString jsonText(const QJsonValue& page) {
    if (page.isDouble()) return QString::number(page.toDouble(), 'g', 16);
    if (page.isString()) return page.toString();
    if (page.isBool()) return page.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (page.isArray())
        return QString::fromUtf8(QJsonDocument(page.toArray()).toJson(QJsonDocument::Compact));
    if (page.isObject())
        return QString::fromUtf8(QJsonDocument(page.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("null");
}

std::optional<QJsonObject> readReply(int status, const QByteArray& body, const QByteArray& contentType) {
    if (status != 200) throw DocumentProcessingError(QStringLiteral("Upstage API 호출 실패: %1").arg(status));
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = strict.decode(body);
    ParsedBody parsed;
    if (!strict.hasError())
        parsed = parseBody(utf8);
    else
        parsed.error = QStringLiteral("the body is no UTF-8");
    if (parsed.read) return parsed.object;
    printLine(QStringLiteral("⚠️ UTF-8 디코딩 실패, 응답 문자셋으로 다시 시도: ") +
              parsed.error);
    parsed = parseBody(decodeDeclared(body, contentType));
    if (parsed.read) return parsed.object;
    throw DocumentProcessingError(QStringLiteral("Upstage API 응답이 JSON 객체가 아닙니다"));
}

std::optional<QString> extractText(const QJsonObject& reply, int* skipped) {
    if (!reply.contains(QStringLiteral("elements"))) return std::nullopt;
    static const QStringList kSkipped{"chart", "figure", "footer"};
    QStringList parts;
    int left = 0;
    for (const QJsonValue& entry : reply.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject element = entry.toObject();
        const QJsonValue category = element.value(QStringLiteral("category"));
        if (category.isString() && kSkipped.contains(category.toString())) {
            ++left;
            continue;
        }
        const QJsonValue content = element.value(QStringLiteral("content"));
        if (!content.isObject()) continue;
        std::optional<QString> text = trimmedContentText(content.toObject(), QStringLiteral("markdown"));
        if (!text) text = trimmedContentText(content.toObject(), QStringLiteral("text"));
        if (!text) continue;
        parts.append(QStringLiteral("(page: ") + jsonText(element.value(QStringLiteral("page"))) +
                     QStringLiteral(") ") + *text);
    }
    if (skipped) *skipped = left;
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace document_parse

DocumentProcessingError::DocumentProcessingError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

}  // namespace app
