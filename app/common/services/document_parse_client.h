#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "platform/net/http_client.h"

namespace app {

// A document could not be read, parsed or stored; the message is the one shown and logged.
class DocumentProcessingError : public std::runtime_error {
public:
    explicit DocumentProcessingError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The document-parse service that turns a document into elements of text: the one client of the PDF
// pipeline and of the spaces.
namespace document_parse {

// How long the service may take to start its answer (it reads the whole document first); the body is then
// read within the limits of a document.
constexpr std::chrono::seconds kHeadTimeout{120};

// The document part of a request: the file name the service reads the type from, its content type and bytes.
struct DocumentPart {
    QString fileName;
    QByteArray contentType;
    QByteArray content;
};

// A value of an answer (a page number, an error) written the way the answer's JSON reads it.
QString jsonText(const QJsonValue& value);

// The parse endpoint under `baseUrl` (trailing slashes ignored).
QUrl endpoint(const QString& baseUrl);

// The key of the backend function get-upstage-key, or none (a failure is printed).
QCoro::Task<std::optional<QString>> fetchKey();

// Posts `document` (no document part when none) with the form fields both callers ask for: forced OCR,
// tables pictured, text and markdown. Answers the response as it came, whatever its status.
QCoro::Task<norv::HttpResponse> send(QUrl endpoint, QString key, std::optional<DocumentPart> document);

// The JSON object of an answer (none for a JSON null). The body is read as UTF-8, and when that is no
// UTF-8 or no JSON, once more in the charset `contentType` declares (Latin-1 when it declares none and is
// no JSON type). Any status but 200, or a body that is no JSON object either way, throws
// DocumentProcessingError.
std::optional<QJsonObject> readReply(int status, const QByteArray& body, const QByteArray& contentType = {});

// The text of an answer: one part per element that is no chart, figure or footer, its markdown (else its
// text) trimmed behind "(page: N) ", parts a blank line apart; none without parts. `skipped`, when
// given, gets the number of elements left out for their category.
std::optional<QString> extractText(const QJsonObject& reply, int* skipped = nullptr);

}  // namespace document_parse

}  // namespace app
