/*
 * Plays the provider side of a chat call. Each request that reaches the fallback of `http` goes to
 * answer(), which checks the key first, then the scripted status, and then builds either one JSON
 * body or a list of stream events. Both forms are derived from the public `reply` at the moment of
 * the request, so a test can change `reply` between calls. The free helpers at the top only frame
 * JSON; the member functions decide which fields and events each protocol gets. Ids, times and
 * token counts are constants, so the same `reply` gives the same bytes each time.
 */
#include "tests/support/fake_llm_server.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace norv::test {
namespace {

// Compact output has no raw line breaks, and those inside strings are escaped. The stream helpers
// rely on that: an event's JSON has to fit on one "data:" line, and a blank line ends the event.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A body that is empty, not JSON, or not a JSON object gives an empty object, so callers can look
// up fields without checking for errors first.
QJsonObject parse(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// The way OpenAI echoes a wrong key: its start and end around a mask.
QString maskedKey(const QString& key) {
    // Seven characters at the start and four at the end stay readable, 11 in all. A key of 12
    // still hides one; anything shorter would be shown whole or with overlapping ends, so it
    // becomes "***".
    return key.size() < 12 ? QStringLiteral("***") : key.left(7) + QStringLiteral("*****") + key.right(4);
}

// Both pointers refer to string literals, so copying an entry into a table needs no ownership.
struct StatusText {
    int status;
    const char* type;
    const char* message;
};

// A status missing from the table gets the texts of the first entry, so the table must not be
// empty. Callers still send the status they were asked for: OpenAI with 503 answers HTTP 503 with
// the 400 wording. The result points into `table`, which therefore has to outlive it; the callers
// pass static tables.
const StatusText* find(const QList<StatusText>& table, int status) {
    for (const StatusText& entry : table)
        if (entry.status == status) return &entry;
    return &table.first();
}

// The server's own framing of an OpenAI-compatible stream piece.
QByteArray openAIChunk(const QJsonObject& delta, const QJsonValue& finishReason) {
    // `finish_reason` is present in each piece, as null until the closing one, so a client has to
    // test its value and not just whether the field exists.
    QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}};
    QJsonObject chunk{{"id", "gen-1"},   {"object", "chat.completion.chunk"}, {"created", 1718000000},
                      {"model", "fake"}, {"choices", QJsonArray{choice}},     {"usage", QJsonValue::Null}};
    return "data: " + compact(chunk) + "\n\n";
}

// The event name stands outside the JSON, and callers repeat it as `type` inside `data`. The two
// must agree, since a client may dispatch on either.
QByteArray anthropicEvent(const QByteArray& name, const QJsonObject& data) {
    return "event: " + name + "\ndata: " + compact(data) + "\n\n";
}

// Unlike the OpenAI framing, an empty finish reason leaves the field out altogether instead of
// sending null. Lines end in CRLF here, so a client that looks only for "\n\n" finds no event
// boundary.
QByteArray geminiEvent(const QJsonArray& parts, const QString& finishReason) {
    QJsonObject candidate{{"content", QJsonObject{{"role", "model"}, {"parts", parts}}}, {"index", 0}};
    if (!finishReason.isEmpty()) candidate.insert("finishReason", finishReason);
    const QJsonObject response{{"candidates", QJsonArray{candidate}}, {"modelVersion", "fake"}};
    return "data: " + compact(response) + "\r\n\r\n";
}

}  // namespace

// No routes are added, so by default any method and path ends up in answer(); a route a test adds
// to `http` takes precedence. The lambda keeps `this`, which holds because the QObject member
// makes the class impossible to copy or move. `http` is declared last and so is destroyed before
// the `reply` and `apiKey` it reads.
FakeLlmServer::FakeLlmServer(Protocol protocol, QString apiKey)
    : protocol(protocol), apiKey(std::move(apiKey)) {
    http.setFallback([this](const FakeHttpServer::Request& request) { return answer(request); });
}

// The version prefix only matters to the client: answer() does not check it.
QUrl FakeLlmServer::baseUrl() const {
    return http.url(protocol == Protocol::Gemini ? QStringLiteral("/v1beta") : QStringLiteral("/v1"));
}

// Built anew from the requests `http` has recorded, refused calls included. A body that does not
// parse still adds an empty object, so positions match those in http.requests().
QList<QJsonObject> FakeLlmServer::requestBodies() const {
    QList<QJsonObject> bodies;
    for (const auto& request : http.requests()) bodies.append(parse(request.body));
    return bodies;
}

// Compares against the current `apiKey`, exactly and case-sensitively. Anthropic also needs the
// version header, so a call with the right key but without that header is refused as if the key
// were wrong. Gemini takes the key from the header or from the `key` query item; one match is
// enough.
bool FakeLlmServer::authorised(const FakeHttpServer::Request& request) const {
    switch (protocol) {
        case Protocol::OpenAI:
            return request.header("authorization") == "Bearer " + apiKey.toUtf8();
        case Protocol::Anthropic:
            return request.header("x-api-key") == apiKey.toUtf8() &&
                   request.header("anthropic-version") == "2023-06-01";
        case Protocol::Gemini:
            return request.header("x-goog-api-key") == apiKey.toUtf8() ||
                   request.query.queryItemValue(QStringLiteral("key")) == apiKey;
    }
    return false;
}

// Reached both for a refused key and for a `reply.status` other than 200. `request` is needed only
// for the OpenAI 401, which quotes the key that was sent.
FakeHttpServer::Response FakeLlmServer::error(int status, const FakeHttpServer::Request& request) const {
    FakeHttpServer::Response response;
    switch (protocol) {
        case Protocol::OpenAI: {
            static const QList<StatusText> table{
                {400, "invalid_request_error", "Invalid request."},
                {401, "invalid_request_error",
                 "Incorrect API key provided: %1. You can find your API key at "
                 "https://platform.openai.com/account/api-keys."},
                {429, "requests", "Rate limit reached for requests."},
                {500, "server_error",
                 "The server had an error while processing your request. Sorry about that!"},
            };
            const StatusText* entry = find(table, status);
            QString message = QString::fromUtf8(entry->message);
            // Only the 401 text has a %1 to fill in; calling arg() on the others would just log a
            // warning.
            if (status == 401) {
                // Skips the 7 characters of "Bearer ". A missing header leaves an empty key, which
                // is then shown as "***".
                const QByteArray sent = request.header("authorization").mid(7);
                message = message.arg(maskedKey(QString::fromUtf8(sent)));
            }
            const QJsonObject error{{"message", message},
                                    {"type", entry->type},
                                    {"param", QJsonValue::Null},
                                    {"code", status == 401   ? QJsonValue("invalid_api_key")
                                             : status == 429 ? QJsonValue("rate_limit_exceeded")
                                                             : QJsonValue::Null}};
            response = FakeHttpServer::Response::json(status, compact({{"error", error}}));
            response.header("x-request-id", "req_fake");
            break;
        }
        case Protocol::Anthropic: {
            static const QList<StatusText> table{
                {400, "invalid_request_error", "Invalid request."},
                {401, "authentication_error", "invalid x-api-key"},
                {403, "permission_error",
                 "Your API key does not have permission to use the specified resource."},
                {404, "not_found_error", "The requested resource could not be found."},
                {429, "rate_limit_error", "Number of request tokens has exceeded your rate limit."},
                {500, "api_error", "Internal server error"},
                {529, "overloaded_error", "Overloaded"},
            };
            const StatusText* entry = find(table, status);
            const QJsonObject body{{"type", "error"},
                                   {"error", QJsonObject{{"type", entry->type}, {"message", entry->message}}},
                                   {"request_id", "req_011ABC"}};
            response = FakeHttpServer::Response::json(status, compact(body));
            // Same id as `request_id` in the body, so a client reports the same value whichever of
            // the two it reads.
            response.header("request-id", "req_011ABC");
            break;
        }
        case Protocol::Gemini: {
            // The 400 entry doubles as the wrong-key answer, since answer() refuses a Gemini key
            // with 400 and not 401.
            static const QList<StatusText> table{
                {400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key."},
                {403, "PERMISSION_DENIED", "Permission denied."},
                {404, "NOT_FOUND", "models/unknown is not found for API version v1beta."},
                {429, "RESOURCE_EXHAUSTED", "Resource has been exhausted (e.g. check quota)."},
                {500, "INTERNAL", "An internal error has occurred."},
                {503, "UNAVAILABLE", "The model is overloaded. Please try again later."},
            };
            const StatusText* entry = find(table, status);
            QJsonObject error{{"code", status}, {"message", entry->message}, {"status", entry->type}};
            // The reason in `details` lets a client recognise a bad key, which the bare 400 status
            // does not reveal. It also goes out when a test sets `reply.status` to 400 with the
            // right key.
            if (status == 400)
                error.insert("details",
                             QJsonArray{QJsonObject{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                                    {"reason", "API_KEY_INVALID"},
                                                    {"domain", "googleapis.com"}}});
            response = FakeHttpServer::Response::json(status, compact({{"error", error}}));
            break;
        }
    }
    return response;
}

// Shared by the one-shot and streamed answers so that both end for the same reason. `complete` is
// the protocol's own word for a normal end; a reason set in `reply` is passed on unchanged,
// without checking that it suits the protocol.
QString FakeLlmServer::finishReason(const char* complete) const {
    return reply.finishReason.isEmpty() ? QString::fromLatin1(complete) : reply.finishReason;
}

// Uses only the texts and the finish reason of `reply`. Settings that shape a stream, such as
// `truncated`, `errorAfterPieces` and `writeSize`, have no effect here.
FakeHttpServer::Response FakeLlmServer::oneShot() const {
    const QString text = reply.pieces.join(QString());
    const QString reasoning = reply.reasoningPieces.join(QString());
    QJsonObject body;
    switch (protocol) {
        case Protocol::OpenAI: {
            QJsonObject message{{"role", "assistant"}, {"content", text}, {"refusal", QJsonValue::Null}};
            if (!reasoning.isEmpty()) message.insert(reply.reasoningField, reasoning);
            body = {{"id", "chatcmpl-1"},
                    {"object", "chat.completion"},
                    {"choices",
                     QJsonArray{QJsonObject{
                         {"index", 0}, {"message", message}, {"finish_reason", finishReason("stop")}}}},
                    {"usage",
                     QJsonObject{{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}};
            break;
        }
        case Protocol::Anthropic: {
            QJsonArray content;
            // Reasoning comes before the text, as in the stream. Without reasoning the text is
            // block 0 here, whereas the stream still sends it as block 1.
            if (!reasoning.isEmpty())
                content.append(
                    QJsonObject{{"type", "thinking"}, {"thinking", reasoning}, {"signature", "sig"}});
            content.append(QJsonObject{{"type", "text"}, {"text", text}});
            body = {{"id", "msg_01"},
                    {"type", "message"},
                    {"role", "assistant"},
                    {"content", content},
                    {"stop_reason", finishReason("end_turn")},
                    {"stop_sequence", QJsonValue::Null}};
            break;
        }
        case Protocol::Gemini: {
            QJsonArray parts;
            // Reasoning and answer share one array, and only the `thought` flag tells them apart.
            if (!reasoning.isEmpty()) parts.append(QJsonObject{{"text", reasoning}, {"thought", true}});
            parts.append(QJsonObject{{"text", text}});
            body = {{"candidates",
                     QJsonArray{QJsonObject{{"content", QJsonObject{{"role", "model"}, {"parts", parts}}},
                                            {"finishReason", finishReason("STOP")},
                                            {"index", 0}}}}};
            break;
        }
    }
    return FakeHttpServer::Response::json(200, compact(body));
}

// Sent in a stream whose HTTP status is already 200, so the client can learn of the failure only
// from this event's content.
QByteArray FakeLlmServer::errorEvent() const {
    switch (protocol) {
        case Protocol::OpenAI:
            return "data: {\"error\":{\"message\":\"Internal failure, please "
                   "retry.\",\"type\":\"server_error\"}}\n\n";
        case Protocol::Anthropic:
            return anthropicEvent(
                "error", {{"type", "error"},
                          {"error", QJsonObject{{"type", "overloaded_error"}, {"message", "Overloaded"}}}});
        case Protocol::Gemini:
            return "data: {\"error\":{\"code\":500,\"message\":\"An internal error has "
                   "occurred.\",\"status\":\"INTERNAL\"}}"
                   "\r\n\r\n";
    }
    return {};
}

// Builds the events in order: opening, reasoning, answer, closing. A failure replaces whatever
// would have followed with the error event, and truncation just leaves out the closing.
QList<QByteArray> FakeLlmServer::streamEvents() const {
    QList<QByteArray> events;
    const bool failing = reply.errorAfterPieces >= 0;
    // Returns false when the failure point is reached. `sent` runs on across both calls, so
    // reasoning pieces count too: with two reasoning pieces, two answer pieces and
    // `errorAfterPieces` 3, the stream carries both reasoning pieces and the first answer piece,
    // then the error. With 0 it fails before the first piece.
    auto pieceEvents = [&](const QStringList& pieces, bool reasoning, int& sent) {
        for (const QString& piece : pieces) {
            if (failing && sent == reply.errorAfterPieces) return false;
            ++sent;
            switch (protocol) {
                case Protocol::OpenAI:
                    events.append(openAIChunk({{reasoning ? reply.reasoningField : "content", piece}},
                                              QJsonValue::Null));
                    break;
                case Protocol::Anthropic:
                    events.append(anthropicEvent(
                        "content_block_delta",
                        {{"type", "content_block_delta"},
                         {"index", reasoning ? 0 : 1},
                         {"delta", reasoning ? QJsonObject{{"type", "thinking_delta"}, {"thinking", piece}}
                                             : QJsonObject{{"type", "text_delta"}, {"text", piece}}}}));
                    break;
                case Protocol::Gemini: {
                    QJsonObject part{{"text", piece}};
                    if (reasoning) part.insert("thought", true);
                    events.append(geminiEvent(QJsonArray{part}, QString()));
                    break;
                }
            }
        }
        return true;
    };
    int sent = 0;
    switch (protocol) {
        case Protocol::OpenAI:
            // A line starting with a colon is a comment in server-sent events, which a client must
            // skip instead of parsing as JSON.
            events.append(": OPENROUTER PROCESSING\n\n");
            // Carries the role and an empty text; like the other opening events it is not counted
            // as a piece.
            events.append(openAIChunk({{"role", "assistant"}, {"content", ""}}, QJsonValue::Null));
            break;
        case Protocol::Anthropic:
            events.append(
                anthropicEvent("message_start", {{"type", "message_start"},
                                                 {"message", QJsonObject{{"id", "msg_01"},
                                                                         {"type", "message"},
                                                                         {"role", "assistant"},
                                                                         {"content", QJsonArray()}}}}));
            // The thinking block is opened even when there is no reasoning, which keeps the answer
            // at index 1 as pieceEvents assumes.
            events.append(
                anthropicEvent("content_block_start",
                               {{"type", "content_block_start"},
                                {"index", 0},
                                {"content_block", QJsonObject{{"type", "thinking"}, {"thinking", ""}}}}));
            break;
        case Protocol::Gemini:
            break;
    }
    bool whole = pieceEvents(reply.reasoningPieces, true, sent);
    // Block 0 has to be closed before block 1 opens. If the failure came during the reasoning this
    // is skipped, and the error arrives with block 0 still open.
    if (whole && protocol == Protocol::Anthropic) {
        events.append(anthropicEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
        events.append(anthropicEvent("content_block_start",
                                     {{"type", "content_block_start"},
                                      {"index", 1},
                                      {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}}));
        events.append(anthropicEvent("ping", {{"type", "ping"}}));
    }
    // The short circuit keeps answer pieces from following a failure in the reasoning.
    whole = whole && pieceEvents(reply.pieces, false, sent);
    if (!whole) {
        events.append(errorEvent());
        return events;
    }
    // Tested after the failure, so an error event still goes out when both are set. For Anthropic,
    // block 1 stays open.
    if (reply.truncated) return events;
    switch (protocol) {
        case Protocol::OpenAI:
            events.append(openAIChunk({}, finishReason("stop")));
            // The usage chunk has an empty `choices`, so a client that reads the first choice
            // unconditionally breaks here. The [DONE] line after it is not JSON.
            events.append("data: " +
                          compact({{"id", "gen-1"},
                                   {"object", "chat.completion.chunk"},
                                   {"choices", QJsonArray()},
                                   {"usage", QJsonObject{{"prompt_tokens", 10}, {"completion_tokens", 5}}}}) +
                          "\n\n");
            events.append("data: [DONE]\n\n");
            break;
        case Protocol::Anthropic:
            // The stop reason travels in message_delta, after the last block is closed;
            // message_stop alone marks the end.
            events.append(
                anthropicEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 1}}));
            events.append(anthropicEvent("message_delta",
                                         {{"type", "message_delta"},
                                          {"delta", QJsonObject{{"stop_reason", finishReason("end_turn")},
                                                                {"stop_sequence", QJsonValue::Null}}},
                                          {"usage", QJsonObject{{"output_tokens", 4}}}}));
            events.append(anthropicEvent("message_stop", {{"type", "message_stop"}}));
            break;
        case Protocol::Gemini:
            // There is no separate end marker in this format: the finish reason on this last,
            // empty part is the only sign that the answer is complete.
            events.append(geminiEvent(QJsonArray{QJsonObject{{"text", ""}}}, finishReason("STOP")));
            break;
    }
    return events;
}

// Independent of `writeSize`, which moves the cuts but not the bytes, and of `reply.status`: the
// stream is built even when a call would get an error.
QByteArray FakeLlmServer::streamBytes() const {
    return streamEvents().join();
}

FakeHttpServer::Response FakeLlmServer::answer(const FakeHttpServer::Request& request) {
    FakeHttpServer::Response response;
    // Gemini chooses streaming by the method at the end of the path, the others by `stream` in the
    // body; a missing or non-boolean value means one-shot.
    const bool stream = protocol == Protocol::Gemini
                            ? request.path.endsWith(QStringLiteral(":streamGenerateContent"))
                            : parse(request.body).value("stream").toBool();
    // The key is checked before the scripted status, so a wrong key gets its own error even when
    // `reply.status` is, say, 500. Both errors come as plain JSON, also for calls that asked for a
    // stream.
    if (!authorised(request))
        response = error(protocol == Protocol::Gemini ? 400 : 401, request);
    else if (reply.status != 200)
        response = error(reply.status, request);
    else if (!stream)
        response = oneShot();
    else {
        response.status = 200;
        response.header("Content-Type", "text/event-stream");
        response.header("Cache-Control", "no-cache");
        const QList<QByteArray> events = streamEvents();
        // The cuts run over the joined stream, not over each event, so one write can hold the end
        // of one event and the start of the next. With 10 bytes and a size of 4 the writes are 4,
        // 4 and 2 bytes; mid() shortens the last one.
        if (reply.writeSize > 0) {
            const QByteArray all = events.join();
            for (qsizetype at = 0; at < all.size(); at += reply.writeSize)
                response.chunks.append(all.mid(at, reply.writeSize));
        } else {
            response.chunks = events;
        }
        // The pause applies per write, so a small `writeSize` stretches the whole stream: three
        // writes at 50 ms take about 100 ms.
        response.chunkDelayMs = reply.pauseMs;
    }
    // Set after the branches, so delay and hold apply to error answers as well. A held answer goes
    // out when the test calls http.releaseHeld().
    response.delayMs = reply.headDelayMs;
    response.hold = reply.holdHead;
    return response;
}

}  // namespace norv::test
