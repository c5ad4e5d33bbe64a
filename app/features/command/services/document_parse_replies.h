#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

namespace app {

// A document could not be read, parsed or stored; the message is the one shown and logged.
class DocumentProcessingError : public std::runtime_error {
public:
    explicit DocumentProcessingError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// What is known of a picked file from its name alone.
namespace document_files {

// The part after the last "." (the whole name when it has none), case unchanged.
QString extension(const QString& fileName);
// The content type sent with a document, by lower-cased extension; application/octet-stream otherwise.
QByteArray contentType(const QString& extension);
// The spreadsheet rows of that table only.
QByteArray excelContentType(const QString& extension);
bool isDocument(const QString& extension);
bool isExcel(const QString& extension);

}  // namespace document_files

// The text of a document-parse answer: one part per element that is no chart, figure or footer, its
// markdown (else its text) trimmed behind "(page: N) ", parts a blank line apart; none without parts.
std::optional<QString> extractTextFromAnalysisResult(const QJsonObject& reply);

// The JSON object a document-parse answer holds (none for a JSON null). Any status but 200, or a body
// that is no JSON object, throws DocumentProcessingError.
std::optional<QJsonObject> readDocumentParseReply(int status, const QByteArray& body);

// The extracted text of a spreadsheet-parser answer (none when it holds no text). An answer that reports
// a failure, whatever its status, throws DocumentProcessingError with the service's error.
std::optional<QString> readExcelParserReply(int status, const QByteArray& body);

}  // namespace app
