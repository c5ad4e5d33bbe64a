#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "tests/support/fake_http_server.h"
#include "tests/support/multipart_parts.h"

namespace norv::test {

// The system's spreadsheet parser on 127.0.0.1: a multipart POST of one "file" part (an .xls or .xlsx) at
// /parse/text-only, answered {"success": true, "extracted_text": ...} or {"success": false, "error": ...}.
// A request without a file part, or of another kind of file, gets 400 with an error.
class FakeSpreadsheetParserServer {
public:
    static inline const QString kPath = QStringLiteral("/parse/text-only");

    struct Reply {
        int status = 200;
        bool success = true;
        std::optional<QString> extractedText = QStringLiteral("Sheet1\nname\tcount\napple\t3");
        std::optional<QString> error;
        // When set, sent as it stands with `status` (a body that is no JSON).
        QByteArray rawBody;
        // No answer until the server goes (a time-out).
        bool holdHead = false;
    };

    FakeSpreadsheetParserServer();

    QUrl baseUrl() const;
    // The file parts received, one list per call, in order.
    QList<QList<ReceivedPart>> calls() const;

    Reply reply;
    FakeHttpServer http;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request& request) const;
};

}  // namespace norv::test
