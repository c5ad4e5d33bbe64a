/*
 * Makes the request to the document-parse service and sends it. The key from fetchKey and the
 * address from endpoint are passed to send, which builds the multipart body in the background,
 * awaits it and then posts it. No status is judged here; readReply does that with the response.
 */
#include "app/common/services/document_parse_client.h"

#include <QDebug>
#include <utility>

#include "app/common/services/key_functions.h"
#include "platform/async/background.h"
#include "platform/net/multipart_body.h"
#include "platform/net/url_join.h"

namespace app {

namespace document_parse {

QUrl endpoint(const QString& baseUrl) {
    return QUrl(norv::joinedUrl(baseUrl, QStringLiteral("/v1/document-ai/document-parse")));
}

QCoro::Task<std::optional<QString>> fetchKey() {
    return fetchApiKey(QStringLiteral("get-upstage-key"), QStringLiteral("Failed to get Upstage API key: "));
}

// The parameters are taken by value so that they live in the coroutine's frame across its
// suspensions.
QCoro::Task<norv::HttpResponse> send(QUrl endpoint, QString key, std::optional<DocumentPart> document) {
    // Scanning a document of megabytes for the boundary and copying it into the request would hold the
    // window: the body is made on the pool.
    auto building = norv::runInBackground([document = std::move(document)] {
        norv::MultipartBody body;
        if (document)
            body.addFile(QStringLiteral("document"), document->fileName, document->content,
                         document->contentType);
        body.addField(QStringLiteral("ocr"), QStringLiteral("force"));
        body.addField(QStringLiteral("base64_encoding"), QStringLiteral("['table']"));
        body.addField(QStringLiteral("model"), QStringLiteral("document-parse"));
        body.addField(QStringLiteral("output_formats"), QStringLiteral("['text', 'markdown']"));
        // Both come from the same body, since the content type must name the boundary that
        // separates the parts in these bytes.
        return std::pair{body.contentType(), body.toByteArray()};
    });
    const auto [contentType, bytes] = co_await building;
    const norv::HttpHeaders headers{{"Content-Type", contentType},
                                    {"Authorization", "Bearer " + key.toUtf8()},
                                    {"Accept", "application/json"},
                                    {"Accept-Charset", "utf-8"}};

    norv::HttpClient http(norv::ReplyKind::Document);
    http.setHeadTimeout(kHeadTimeout);
    auto sending = http.send(QByteArrayLiteral("POST"), std::move(endpoint), bytes, headers);
    // Awaiting here, rather than handing the task on, keeps the local client alive until the
    // response has arrived.
    co_return co_await sending;
}

}  // namespace document_parse

}  // namespace app
