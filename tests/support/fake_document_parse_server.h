#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include "tests/support/fake_http_server.h"
#include "tests/support/multipart_parts.h"

namespace norv::test {

// The document-parse service on 127.0.0.1: a multipart POST with the document and the form fields at
// /v1/document-ai/document-parse (and the current /v1/document-digitization), answered with the elements of
// `reply` in the service's format. Formats not asked for in "output_formats" come back as empty texts,
// categories listed in "base64_encoding" carry a picture. A wrong key gets 401, a request without a
// document 400, an error status of `reply` its own error body (JSON `error` with `message` and `code`).
class FakeDocumentParseServer {
public:
    static inline const QString kPath = QStringLiteral("/v1/document-ai/document-parse");

    struct Element {
        int page = 1;
        QString category = QStringLiteral("paragraph");
        QString markdown;
        QString text;
    };

    struct Reply {
        QList<Element> elements;
        // Not 200: the service's error body for this status.
        int status = 200;
        // When set, sent as it stands with status 200 instead of the elements (a null, a broken body).
        QByteArray rawBody;
        // The content type `rawBody` is declared with.
        QByteArray rawContentType = "application/json";
        // No answer until the server goes (a time-out).
        bool holdHead = false;
    };

    struct Call {
        FakeHttpServer::Request request;
        QList<ReceivedPart> parts;

        QString field(const QString& name) const;
    };

    explicit FakeDocumentParseServer(QString apiKey = QStringLiteral("up_test_0123456789abcdef"));

    // Scheme, host and port: the service's base address.
    QUrl baseUrl() const;
    // The calls answered (whatever the answer), in order.
    QList<Call> calls() const;

    // The answer body for `elements` when `formats` are asked for and the categories `pictured` carry a
    // picture.
    static QJsonObject answerFor(const QList<Element>& elements, const QStringList& formats,
                                 const QStringList& pictured);

    QString apiKey;
    Reply reply;
    FakeHttpServer http;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request& request);
};

}  // namespace norv::test
