#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "app/common/services/document_parse_client.h"

namespace app {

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

// The extracted text of a spreadsheet-parser answer (none when it holds no text). An answer that reports
// a failure, whatever its status, throws DocumentProcessingError with the service's error.
std::optional<QString> readExcelParserReply(int status, const QByteArray& body);

}  // namespace app
