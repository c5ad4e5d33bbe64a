#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// A language-model provider on 127.0.0.1 speaking one of the three wire formats: OpenAI-compatible chat
// completions, Anthropic messages or Gemini generateContent. A call with the right key gets `reply`: at once
// as one JSON answer, or streamed as server-sent events in the provider's own framing (comments, keep-alive
// pings, CRLF line ends where the provider uses them), one event per piece, with pauses, and cut into writes
// of `writeSize` bytes so that events and UTF-8 characters break between reads. A wrong key, or a reply with
// an error status, is answered with the provider's own error body; a mid-stream failure with its error event.
class FakeLlmServer {
public:
    enum class Protocol { OpenAI, Anthropic, Gemini };

    struct Reply {
        // The answer, one stream event per piece (a one-shot answer joins them).
        QStringList pieces{QStringLiteral("Hello"), QStringLiteral(", world.")};
        // Reasoning text sent before the answer, one event per piece.
        QStringList reasoningPieces;
        // OpenAI-compatible: the delta field that carries reasoning ("reasoning_content" for xAI,
        // "reasoning" for OpenRouter).
        QString reasoningField = QStringLiteral("reasoning_content");
        // Real time between two writes.
        int pauseMs = 0;
        // > 0: the stream's bytes are cut into writes of this many bytes; 0: one write per event.
        int writeSize = 0;
        // Not 200: the provider's error body for this status, before any event.
        int status = 200;
        // The stream fails after this many pieces with the provider's error event (-1: never).
        int errorAfterPieces = -1;
        // The stream ends (cleanly, at the HTTP level) without the provider's end marker or finish reason.
        bool truncated = false;
        // Why the answer ended, in the provider's words; empty: it is complete ("stop", "end_turn", "STOP").
        QString finishReason;
        // The head comes after this many milliseconds of real time.
        int headDelayMs = 0;
        // The head never comes (until the server goes).
        bool holdHead = false;
    };

    explicit FakeLlmServer(Protocol protocol, QString apiKey = QStringLiteral("sk-test-0123456789abcdef"));

    // What goes in ChatModelConfig::baseUrl: "/v1" (OpenAI, Anthropic) or "/v1beta" (Gemini) on this server.
    QUrl baseUrl() const;

    // The request bodies of the calls answered, in order.
    QList<QJsonObject> requestBodies() const;

    // The stream of `reply` in the provider's framing, as one byte array (what the writes add up to).
    QByteArray streamBytes() const;

    Protocol protocol;
    QString apiKey;
    Reply reply;
    FakeHttpServer http;

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request& request);
    bool authorised(const FakeHttpServer::Request& request) const;
    FakeHttpServer::Response error(int status, const FakeHttpServer::Request& request) const;
    FakeHttpServer::Response oneShot() const;
    QList<QByteArray> streamEvents() const;
    QByteArray errorEvent() const;
    QString finishReason(const char* complete) const;
};

}  // namespace norv::test
