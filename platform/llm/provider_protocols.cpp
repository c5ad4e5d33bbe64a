/*
 * Builds the requests for three chat interfaces and reads their answers back into text, reasoning
 * and a finish reason. Each provider namespace supplies the same six functions, and the tables
 * near the end bundle them, so a caller works through a ProviderWire without naming a provider. On
 * the way out, the message list becomes JSON turns and then a compact body; on the way back, the
 * body or event is parsed, checked for an embedded error, and only then read field by field. The
 * readers keep nothing between events, so the caller has to join the chunks and remember the
 * finish reason. The last two functions prepare error text, by extracting a provider's message and
 * masking the key.
 */
#include "platform/llm/provider_protocols.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <optional>
#include <utility>

#include "platform/llm/chat_models.h"
#include "platform/llm/openai_piece.h"
#include "platform/net/url_join.h"

namespace norv::llm {
namespace {

using Kind = ChatModelError::Kind;

// Throws Protocol both for broken JSON and for valid JSON of another shape: `[1]` parses without
// error but ends as "not a JSON object". The three values go through a single arg() call, so a
// "%1" inside the provider name or parser message is not substituted again.
QJsonObject parseObject(QByteArrayView data, const QString& provider, const char* what) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ChatModelError(Kind::Protocol, QStringLiteral("%1: could not read %2: %3")
                                                 .arg(provider, QString::fromLatin1(what),
                                                      error.error != QJsonParseError::NoError
                                                          ? error.errorString()
                                                          : QStringLiteral("not a JSON object")));
    return document.object();
}

// An error object inside an answer or a stream (the status was 200 already).
[[noreturn]] void throwEmbeddedError(const QJsonValue& error, const QString& provider) {
    const QJsonObject object = error.toObject();
    // Falls back from the message to the error's type and then to a fixed text, so the exception
    // never carries an empty reason.
    QString message = object.value(u"message").toString();
    if (message.isEmpty()) message = object.value(u"type").toString();
    if (message.isEmpty()) message = QStringLiteral("unknown error");
    // The message is passed twice: once with the provider's name in front, and once bare as the
    // last argument.
    throw ChatModelError(Kind::Provider, QStringLiteral("%1 error: %2").arg(provider, message), 0, message);
}

// Reads leniently: an absent key, a null or a number gives an empty string instead of a failure. A
// delta with "content": null therefore just adds no text.
QString text(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

// System messages of a provider that takes them apart from the conversation, joined in their order.
QString systemText(const ChatMessages& messages) {
    QStringList parts;
    for (const ChatMessage& message : messages)
        if (message.role == ChatRole::System) parts.append(message.content);
    // Two system messages "A" and "B" become "A\n\nB". With none the result is empty, which the
    // request builders take as the sign to leave the system field out.
    return parts.join(QStringLiteral("\n\n"));
}

// QJsonObject keeps its keys sorted, so the order of fields in the body does not follow the order
// in which the builders insert them.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The conversation as a list of turns made by `turn` from a role name and the text; system messages are
// left out unless `systemRole` names them.
QJsonArray turns(const ChatMessages& messages, const QString& humanRole, const QString& aiRole,
                 const QString& systemRole, QJsonObject (*turn)(const QString& role, const QString& text)) {
    QJsonArray list;
    for (const ChatMessage& message : messages) {
        if (message.role == ChatRole::System && systemRole.isEmpty()) continue;
        // Any role other than System and AI falls through to the human name, so a role added to
        // ChatRole would be sent as a human turn until it gets a case here.
        const QString& role = message.role == ChatRole::System ? systemRole
                              : message.role == ChatRole::AI   ? aiRole
                                                               : humanRole;
        // Turns keep the conversation's order one for one; neighbours with the same role are not
        // merged.
        list.append(turn(role, message.content));
    }
    return list;
}

QJsonObject textTurn(const QString& role, const QString& text) {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), text}};
}

// Wraps the text one level deeper than textTurn: "Hi" from the user becomes
// {"role":"user","parts":[{"text":"Hi"}]}. Both share a signature so that turns() can take either.
QJsonObject partsTurn(const QString& role, const QString& text) {
    return {{QStringLiteral("role"), role},
            {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
}

// OpenAI-compatible chat completions.
namespace openai {

// The address is the same with and without streaming; the body's "stream" field makes the
// difference. The unused flag keeps the signature that ProviderWire needs.
QUrl endpoint(const ChatModelConfig& config, bool) {
    return joinedUrl(config.baseUrl, QStringLiteral("/chat/completions"));
}

HttpHeaders headers(const ChatModelConfig& config) {
    return {{"Authorization", "Bearer " + config.apiKey.toUtf8()}, {"Content-Type", "application/json"}};
}

QByteArray requestBody(const ChatModelConfig& config, const ChatMessages& messages, bool stream) {
    // Naming a system role keeps system messages inside the list, at their own place in the
    // conversation.
    const QJsonArray list = turns(messages, QStringLiteral("user"), QStringLiteral("assistant"),
                                  QStringLiteral("system"), &textTurn);
    QJsonObject body{{QStringLiteral("model"), config.model},
                     {QStringLiteral("messages"), list},
                     {QStringLiteral("temperature"), config.temperature}};
    if (stream) body.insert(QStringLiteral("stream"), true);
    return compact(body);
}

// Reasoning text as the compatible providers send it: "reasoning_content" (xAI, DeepSeek) or
// "reasoning" (OpenRouter).
QString openAIReasoning(const QJsonObject& message) {
    // "reasoning_content" wins when both fields hold text; an empty or non-text value falls
    // through to "reasoning". readEvent applies the same preference to streamed pieces.
    const QString content = text(message.value(u"reasoning_content"));
    return content.isEmpty() ? text(message.value(u"reasoning")) : content;
}

bool cutByLength(const QString& finishReason) {
    return finishReason == u"length";
}

ChatResult readAnswer(const QByteArray& body, const QString& provider) {
    const QJsonObject answer = parseObject(body, provider, "the answer");
    // Checked before the choices, because an error body without choices would otherwise be
    // reported as a Protocol failure and lose the provider's message.
    if (answer.contains(u"error")) throwEmbeddedError(answer.value(u"error"), provider);
    const QJsonArray choices = answer.value(u"choices").toArray();
    // The emptiness test has to come first, since first() must not be called on an empty array.
    if (choices.isEmpty() || !choices.first().isObject())
        throw ChatModelError(Kind::Protocol, QStringLiteral("%1: the answer has no choices").arg(provider));
    const QJsonObject choice = choices.first().toObject();
    const QJsonObject message = choice.value(u"message").toObject();
    // Only the first choice is used. If its message is missing, the texts come out empty and
    // nothing is thrown.
    return {text(message.value(u"content")), openAIReasoning(message), text(choice.value(u"finish_reason"))};
}

StreamStep readEvent(const SseEvent& event, const QString& provider) {
    StreamStep step;
    // The end marker is not JSON, so it must be caught before parsing, which would throw on it.
    if (event.data.startsWith(u"[DONE]")) {
        step.done = true;
        return step;
    }
    if (event.data.isEmpty()) return step;
    // Fast path for ordinary pieces. No result does not mean a bad piece, only that the full
    // parser has to decide; the error check sits in that branch because the scan gives no fields
    // for a piece carrying an "error".
    std::optional<OpenAIPieceFields> fields = scanOpenAIPiece(event.data);
    if (!fields) {
        const QJsonObject chunk = parseObject(event.data.toUtf8(), provider, "a streamed piece");
        if (chunk.contains(u"error")) throwEmbeddedError(chunk.value(u"error"), provider);
        fields = openAIPieceFields(chunk);
    }
    step.chunk.text = std::move(fields->content);
    // Both branches are lvalues of the same type, so the conditional names one of the two strings
    // and the move takes that string without a copy.
    step.chunk.reasoning =
        std::move(fields->reasoningContent.isEmpty() ? fields->reasoning : fields->reasoningContent);
    step.finishReason = std::move(fields->finishReason);
    // Throwing here drops the step, so text that arrived in the same piece is not delivered.
    if (step.finishReason == u"error")  // OpenRouter: the generation failed part-way
        throw ChatModelError(
            Kind::Provider,
            QStringLiteral("%1 error: the answer broke off (finish reason \"error\")").arg(provider));
    return step;
}

}  // namespace openai

// Anthropic messages.
namespace anthropic {

constexpr char kVersion[] = "2023-06-01";

QUrl endpoint(const ChatModelConfig& config, bool) {
    return joinedUrl(config.baseUrl, QStringLiteral("/messages"));
}

HttpHeaders headers(const ChatModelConfig& config) {
    return {{"x-api-key", config.apiKey.toUtf8()},
            {"anthropic-version", kVersion},
            {"content-type", "application/json"}};
}

QByteArray requestBody(const ChatModelConfig& config, const ChatMessages& messages, bool stream) {
    // The empty system role makes turns() skip system messages; they travel in the top-level
    // "system" field set below.
    const QJsonArray list =
        turns(messages, QStringLiteral("user"), QStringLiteral("assistant"), QString(), &textTurn);
    QJsonObject body{{QStringLiteral("model"), config.model},
                     {QStringLiteral("max_tokens"), config.maxTokens},
                     {QStringLiteral("messages"), list},
                     {QStringLiteral("temperature"), config.temperature}};
    const QString system = systemText(messages);
    if (!system.isEmpty()) body.insert(QStringLiteral("system"), system);
    if (stream) body.insert(QStringLiteral("stream"), true);
    return compact(body);
}

// The answer's own cap, or the model's context window filled up.
bool cutByLength(const QString& finishReason) {
    return finishReason == u"max_tokens" || finishReason == u"model_context_window_exceeded";
}

ChatResult readAnswer(const QByteArray& body, const QString& provider) {
    const QJsonObject answer = parseObject(body, provider, "the answer");
    // Accepts either sign of an error, the top-level type or an "error" key. When only the type is
    // present, the error value is undefined and the message becomes "unknown error".
    if (answer.value(u"type").toString() == QLatin1String("error") || answer.contains(u"error"))
        throwEmbeddedError(answer.value(u"error"), provider);
    ChatResult result;
    // Blocks are appended in order by type: thinking "a", text "b", text "c" give the text "bc"
    // and the reasoning "a". Blocks of other types are passed over.
    for (const QJsonValue& value : answer.value(u"content").toArray()) {
        const QJsonObject block = value.toObject();
        const QString type = block.value(u"type").toString();
        if (type == u"text") result.text += text(block.value(u"text"));
        if (type == u"thinking") result.reasoning += text(block.value(u"thinking"));
    }
    result.finishReason = text(answer.value(u"stop_reason"));
    return result;
}

StreamStep readEvent(const SseEvent& event, const QString& provider) {
    StreamStep step;
    if (event.data.isEmpty()) return step;
    const QJsonObject data = parseObject(event.data.toUtf8(), provider, "a streamed piece");
    // The type inside the data takes precedence; the event's own name counts only when the data
    // has no "type" key.
    const QString type = data.contains(u"type") ? data.value(u"type").toString() : event.event;
    if (type == u"error") throwEmbeddedError(data.value(u"error"), provider);
    // An opening block may already hold text, so it is read like a delta; otherwise those first
    // characters would be lost.
    if (type == u"content_block_start") {
        const QJsonObject block = data.value(u"content_block").toObject();
        if (block.value(u"type").toString() == QLatin1String("text"))
            step.chunk.text = text(block.value(u"text"));
        if (block.value(u"type").toString() == QLatin1String("thinking"))
            step.chunk.reasoning = text(block.value(u"thinking"));
    } else if (type == u"content_block_delta") {
        // A delta of another type matches neither test and leaves the chunk empty.
        const QJsonObject delta = data.value(u"delta").toObject();
        if (delta.value(u"type").toString() == QLatin1String("text_delta"))
            step.chunk.text = text(delta.value(u"text"));
        if (delta.value(u"type").toString() == QLatin1String("thinking_delta"))
            step.chunk.reasoning = text(delta.value(u"thinking"));
    } else if (type == u"message_delta") {
        // The finish reason and the end marker sit in separate branches, so they never arrive in
        // the same step. The caller must keep the reason until `done` comes.
        step.finishReason = text(data.value(u"delta").toObject().value(u"stop_reason"));
    } else if (type == u"message_stop") {
        step.done = true;
    }
    return step;  // ping and event types added later carry nothing for us
}

}  // namespace anthropic

// Gemini.
namespace gemini {

// Streaming is chosen by the method name in the path, not by a body field, which is why
// requestBody ignores its flag. For model "m" the path ends in /models/m:streamGenerateContent,
// and the query asks for server-sent events.
QUrl endpoint(const ChatModelConfig& config, bool stream) {
    QUrl url = joinedUrl(config.baseUrl, QStringLiteral("/models/") + config.model +
                                             (stream ? QStringLiteral(":streamGenerateContent")
                                                     : QStringLiteral(":generateContent")));
    if (stream) url.setQuery(QStringLiteral("alt=sse"));
    return url;
}

// The key goes in a header, not in the query, so that it never shows in an address.
HttpHeaders headers(const ChatModelConfig& config) {
    return {{"x-goog-api-key", config.apiKey.toUtf8()}, {"Content-Type", "application/json"}};
}

QByteArray requestBody(const ChatModelConfig& config, const ChatMessages& messages, bool) {
    // AI turns are named "model" here, not "assistant", and system text is again left out of the
    // list to go into "systemInstruction".
    const QJsonArray contents =
        turns(messages, QStringLiteral("user"), QStringLiteral("model"), QString(), &partsTurn);
    QJsonObject body{{QStringLiteral("contents"), contents},
                     {QStringLiteral("generationConfig"),
                      QJsonObject{{QStringLiteral("temperature"), config.temperature}}}};
    const QString system = systemText(messages);
    if (!system.isEmpty())
        body.insert(QStringLiteral("systemInstruction"),
                    QJsonObject{{QStringLiteral("parts"),
                                 QJsonArray{QJsonObject{{QStringLiteral("text"), system}}}}});
    return compact(body);
}

// One GenerateContentResponse: its text, thoughts and finish reason.
StreamStep readGeminiResponse(const QJsonObject& response, const QString& provider) {
    if (response.contains(u"error")) throwEmbeddedError(response.value(u"error"), provider);
    StreamStep step;
    const QJsonArray candidates = response.value(u"candidates").toArray();
    // Without candidates there are two cases: a block reason means that the prompt was refused and
    // is thrown as a Provider error, while anything else gives an empty step.
    if (candidates.isEmpty()) {
        const QString blocked = text(response.value(u"promptFeedback").toObject().value(u"blockReason"));
        if (!blocked.isEmpty()) {
            const QString message = QStringLiteral("the prompt was blocked (%1)").arg(blocked);
            throw ChatModelError(Kind::Provider, QStringLiteral("%1 error: %2").arg(provider, message), 0,
                                 message);
        }
        return step;
    }
    const QJsonObject candidate = candidates.first().toObject();
    // A missing "thought" flag reads as false, so ordinary parts go to the text and only flagged
    // ones to the reasoning. Appending matters because one response can hold several parts of each
    // sort.
    for (const QJsonValue& value : candidate.value(u"content").toObject().value(u"parts").toArray()) {
        const QJsonObject part = value.toObject();
        (part.value(u"thought").toBool() ? step.chunk.reasoning : step.chunk.text) +=
            text(part.value(u"text"));
    }
    step.finishReason = text(candidate.value(u"finishReason"));
    // `done` stays false on every path through this reader, so a caller cannot wait for it to
    // learn that the stream has ended.
    return step;
}

bool cutByLength(const QString& finishReason) {
    return finishReason == u"MAX_TOKENS";
}

ChatResult readAnswer(const QByteArray& body, const QString& provider) {
    // A whole answer has the same shape as one streamed piece, so both go through one reader and
    // share its error handling.
    const StreamStep step = readGeminiResponse(parseObject(body, provider, "the answer"), provider);
    return {step.chunk.text, step.chunk.reasoning, step.finishReason};
}

StreamStep readEvent(const SseEvent& event, const QString& provider) {
    if (event.data.isEmpty()) return {};
    return readGeminiResponse(parseObject(event.data.toUtf8(), provider, "a streamed piece"), provider);
}

}  // namespace gemini
}  // namespace

// The table is built on the first call and lives until the program ends, so the reference can be
// kept. The initialisers must follow the field order of ProviderWire. All six signatures differ,
// so a swapped pair does not compile, but a function taken from another provider's namespace
// would.
const ProviderWire& openAIWire() {
    static const ProviderWire wire{&openai::endpoint,   &openai::headers,   &openai::requestBody,
                                   &openai::readAnswer, &openai::readEvent, &openai::cutByLength};
    return wire;
}

const ProviderWire& anthropicWire() {
    static const ProviderWire wire{&anthropic::endpoint,   &anthropic::headers,   &anthropic::requestBody,
                                   &anthropic::readAnswer, &anthropic::readEvent, &anthropic::cutByLength};
    return wire;
}

const ProviderWire& geminiWire() {
    static const ProviderWire wire{&gemini::endpoint,   &gemini::headers,   &gemini::requestBody,
                                   &gemini::readAnswer, &gemini::readEvent, &gemini::cutByLength};
    return wire;
}

QString providerErrorMessage(const QByteArray& body) {
    constexpr qsizetype kLongest = 500;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    QString message;
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue inner = document.object().value(u"error");
        // Handles both {"error": {"message": "x"}} and {"error": "x"}; each gives "x".
        message = inner.isObject() ? text(inner.toObject().value(u"message")) : text(inner);
    }
    // Reached for a body that is not a JSON object and for one without a usable message.
    // simplified() folds line breaks and runs of spaces, so a multi-line page becomes one line.
    if (message.isEmpty()) message = QString::fromUtf8(body).simplified();
    // The cut keeps 500 UTF-16 units and adds an ellipsis, so the result has at most 501.
    if (message.size() > kLongest) message = message.left(kLongest) + QChar(0x2026);
    return message;
}

QString redactKey(QString text, const QString& key) {
    static const QString kMask = QStringLiteral("***");
    // An empty search string matches at every position, so the replacement below would scatter
    // masks through the whole text.
    if (key.isEmpty()) return text;
    // Whole copies of the key go first; the token pass afterwards deals with the partly masked
    // ones.
    text.replace(key, kMask);
    // A provider may echo the key masked ("sk-abc***", "sk-...wxyz"): any token that holds a run of four or
    // more characters of the key's start or end next to a mask goes as a whole.
    static const QRegularExpression token(QStringLiteral("[^\\s\"',;:()]+"));
    QString out;
    // End of the part of `text` already handled. The matches are offsets into `text`, so it must
    // stay unchanged during the loop, and the result is built in `out`.
    qsizetype last = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString word = match.captured();
        bool masked = word.contains(u'*') || word.contains(QStringLiteral("..."));
        bool shares = false;
        // With the key "sk-abcdef12" and the word "sk-abc***", n starts at 9, the shorter length,
        // and falls to 6, where "sk-abc" is found. The limit of four keeps a chance match of two
        // or three characters from counting.
        for (qsizetype n = qMin<qsizetype>(key.size(), word.size()); n >= 4 && !shares; --n)
            shares = word.contains(key.left(n)) || word.contains(key.right(n));
        // Both signs are needed: a word that merely ends in "..." stays, and so does an unmasked
        // word that shares a few characters with the key.
        if (masked && shares) {
            out += QStringView(text).sliced(last, match.capturedStart() - last);
            out += kMask;
            last = match.capturedEnd();
        }
    }
    // Adds what follows the last masked token, which is the whole text when no token was masked.
    out += QStringView(text).sliced(last);
    return out;
}

}  // namespace norv::llm
