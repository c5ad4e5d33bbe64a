#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// OpenAI's embeddings endpoint (POST /v1/embeddings) on 127.0.0.1. The vector of a text is a hashed bag of
// its words (lower-cased letters and digits), normalised to length 1, so texts sharing words are similar and
// a search has an answer known in advance (vectorOf). A wrong key gets OpenAI's 401 error body; the switches
// below make the other failures.
class FakeEmbeddingServer {
public:
    static constexpr int kDimensions = 256;

    explicit FakeEmbeddingServer(QString apiKey = QStringLiteral("sk-embed-test-0123456789"));

    // ".../v1" on this server.
    QUrl baseUrl() const;
    // The vector the server answers for `text` (one word-free text: a unit vector of its own).
    static QList<double> vectorOf(const QString& text);
    // Cosine similarity of the vectors of two texts.
    static double similarity(const QString& a, const QString& b);

    // The "input" texts of the requests answered, in order.
    QStringList inputs() const;

    QString apiKey;
    // Not 200: every request gets OpenAI's error body for this status.
    int status = 200;
    // An input containing this text gets a 500 error body (empty: none does).
    QString failWhenInputContains;
    // Given: every request gets 200 with this body.
    std::optional<QByteArray> rawBody;
    FakeHttpServer http;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request& request) const;
};

}  // namespace norv::test
