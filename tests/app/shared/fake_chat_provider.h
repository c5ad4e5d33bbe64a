/*
 * Plays a chat-completions provider on a local HTTP server: one fallback handler looks at the body
 * of each request and answers with server-sent events or with a single JSON completion. The
 * handler reads the public fields while it builds an answer, so a test sets them before the
 * request goes out. A non-streamed answer can be marked as held, which lets a test decide when it
 * lands.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "tests/support/fake_http_server.h"

namespace app::test {

// An OpenAI-compatible provider at /openai/v1 and /openrouter/v1: keyword and ranking answers as set, the
// answer streamed in the pieces set.
class FakeProvider {
public:
    FakeProvider() {
        server.setFallback(
            [this](const norv::test::FakeHttpServer::Request& request) { return answer(request); });
    }
    QByteArray envText() const {
        const QByteArray base = server.url(QString()).toString().toUtf8();
        return "OPENAI_BASE_URL=" + base + "/openai/v1\nOPENROUTER_BASE_URL=" + base + "/openrouter/v1\n";
    }
    static bool isKeywordRequest(const norv::test::FakeHttpServer::Request& request) {
        // Searches the raw bytes of the body, so the phrase counts wherever in the JSON it stands.
        return request.body.contains("keyword extractor");
    }
    static bool isStream(const norv::test::FakeHttpServer::Request& request) {
        // A body that is not JSON, or one without a boolean `stream`, counts as not streamed.
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("stream")).toBool();
    }
    // The messages of a request as role/content pairs.
    static QJsonArray messagesOf(const norv::test::FakeHttpServer::Request& request) {
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    }

    norv::test::FakeHttpServer server;
    QString keywords = QStringLiteral(R"({"keywords": ["Qt"]})");
    QString ranking;
    QStringList pieces = {QStringLiteral("Hel"), QStringLiteral("lo")};
    // Keyword requests under this path wait for releaseHeld().
    QString holdKeywordsOn;
    // Other requests that are not streamed (rankings, rewrites) wait for releaseHeld().
    bool holdOtherAnswers = false;

private:
    norv::test::FakeHttpServer::Response answer(const norv::test::FakeHttpServer::Request& request) {
        // Streaming is decided first: a streamed request gets `pieces` even if it holds the
        // keyword phrase, and is not held.
        if (isStream(request)) {
            norv::test::FakeHttpServer::Response response;
            response.header("Content-Type", "text/event-stream");
            for (const QString& piece : pieces) {
                const QJsonObject chunk{
                    {"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}};
                // The blank line ends one event. The default pieces give an event with "Hel", one
                // with "lo" and then the [DONE] mark.
                response.chunks.append("data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) +
                                       "\n\n");
            }
            response.chunks.append("data: [DONE]\n\n");
            return response;
        }
        const QString content = isKeywordRequest(request) ? keywords : ranking;
        const QJsonObject body{
            {"choices",
             QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                    {"finish_reason", "stop"}}}}};
        norv::test::FakeHttpServer::Response response =
            norv::test::FakeHttpServer::Response::json(200, QJsonDocument(body).toJson());
        // Every path starts with an empty string, so without the isEmpty() test an unset
        // `holdKeywordsOn` would hold all keyword answers.
        response.hold = isKeywordRequest(request)
                            ? !holdKeywordsOn.isEmpty() && request.path.startsWith(holdKeywordsOn)
                            : holdOtherAnswers;
        return response;
    }
};

}  // namespace app::test
