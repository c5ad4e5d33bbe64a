/*
 * Runs one-shot and streamed chat calls over HTTP, leaving each provider's address, headers, body
 * and answer format to its ProviderWire. HttpChatModel gathers what a call needs into a Call
 * through makeCall and hands it to invokeCall or streamCall, coroutines that use that copy and the
 * wire but not the model. HTTP failures become ChatModelError on the way out, with the API key
 * redacted from quoted texts. The wire is held by reference throughout, so it must outlive both
 * the model and its running calls.
 */
#include "platform/llm/chat_models.h"

#include <optional>

#include "platform/llm/provider_protocols.h"
#include "platform/net/http_client.h"

namespace norv::llm {
namespace {

using Kind = ChatModelError::Kind;

// Everything one call needs, copied out of the model so that the model may go while the call runs.
struct Call {
    // Shared with the model rather than copied: a running call keeps the client alive after the
    // model is gone.
    std::shared_ptr<HttpClient> http;
    ChatModelConfig config;
    QString provider;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    Cancellation cancellation;
};

// The longest one-shot answer held, and what of an error answer's body is read: enough for any provider's
// message, shown cut in any case.
constexpr qsizetype kLongestAnswer = 16 * 1024 * 1024;
constexpr qsizetype kErrorBodyShown = HttpLimits::kErrorBodyLimit;

// The first flag that is set decides the kind, and an error with none of them counts as Network.
// The branches that quote the client's own text redact the key from it.
ChatModelError fromHttpError(const HttpError& error, const Call& call) {
    if (error.tooLarge)
        return ChatModelError(Kind::Protocol,
                              redactKey(QStringLiteral("%1: the answer is too large: %2")
                                            .arg(call.provider, QString::fromUtf8(error.what())),
                                        call.config.apiKey));
    if (error.cancelled)
        return ChatModelError(Kind::Cancelled,
                              QStringLiteral("%1: the call was cancelled").arg(call.provider));
    if (error.timedOut)
        return ChatModelError(Kind::Timeout, QStringLiteral("%1: no answer in time").arg(call.provider));
    return ChatModelError(
        Kind::Network,
        redactKey(
            QStringLiteral("%1: connection failed: %2").arg(call.provider, QString::fromUtf8(error.what())),
            call.config.apiKey));
}

// The error has no setters, so a redacted one is built anew with the same kind and status.
ChatModelError keyless(const ChatModelError& error, const QString& key) {
    return ChatModelError(error.kind(), redactKey(error.message(), key), error.status(),
                          redactKey(error.providerMessage(), key));
}

// The redacted text serves both what() and providerMessage(). It is filled in last, so that a "%1"
// inside the provider's words is not taken for a placeholder.
ChatModelError providerError(int status, const QByteArray& body, const Call& call) {
    const QString message = redactKey(providerErrorMessage(body), call.config.apiKey);
    return ChatModelError(Kind::Provider,
                          QStringLiteral("%1 error %2: %3").arg(call.provider).arg(status).arg(message),
                          status, message);
}

// An answer that stopped at its length limit is not the answer: no caller may take it for the whole.
void throwIfCut(const QString& finishReason, const ProviderWire& wire, const Call& call) {
    if (!wire.cutByLength(finishReason)) return;
    throw ChatModelError(
        Kind::Cut, QStringLiteral("%1: the answer was cut off at its length limit (finish reason \"%2\")")
                       .arg(call.provider, finishReason));
}

// Opens the answer and reads the head of an error status's body into a Provider error. The stream's own
// limits apply, its idle one counting only data (events()): keep-alive comments alone end it after
// streamIdleTimeout.
QCoro::Task<std::unique_ptr<HttpStream>> open(const Call& call) {
    // `call` is only a reference here: the caller must keep it alive until this task ends, as
    // streamCall does by awaiting it with the Call in its own frame.
    HttpStreamOptions options;
    options.headTimeout = call.config.streamIdleTimeout;
    options.idleTimeout = call.config.streamIdleTimeout;
    options.cancellation = call.cancellation;
    std::unique_ptr<HttpStream> stream;
    try {
        auto opening =
            call.http->openStream(QByteArrayLiteral("POST"), call.url, call.body, call.headers, options);
        stream = co_await opening;
        if (stream->ok()) co_return stream;
        auto reading = stream->readHead(kErrorBodyShown);
        const HttpStream::Head body = co_await reading;
        // This is a ChatModelError, so the HttpError handler below lets it pass unchanged.
        throw providerError(stream->status(), body.bytes, call);
    } catch (const HttpError& error) {
        throw fromHttpError(error, call);
    }
}

// The answer comes whole once it is written, so the call waits for it as long as the client's time-out
// (the configuration's answerTimeout) allows.
QCoro::Task<ChatResult> invokeCall(Call call, const ProviderWire& wire) {
    try {
        HttpResponse response;
        try {
            auto sending = call.http->send(QByteArrayLiteral("POST"), call.url, call.body, call.headers,
                                           call.cancellation);
            response = co_await sending;
        } catch (const HttpError& error) {
            throw fromHttpError(error, call);
        }
        // Checked before readAnswer, since an error status carries an error body and not an
        // answer.
        if (!response.ok()) throw providerError(response.status, response.body, call);
        ChatResult result = wire.readAnswer(response.body, call.provider);
        // Throws away the partial text: a one-shot caller gets either the whole answer or an
        // error.
        throwIfCut(result.finishReason, wire, call);
        co_return result;
    } catch (const ChatModelError& error) {
        throw keyless(error, call.config.apiKey);
    }
}

QCoro::AsyncGenerator<ChatChunk> streamCall(Call call, const ProviderWire& wire) {
    std::unique_ptr<HttpStream> stream;
    try {
        auto opening = open(call);
        stream = co_await opening;
    } catch (const ChatModelError& error) {
        throw keyless(error, call.config.apiKey);
    }
    bool finished = false;
    QString finishReason;
    {
        // The inner block destroys the generator while `stream`, declared outside, still exists.
        auto events = stream->events();
        // Empty until the first event. begin() and ++ both wait on the network and can throw, so
        // both are awaited inside the try below.
        std::optional<QCoro::AsyncGenerator<SseEvent>::iterator> it;
        while (!finished) {
            StreamStep step;
            try {
                if (!it) {
                    auto first = events.begin();
                    it.emplace(co_await first);
                } else {
                    auto stepping = ++*it;
                    co_await stepping;
                }
                // The connection ended with no end mark from the provider; `finished` is still
                // false, which raises the "broke off" error below.
                if (*it == events.end()) break;
                step = wire.readEvent(**it, call.provider);
            } catch (const HttpError& error) {
                // An error thrown from this handler does not reach the one below it, so
                // fromHttpError has to redact the key itself.
                throw fromHttpError(error, call);
            } catch (const ChatModelError& error) {
                throw keyless(error, call.config.apiKey);
            }
            // Either a done mark or a finish reason completes the answer. A step with the text
            // "Hi" and the reason "stop" still yields "Hi", then the loop ends and later events
            // are not read.
            finished = step.done || !step.finishReason.isEmpty();
            if (!step.finishReason.isEmpty()) finishReason = step.finishReason;
            // Steps with neither text nor reasoning are not passed on. The last piece goes out
            // before throwIfCut runs, so the caller has all the text when Cut is thrown.
            if (!step.chunk.text.isEmpty() || !step.chunk.reasoning.isEmpty()) co_yield std::move(step.chunk);
            if (step.done) break;
        }
    }
    // An answer whose stream stops before the provider said it was complete was cut off on the way.
    if (!finished)
        throw ChatModelError(Kind::Protocol, QStringLiteral("%1: the answer broke off").arg(call.provider));
    throwIfCut(finishReason, wire, call);
}

Call makeCall(const std::shared_ptr<HttpClient>& http, const ChatModelConfig& config, const QString& provider,
              const ProviderWire& wire, const ChatMessages& messages, bool stream,
              Cancellation cancellation) {
    // `stream` must reach the endpoint, the body and the Accept header alike, or the request would
    // ask for one form of answer and the caller read another.
    HttpHeaders headers = wire.headers(config);
    if (stream) headers.append(std::pair<QByteArray, QByteArray>("Accept", "text/event-stream"));
    return Call{http,
                config,
                provider,
                wire.endpoint(config, stream),
                std::move(headers),
                wire.requestBody(config, messages, stream),
                std::move(cancellation)};
}

// Compares addresses, so each wire function has to return the same object every time; any other
// wire gets the OpenAI address. Addresses read by fromSettings do not come in here: they must be
// put into the configuration's baseUrl.
QUrl defaultBase(const ProviderWire& wire) {
    const ProviderEndpoints endpoints;
    if (&wire == &anthropicWire()) return endpoints.anthropic;
    if (&wire == &geminiWire()) return endpoints.gemini;
    return endpoints.openAI;
}

}  // namespace

ProviderEndpoints ProviderEndpoints::fromSettings(const QMap<QString, QString>& settings) {
    ProviderEndpoints endpoints;
    // A value of spaces alone trims to empty and leaves the default standing.
    auto take = [&](const char* key, QUrl& url) {
        const QString value = settings.value(QString::fromLatin1(key)).trimmed();
        if (!value.isEmpty()) url = QUrl(value);
    };
    take(kOpenAIKey, endpoints.openAI);
    take(kOpenRouterKey, endpoints.openRouter);
    take(kGrokKey, endpoints.grok);
    take(kAnthropicKey, endpoints.anthropic);
    take(kGeminiKey, endpoints.gemini);
    return endpoints;
}

HttpChatModel::HttpChatModel(ChatModelConfig config, QString providerName, const ProviderWire& wire)
    : config_(std::move(config)),
      providerName_(std::move(providerName)),
      wire_(wire),
      http_(std::make_shared<HttpClient>(ReplyKind::Json)) {
    // Settled once here, so that makeCall always hands the wire a configuration with its base URL
    // filled in.
    if (config_.baseUrl.isEmpty()) config_.baseUrl = defaultBase(wire_);
    // A one-shot answer starts only once it is written whole.
    http_->setHeadTimeout(config_.answerTimeout);
    http_->setTimeout(config_.answerTimeout);
    http_->setBodyLimit(kLongestAnswer);
}

HttpChatModel::~HttpChatModel() = default;

// Not a coroutine itself: makeCall builds the request body at once, so `messages` is not needed
// afterwards. Passing wire_ binds to the wire object and not to the member, so it stays valid when
// the model is destroyed.
QCoro::Task<ChatResult> HttpChatModel::doInvoke(ChatMessages messages, Cancellation cancellation) {
    return invokeCall(
        makeCall(http_, config_, providerName_, wire_, messages, false, std::move(cancellation)), wire_);
}

// The Call is complete on return, but the generator starts suspended: the request goes out only
// when the caller begins to iterate.
QCoro::AsyncGenerator<ChatChunk> HttpChatModel::doStream(ChatMessages messages, Cancellation cancellation) {
    return streamCall(makeCall(http_, config_, providerName_, wire_, messages, true, std::move(cancellation)),
                      wire_);
}

OpenAIChatModel::OpenAIChatModel(ChatModelConfig config, QString providerName)
    : HttpChatModel(std::move(config), std::move(providerName), openAIWire()) {}

AnthropicChatModel::AnthropicChatModel(ChatModelConfig config)
    : HttpChatModel(std::move(config), QStringLiteral("anthropic"), anthropicWire()) {}

GeminiChatModel::GeminiChatModel(ChatModelConfig config)
    : HttpChatModel(std::move(config), QStringLiteral("gemini"), geminiWire()) {}

}  // namespace norv::llm
