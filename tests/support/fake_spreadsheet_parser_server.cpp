/*
 * Stands in for a spreadsheet parser over HTTP. The constructor routes the upload path to answer,
 * which first checks the uploaded file and only then builds what the public reply field asks for.
 * A test can change reply between calls, as it is read anew for each request.
 */
#include "tests/support/fake_spreadsheet_parser_server.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace norv::test {

namespace {

FakeHttpServer::Response parserAnswer(int status, const QJsonObject& body) {
    return FakeHttpServer::Response::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

}  // namespace

// The handler captures this, so the object must stay at the same address while http serves
// requests.
FakeSpreadsheetParserServer::FakeSpreadsheetParserServer() {
    http.route("POST", kPath, [this](const FakeHttpServer::Request& request) { return answer(request); });
}

QUrl FakeSpreadsheetParserServer::baseUrl() const {
    return http.url(QString());
}

// Parses the recorded requests again on each call, without the checks that answer makes on name
// and type.
QList<QList<ReceivedPart>> FakeSpreadsheetParserServer::calls() const {
    QList<QList<ReceivedPart>> out;
    for (const FakeHttpServer::Request& request : http.requests())
        out.append(readMultipart(request.header("content-type"), request.body));
    return out;
}

FakeHttpServer::Response FakeSpreadsheetParserServer::answer(const FakeHttpServer::Request& request) const {
    const std::optional<ReceivedPart> file =
        findPart(readMultipart(request.header("content-type"), request.body), QStringLiteral("file"));
    if (!file || !file->fileName)
        return parserAnswer(400, {{"success", false}, {"error", "파일이 전송되지 않았습니다"}});
    // Lowercased for the check only, so "A.XLSX" passes.
    const QString name = file->fileName->toLower();
    if (!name.endsWith(QLatin1String(".xls")) && !name.endsWith(QLatin1String(".xlsx")))
        return parserAnswer(400, {{"success", false}, {"error", "지원하지 않는 파일 형식입니다"}});
    // The held answer comes before rawBody, so it wins when both are set.
    if (reply.holdHead) {
        FakeHttpServer::Response held = parserAnswer(200, {});
        held.hold = true;
        return held;
    }
    // Tests for null, not empty: an empty but non-null rawBody is still sent.
    if (!reply.rawBody.isNull()) {
        FakeHttpServer::Response raw =
            FakeHttpServer::Response::text(reply.status, reply.rawBody, "text/html");
        return raw;
    }
    QJsonObject body{{"success", reply.success}};
    if (reply.extractedText) body.insert("extracted_text", *reply.extractedText);
    if (reply.error) body.insert("error", *reply.error);
    // The name is echoed as uploaded, in its own case.
    if (reply.success && reply.extractedText) body.insert("file_name", *file->fileName);
    return parserAnswer(reply.status, body);
}

}  // namespace norv::test
