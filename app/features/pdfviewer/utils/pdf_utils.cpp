/*
 * Sends a picked PDF to the document parse service and reads the text out of its answer. The
 * request runs in a fixed order: fetch the key, read the file, send it, then turn the reply into a
 * JSON object, with progress printed along the way. The text extraction is a separate step that
 * takes such an object and prints how many elements were left out.
 */
#include "app/features/pdfviewer/utils/pdf_utils.h"

#include <QByteArray>
#include <QJsonArray>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/services/document_parse_client.h"
#include "platform/net/http_client.h"
#include "platform/net/multipart_body.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace app {

QUrl PdfUtils::documentParseUrl() {
    return document_parse::endpoint(
        configuredValue(env_keys::kUpstageApiUrl, QString::fromLatin1(env_keys::kDefaultUpstageApiUrl)));
}

QCoro::Task<QJsonObject> PdfUtils::callUpstageDocumentParse(PickedFile file) {
    // Keeps the exception beyond the handler, so that it is logged once and rethrown with its
    // original type for the caller.
    std::exception_ptr failure;
    try {
        auto fetchingKey = document_parse::fetchKey();
        const std::optional<QString> key = co_await fetchingKey;
        // Thrown inside the try, so a missing key is logged like the other failures; the file has
        // not been read yet.
        if (!key) throw DocumentProcessingError(QStringLiteral("Upstage API key not available"));

        printLine(QStringLiteral("📤 Upstage API 요청 준비..."));
        auto reading = readPickedFile(std::move(file));
        QByteArray bytes = co_await reading;
        // The service reads the type from the part's name, which must not carry the user's own.
        document_parse::DocumentPart part{QStringLiteral("document.pdf"),
                                          QByteArrayLiteral("application/pdf"), std::move(bytes)};

        printLine(QStringLiteral("🚀 API 요청 전송 중..."));
        auto sending = document_parse::send(documentParseUrl(), *key, std::move(part));
        const norv::HttpResponse response = co_await sending;
        const QByteArray contentType = response.headers.value("content-type");
        printLine(QStringLiteral("📥 API 응답 수신"));
        printLine(QString::number(response.status));
        printLine(QString::fromUtf8(contentType));

        // This branch just logs. The status goes on to readReply with the body, and the flow
        // continues from what that returns.
        if (response.status != 200) {
            printLine(QStringLiteral("❌ API 오류 응답:"));
            printLine(QString::number(response.status));
            printLine(response.quoted());
        }
        const std::optional<QJsonObject> answer =
            document_parse::readReply(response.status, response.body, contentType);
        // The pipeline reads an object; a null answer is no result.
        if (!answer) throw DocumentProcessingError(QStringLiteral("Upstage API 응답이 JSON 객체가 아닙니다"));
        printLine(QStringLiteral("✅ Upstage API 호출 성공!"));
        // A reply without `elements` is still returned; an `elements` value that is no array
        // counts as 0 here.
        if (answer->contains(QStringLiteral("elements")))
            printLine(QStringLiteral("📄 추출된 요소 수: ") +
                      QString::number(answer->value(QStringLiteral("elements")).toArray().size()));
        co_return *answer;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ Upstage API 호출 중 오류: "), failure);
    std::rethrow_exception(failure);
}

std::optional<QString> PdfUtils::extractTextFromAnalysisResult(const QJsonObject& answer) {
    int skipped = 0;
    std::optional<QString> text = document_parse::extractText(answer, &skipped);
    // An empty result is passed on without the log line. Otherwise 12 elements with 3 skipped
    // print as "12개 중 3개 차트 제외".
    if (!text) return std::nullopt;
    printLine(QStringLiteral("✅ elements 필터링 완료: ") +
              QString::number(answer.value(QStringLiteral("elements")).toArray().size()) +
              QStringLiteral("개 중 ") + QString::number(skipped) + QStringLiteral("개 차트 제외"));
    return text;
}

}  // namespace app
