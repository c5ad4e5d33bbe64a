/*
 * Derives facts about a picked file from its extension and turns the spreadsheet parser's HTTP
 * reply into text or an exception. The extension lookups share one table and ignore case. The
 * reply path parses the JSON once, then lets the status decide whether the body must be an object
 * or is merely searched for an error text.
 */
#include "app/features/command/services/document_parse_replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <array>
#include <utility>

#include "platform/net/http_status.h"

namespace app {

namespace {

struct ContentTypeRow {
    const char* extension;
    const char* contentType;
};

// The extensions here are the same ten that isDocument accepts; one added there alone would get
// application/octet-stream.
constexpr std::array<ContentTypeRow, 10> kDocumentContentTypes{{
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"hwp", "application/x-hwp"},
    {"hwpx", "application/x-hwpx"},
    {"txt", "text/plain"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

const QByteArray kOctetStreamType = QByteArrayLiteral("application/octet-stream");

// With excelOnly, a known extension such as "pdf" still yields the octet-stream type, while "XLSX"
// finds its row after lower-casing.
QByteArray lookUpContentType(const QString& extension, bool excelOnly) {
    const QString key = extension.toLower();
    if (excelOnly && !document_files::isExcel(key)) return kOctetStreamType;
    for (const ContentTypeRow& row : kDocumentContentTypes)
        if (key == QLatin1String(row.extension)) return QByteArray(row.contentType);
    return kOctetStreamType;
}

// A body that parses may still be an array, so the caller has to test isObject itself.
std::optional<QJsonDocument> parseReplyJson(const QByteArray& body) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

// The service's "error" as text: a text as it stands, anything else as its JSON.
std::optional<QString> serviceErrorText(const QJsonObject& reply) {
    const QJsonValue error = reply.value(QStringLiteral("error"));
    // Absent and null both count as no error text, which lets the caller's fallback wording apply.
    if (error.isUndefined() || error.isNull()) return std::nullopt;
    if (error.isString()) return error.toString();
    return document_parse::jsonText(error);
}

}  // namespace

namespace document_files {

QString extension(const QString& fileName) {
    // "report.v2.PDF" gives "PDF", and a name ending in a dot gives an empty string.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QByteArray contentType(const QString& extension) {
    return lookUpContentType(extension, false);
}

QByteArray excelContentType(const QString& extension) {
    return lookUpContentType(extension, true);
}

bool isDocument(const QString& extension) {
    static const QStringList kDocuments{"pdf", "hwp", "hwpx", "doc", "docx",
                                        "txt", "ppt", "pptx", "xls", "xlsx"};
    return kDocuments.contains(extension.toLower());
}

bool isExcel(const QString& extension) {
    const QString key = extension.toLower();
    return key == QLatin1String("xls") || key == QLatin1String("xlsx");
}

}  // namespace document_files

std::optional<QString> readExcelParserReply(int status, const QByteArray& body) {
    const std::optional<QJsonDocument> document = parseReplyJson(body);
    // Falls back to an empty object, so a failure status with an HTML or empty body can still be
    // searched for an error.
    const QJsonObject reply = document && document->isObject() ? document->object() : QJsonObject();
    if (status == 200) {
        if (!document || !document->isObject())
            throw DocumentProcessingError(QStringLiteral("Excel Parser API 응답이 JSON 객체가 아닙니다"));
        // Success needs the JSON value true; the string "true" or the number 1 takes the failure
        // path.
        if (reply.value(QStringLiteral("success")) == QJsonValue(true)) {
            const QJsonValue text = reply.value(QStringLiteral("extracted_text"));
            // An empty string is returned as text, not as none.
            if (!text.isString()) return std::nullopt;
            return text.toString();
        }
        throw DocumentProcessingError(
            serviceErrorText(reply).value_or(QStringLiteral("알 수 없는 오류가 발생했습니다.")));
    }
    const QString cause =
        serviceErrorText(reply).value_or(QString::fromLatin1(norv::httpReasonPhrase(status)));
    // The cause is filled in last, so a "%1" inside the service's text is not taken for a
    // placeholder.
    throw DocumentProcessingError(QStringLiteral("Excel Parser API 오류 (%1): %2").arg(status).arg(cause));
}

}  // namespace app
