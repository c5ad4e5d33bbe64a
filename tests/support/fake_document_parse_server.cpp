/*
 * Answers multipart uploads with a parse result built from the elements the test put in `reply`.
 * Both service paths share one handler, which checks the key, then the document part, then the
 * failures set in `reply`, and only then builds the JSON. `reply` and `apiKey` are read at each
 * request, so a test can change them between calls. The list of calls is parsed anew from the HTTP
 * server's recorded requests.
 */
#include "tests/support/fake_document_parse_server.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace norv::test {

namespace {

QByteArray compactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeHttpServer::Response serviceError(int status, const QString& code, const QString& message) {
    const QJsonObject error{{"message", message}, {"type", "invalid_request_error"}, {"code", code}};
    return FakeHttpServer::Response::json(status, compactJson(QJsonObject{{"error", error}}));
}

// "['text', 'markdown']" as the service reads it: the quoted names.
QStringList listField(const QString& value) {
    QStringList names;
    // Only quoted names count, so a bare word such as text gives an empty list, which the caller
    // takes as "not given".
    static const QRegularExpression quoted(QStringLiteral("['\"]([^'\"]*)['\"]"));
    for (auto it = quoted.globalMatch(value); it.hasNext();) names.append(it.next().captured(1));
    return names;
}

QString htmlOf(const FakeDocumentParseServer::Element& element, int id) {
    const QString tag =
        element.category == QLatin1String("heading1") ? QStringLiteral("h1") : QStringLiteral("p");
    // The text is put in last because arg() would otherwise replace a "%2" or "%3" inside it. A
    // heading1 with id 0 and text "A&B" gives <h1 id='0'>A&amp;B</h1>.
    return QStringLiteral("<%1 id='%2'>%3</%1>").arg(tag).arg(id).arg(element.text.toHtmlEscaped());
}

}  // namespace

QString FakeDocumentParseServer::Call::field(const QString& name) const {
    const std::optional<ReceivedPart> part = findPart(parts, name);
    // A part with a file name counts as an upload, not a field, and gives the same empty text as a
    // missing part.
    return part && !part->fileName ? QString::fromUtf8(part->data) : QString();
}

FakeDocumentParseServer::FakeDocumentParseServer(QString apiKey) : apiKey(std::move(apiKey)) {
    const auto handler = [this](const FakeHttpServer::Request& request) { return answer(request); };
    http.route("POST", kPath, handler);
    http.route("POST", QStringLiteral("/v1/document-digitization"), handler);
}

QUrl FakeDocumentParseServer::baseUrl() const {
    return http.url(QString());
}

QList<FakeDocumentParseServer::Call> FakeDocumentParseServer::calls() const {
    QList<Call> out;
    // Refused requests are in the list too, since the HTTP server records them whatever answer()
    // returns.
    for (const FakeHttpServer::Request& request : http.requests())
        out.append(Call{request, readMultipart(request.header("content-type"), request.body)});
    return out;
}

QJsonObject FakeDocumentParseServer::answerFor(const QList<Element>& elements, const QStringList& formats,
                                               const QStringList& pictured) {
    // A format not asked for keeps its key with an empty text, in each element as well as in the
    // joined content.
    const auto pick = [&](const QString& format, const QString& value) {
        return formats.contains(format) ? value : QString();
    };
    QJsonArray items;
    QStringList html, markdown, text;
    // The position in the list is the element's id, both in its "id" entry and in its html tag, so
    // the two agree.
    for (int id = 0; id < elements.size(); ++id) {
        const Element& element = elements[id];
        QJsonObject item{
            {"id", id},
            {"page", element.page},
            {"category", element.category},
            {"content", QJsonObject{{"html", pick("html", htmlOf(element, id))},
                                    {"markdown", pick("markdown", element.markdown)},
                                    {"text", pick("text", element.text)}}},
            {"coordinates",
             QJsonArray{QJsonObject{{"x", 0.1}, {"y", 0.1}}, QJsonObject{{"x", 0.9}, {"y", 0.1}},
                        QJsonObject{{"x", 0.9}, {"y", 0.2}}, QJsonObject{{"x", 0.1}, {"y", 0.2}}}}};
        if (pictured.contains(element.category)) item.insert("base64_encoding", "iVBORw0KGgo=");
        items.append(item);
        html.append(htmlOf(element, id));
        markdown.append(element.markdown);
        text.append(element.text);
    }
    // The highest page number, not the number of different pages: elements on pages 1 and 3 give
    // 3, and no elements give 0.
    int pages = 0;
    for (const Element& element : elements) pages = std::max(pages, element.page);
    return QJsonObject{{"api", "2.0"},
                       {"model", "document-parse-250618"},
                       {"content", QJsonObject{{"html", pick("html", html.join("\n"))},
                                               {"markdown", pick("markdown", markdown.join("\n\n"))},
                                               {"text", pick("text", text.join("\n"))}}},
                       {"elements", items},
                       {"usage", QJsonObject{{"pages", pages}}}};
}

FakeHttpServer::Response FakeDocumentParseServer::answer(const FakeHttpServer::Request& request) {
    if (request.header("authorization") != "Bearer " + apiKey.toUtf8())
        return serviceError(401, QStringLiteral("invalid_api_key"), QStringLiteral("Invalid API key"));
    const QList<ReceivedPart> parts = readMultipart(request.header("content-type"), request.body);
    const std::optional<ReceivedPart> document = findPart(parts, QStringLiteral("document"));
    // A plain form field named "document" is refused as well: the part must carry a file name.
    if (!document || !document->fileName)
        return serviceError(400, QStringLiteral("invalid_request_body"),
                            QStringLiteral("The document field is required."));
    // Tested before the status, so a held reply stays unanswered even when `status` names an
    // error. A wrong key or a missing document is still answered at once.
    if (reply.holdHead) {
        FakeHttpServer::Response held = FakeHttpServer::Response::json(200, "{}");
        held.hold = true;
        return held;
    }
    switch (reply.status) {
        case 200:
            break;
        case 413:
            return serviceError(413, QStringLiteral("too_many_pages"),
                                QStringLiteral("The document has too many pages."));
        case 429:
            return serviceError(429, QStringLiteral("too_many_requests"),
                                QStringLiteral("Rate limit exceeded."));
        default:
            return serviceError(reply.status, QStringLiteral("invalid_request_body"),
                                QStringLiteral("The request could not be processed."));
    }
    // Null and empty differ here: a default QByteArray falls through to the elements, while
    // QByteArray("") is sent as an empty body.
    if (!reply.rawBody.isNull())
        return FakeHttpServer::Response::text(200, reply.rawBody, reply.rawContentType);
    const auto field = [&](const QString& name) {
        const std::optional<ReceivedPart> part = findPart(parts, name);
        return part ? QString::fromUtf8(part->data) : QString();
    };
    QStringList formats = listField(field(QStringLiteral("output_formats")));
    // Html is the format given when the request names none. A missing "base64_encoding" needs no
    // such default: its empty list means no element carries a picture.
    if (formats.isEmpty()) formats = QStringList{QStringLiteral("html")};
    return FakeHttpServer::Response::json(
        200,
        compactJson(answerFor(reply.elements, formats, listField(field(QStringLiteral("base64_encoding"))))));
}

}  // namespace norv::test
