#include "app/features/pdfviewer/utils/pdf_utils.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>
#include <QStringList>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/services/key_functions.h"
#include "platform/net/http_client.h"
#include "platform/net/multipart_body.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace app {

namespace {

std::optional<QJsonObject> parseObject(const QString& text, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("the answer is no JSON object");
        return std::nullopt;
    }
    return document.object();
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

QJsonObject decodeAnswer(const QByteArray& body, const QByteArray& contentType) {
    QString error;
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = strict.decode(body);
    if (!strict.hasError()) {
        if (std::optional<QJsonObject> object = parseObject(utf8, &error)) return *object;
    } else {
        error = QStringLiteral("the body is no UTF-8");
    }
    printLine(QStringLiteral("⚠️ UTF-8 디코딩 실패, 응답 문자셋으로 다시 시도: ") +
              error);
    if (std::optional<QJsonObject> object = parseObject(decodeDeclared(body, contentType), &error))
        return *object;
    throw norv::MessageError(error);
}

// The page value as it came: a number or text as such, a missing one as "null".
QString pageText(const QJsonValue& page) {
    if (page.isDouble()) return QString::number(page.toDouble());
    if (page.isString()) return page.toString();
    if (page.isBool()) return page.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (page.isArray())
        return QString::fromUtf8(QJsonDocument(page.toArray()).toJson(QJsonDocument::Compact));
    if (page.isObject())
        return QString::fromUtf8(QJsonDocument(page.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("null");
}

}  // namespace

QUrl PdfUtils::documentParseUrl() {
    const QString base =
        configuredValue(env_keys::kUpstageApiUrl, QString::fromLatin1(env_keys::kDefaultUpstageApiUrl));
    return QUrl(norv::joinedUrl(base, QStringLiteral("/v1/document-ai/document-parse")));
}

QCoro::Task<std::optional<QString>> PdfUtils::getUpstageApiKey() {
    auto fetching =
        fetchApiKey(QStringLiteral("get-upstage-key"), QStringLiteral("Failed to get Upstage API key: "));
    co_return co_await fetching;
}

QCoro::Task<QJsonObject> PdfUtils::callUpstageDocumentParse(PickedFile file) {
    std::exception_ptr failure;
    try {
        auto fetchingKey = getUpstageApiKey();
        const std::optional<QString> key = co_await fetchingKey;
        if (!key) throw norv::MessageError(QStringLiteral("Upstage API key not available"));

        printLine(QStringLiteral("📤 Upstage API 요청 준비..."));
        auto reading = readPickedFile(std::move(file));
        const QByteArray bytes = co_await reading;
        norv::MultipartBody body;
        // The service reads the type from the part's name, which must not carry the user's own.
        body.addFile(QStringLiteral("document"), QStringLiteral("document.pdf"), bytes,
                     QByteArrayLiteral("application/pdf"));
        body.addField(QStringLiteral("ocr"), QStringLiteral("force"));
        body.addField(QStringLiteral("base64_encoding"), QStringLiteral("['table']"));
        body.addField(QStringLiteral("model"), QStringLiteral("document-parse"));
        body.addField(QStringLiteral("output_formats"), QStringLiteral("['text', 'markdown']"));
        const norv::HttpHeaders headers{{"Authorization", "Bearer " + key->toUtf8()},
                                        {"Accept", "application/json"},
                                        {"Accept-Charset", "utf-8"}};

        printLine(QStringLiteral("🚀 API 요청 전송 중..."));
        norv::HttpClient http;
        http.setTimeout(std::chrono::milliseconds(0));
        http.setHeadTimeout(std::chrono::milliseconds(kHeadTimeoutMs));
        auto sending = http.postMultipart(documentParseUrl(), std::move(body), headers);
        const norv::HttpResponse response = co_await sending;
        const QByteArray contentType = response.headers.value("content-type");
        printLine(QStringLiteral("📥 API 응답 수신"));
        printLine(QString::number(response.status));
        printLine(QString::fromUtf8(contentType));

        if (response.status != 200) {
            printLine(QStringLiteral("❌ API 오류 응답:"));
            printLine(QString::number(response.status));
            printLine(QString::fromUtf8(response.body));
            throw norv::MessageError(QStringLiteral("Upstage API 호출 실패: ") +
                                     QString::number(response.status));
        }
        const QJsonObject answer = decodeAnswer(response.body, contentType);
        printLine(QStringLiteral("✅ Upstage API 호출 성공!"));
        if (answer.contains(QStringLiteral("elements")))
            printLine(QStringLiteral("📄 추출된 요소 수: ") +
                      QString::number(answer.value(QStringLiteral("elements")).toArray().size()));
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ Upstage API 호출 중 오류: "), failure);
    std::rethrow_exception(failure);
}

std::optional<QString> PdfUtils::extractTextFromAnalysisResult(const QJsonObject& answer) {
    if (!answer.contains(QStringLiteral("elements"))) return std::nullopt;
    const QJsonArray elements = answer.value(QStringLiteral("elements")).toArray();
    static const QStringList skippedCategories{QStringLiteral("chart"), QStringLiteral("figure"),
                                               QStringLiteral("footer")};
    QStringList parts;
    int skipped = 0;
    for (const QJsonValue& value : elements) {
        const QJsonObject element = value.toObject();
        if (skippedCategories.contains(element.value(QStringLiteral("category")).toString())) {
            ++skipped;
            continue;
        }
        const QJsonValue contentValue = element.value(QStringLiteral("content"));
        if (!contentValue.isObject()) continue;
        const QJsonObject content = contentValue.toObject();
        QString taken = content.value(QStringLiteral("markdown")).toString().trimmed();
        if (taken.isEmpty()) taken = content.value(QStringLiteral("text")).toString().trimmed();
        if (taken.isEmpty()) continue;
        parts.append(QStringLiteral("(page: ") + pageText(element.value(QStringLiteral("page"))) +
                     QStringLiteral(") ") + taken);
    }
    if (parts.isEmpty()) return std::nullopt;
    printLine(QStringLiteral("✅ elements 필터링 완료: ") + QString::number(elements.size()) +
              QStringLiteral("개 중 ") + QString::number(skipped) + QStringLiteral("개 차트 제외"));
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace app
