/*
 * Exercises the embedding service against HTTP servers run by the tests, and its answer parser
 * directly. A call goes from generateEmbedding through a real request to a fake server, which
 * records it and answers with a vector, an error status or a raw body; failures come back as
 * EmbeddingError, whose message failureOf turns into a plain value. Tests of printed output put a
 * ConsoleCapture in place before the call. The expected texts fix what callers see: an outer
 * prefix, then the status with the provider's body or the parser's reason.
 */
#include "app/features/command/services/embedding_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTcpServer>
#include <optional>

#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

using norv::test::FakeEmbeddingServer;
using norv::test::FakeHttpServer;

// The message of the EmbeddingError a call throws; nothing when it succeeds.
std::optional<QString> failureOf(EmbeddingService& service, const QString& key, const QString& text) {
    // Another exception type is not caught here, so it ends the test as a failure instead of
    // passing for an embedding error.
    try {
        norv::test::wait(service.generateEmbedding(key, text));
    } catch (const EmbeddingError& error) {
        return error.message();
    }
    return std::nullopt;
}

TEST(EmbeddingServiceTest, EveryDisplayNameEmbedsWithOpenAIsSmallModel) {
    const QMap<QString, EmbeddingSettings>& configs = EmbeddingService::modelConfigs();
    // QMap returns its keys sorted, so this list is in key order, with "Gemini-2.0-flash" before
    // its longer form "Gemini-2.0-flash-lite". A new model has to be put in its sorted place.
    EXPECT_EQ(configs.keys(),
              (QStringList{"Claude-3.5-haiku", "Claude-3.5-sonnet", "Gemini-2.0-flash",
                           "Gemini-2.0-flash-lite", "Gemini-2.0-pro", "OpenAI-4o", "OpenAI-4o-mini"}));
    // Iterating a QMap this way yields the values, not key and value pairs.
    for (const EmbeddingSettings& settings : configs)
        EXPECT_EQ(settings, (EmbeddingSettings{"openai", "text-embedding-3-small"}));
}

TEST(EmbeddingServiceTest, PostsTheTextWithTheKeyAndGivesTheAnsweredVector) {
    FakeEmbeddingServer server;
    EmbeddingService service(server.baseUrl());
    // Hangul beside Latin letters makes the body comparison below check the text's encoding too.
    const QString text = QStringLiteral("Qt 시그널과 슬롯");
    const Embedding embedding = norv::test::wait(service.generateEmbedding(server.apiKey, text));

    const QList<double> expected = FakeEmbeddingServer::vectorOf(text);
    // The sizes must agree before the loop, which indexes both lists up to the expected length.
    ASSERT_EQ(embedding.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(embedding[i], expected[i]);
    // One request means that nothing was repeated, and first() needs a list that isn't empty.
    ASSERT_EQ(server.http.requests().size(), 1);
    const FakeHttpServer::Request& request = server.http.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/v1/embeddings"));
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer " + server.apiKey.toUtf8());
    // Comparing parsed objects ignores key order and spacing, yet an extra field in the request
    // would still fail.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{"model", "text-embedding-3-small"}, {"input", text}}));
}

TEST(EmbeddingServiceTest, AnErrorStatusFailsWithTheStatusAndTheProvidersBody) {
    struct Case {
        int status;
        bool wrongKey;
        const char* bodyPart;
    };
    const Case cases[] = {{401, true, "invalid_api_key"},
                          {429, false, "rate_limit_exceeded"},
                          {500, false, "server_error"},
                          {400, false, "invalid_request_error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakeEmbeddingServer server;
        // The 401 row leaves the status alone and sends a key other than the server's, so the
        // refusal comes from the key itself. The other rows send the right key and force their
        // status.
        if (!c.wrongKey) server.status = c.status;
        EmbeddingService service(server.baseUrl());
        norv::test::ConsoleCapture console;
        const QString key = c.wrongKey ? QStringLiteral("sk-wrong-key-42") : server.apiKey;
        const std::optional<QString> failure = failureOf(service, key, QStringLiteral("text"));
        ASSERT_TRUE(failure);
        // The closing brace in the pattern is the start of the provider's JSON body. For the
        // second row the message begins "Embedding generation failed: Failed to generate
        // embedding: 429 {".
        const QString prefix =
            QStringLiteral("Embedding generation failed: Failed to generate embedding: %1 {").arg(c.status);
        EXPECT_TRUE(failure->startsWith(prefix)) << failure->toStdString();
        EXPECT_TRUE(failure->contains(QString::fromLatin1(c.bodyPart)));
        // The printed line carries the inner message without the "Embedding generation failed: "
        // prefix that the thrown one has.
        EXPECT_TRUE(console.contains(QStringLiteral("Error in _generateOpenAIEmbedding: Failed to generate "
                                                    "embedding: %1 ")
                                         .arg(c.status)));
    }
}

TEST(EmbeddingServiceTest, AKeyEchoedByTheServerIsNeitherThrownNorPrinted) {
    FakeHttpServer server;
    // Sends the whole authorization header back inside the error message, so the body the service
    // reports contains "Bearer " and the key.
    server.route("POST", QStringLiteral("/v1/embeddings"), [](const FakeHttpServer::Request& request) {
        return FakeHttpServer::Response::json(
            401, "{\"error\":{\"message\":\"bad key " + request.header("authorization") + "\"}}");
    });
    EmbeddingService service(server.url(QStringLiteral("/v1")));
    norv::test::ConsoleCapture console;
    const QString key = QStringLiteral("sk-secret-echoed-9876");
    const std::optional<QString> failure = failureOf(service, key, QStringLiteral("text"));
    ASSERT_TRUE(failure);
    // The rest of the provider's text has to survive: just the key is replaced by three asterisks.
    EXPECT_TRUE(failure->contains(QStringLiteral("bad key Bearer ***")));
    EXPECT_FALSE(failure->contains(key));
    // Without a printed line the loop below would check nothing and still pass.
    EXPECT_FALSE(console.lines().isEmpty());
    for (const QString& line : console.lines()) EXPECT_FALSE(line.contains(key));
}

TEST(EmbeddingServiceTest, NoAnswerAtAllFailsAsAnEmbeddingError) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read while the server listens, since serverPort() gives 0 once it is
    // closed. After that the number names a port this server has given up, so a connection finds
    // no listener there.
    const quint16 port = closed.serverPort();
    closed.close();
    EmbeddingService service(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)));
    const std::optional<QString> failure = failureOf(service, QStringLiteral("sk-x"), QStringLiteral("text"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Embedding generation failed: ")))
        << failure->toStdString();
}

TEST(EmbeddingServiceTest, MalformedAnswersFailAndWellFormedOnesAreRead) {
    struct Case {
        const char* body;
        std::optional<Embedding> expected;  // nothing: the answer is refused
    };
    // A single bad element refuses the whole vector: [0.1,"0.2"] does not become [0.1]. An empty
    // vector is refused as well, and so is 1e999, which lies beyond the range of a double. With
    // several entries the first one is taken, so [1] wins over [2].
    const Case cases[] = {
        {R"({"object":"list","data":[{"index":0,"embedding":[0.5,-1,2e-3]}]})", Embedding{0.5, -1, 0.002}},
        {R"({"data":[{"embedding":[1]},{"embedding":[2]}]})", Embedding{1}},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"[1,2,3]", std::nullopt},
        {R"({"data":[]})", std::nullopt},
        {R"({"data":{"embedding":[1]}})", std::nullopt},
        {R"({"data":[[1,2]]})", std::nullopt},
        {R"({"data":[{"index":0}]})", std::nullopt},
        {R"({"data":[{"embedding":"0.1,0.2"}]})", std::nullopt},
        {R"({"data":[{"embedding":[]}]})", std::nullopt},
        {R"({"data":[{"embedding":[0.1,"0.2"]}]})", std::nullopt},
        {R"({"data":[{"embedding":[0.1,null]}]})", std::nullopt},
        {R"({"data":[{"embedding":[1e999]}]})", std::nullopt},
        {R"({"error":{"message":"nope"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Stays empty when the parser throws, which is what the refused rows expect.
        std::optional<Embedding> read;
        try {
            read = parseEmbeddingAnswer(QByteArray(c.body));
        } catch (const EmbeddingError&) {
        }
        EXPECT_EQ(read, c.expected);
    }

    // Through the service a refused answer is an embedding failure like any other.
    FakeEmbeddingServer server;
    server.rawBody = QByteArray(R"({"data":[{"embedding":[0.1,"x"]}]})");
    EmbeddingService service(server.baseUrl());
    const std::optional<QString> failure = failureOf(service, server.apiKey, QStringLiteral("text"));
    ASSERT_TRUE(failure);
    // The parser's own wording follows the service's prefix, so the caller learns why the answer
    // was refused.
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Embedding generation failed: the embedding holds")));
}

}  // namespace
}  // namespace app::test
