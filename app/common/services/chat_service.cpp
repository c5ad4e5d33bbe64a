#include "app/common/services/chat_service.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "app/common/env.h"
#include "app/common/services/chat_event_reader.h"
#include "app/common/services/llm_model_service.h"
#include "platform/async/delay.h"
#include "platform/async/timer.h"
#include "platform/llm/provider_protocols.h"
#include "platform/net/cancellation.h"
#include "platform/net/http_client.h"
#include "platform/net/http_stream.h"
#include "platform/net/url_join.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// What one call shares between the request that fills it and the generator that reads it.
struct ChatStream : std::enable_shared_from_this<ChatStream> {
    std::deque<StreamedResponseData> items;
    bool closed = false;
    bool cancelled = false;
    std::coroutine_handle<> reader;
    norv::Cancellation cancellation;
    QString pacing;
    norv::Timer tick;

    void deliver(StreamedResponseData item) {
        if (closed || cancelled) return;
        items.push_back(std::move(item));
        wakeReader();
    }
    void close() {
        tick.cancel();
        closed = true;
        wakeReader();
    }
    // The reader resumes from the event loop, not inside the request's own step.
    void wakeReader() {
        if (!reader) return;
        QTimer::singleShot(0, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self || !self->reader) return;
            std::exchange(self->reader, {}).resume();
        });
    }
    void startTick() {
        tick = norv::Timer::periodic(ChatService::kPacingInterval, [this] { flushOnce(); });
    }
    void flushOnce() {
        if (pacing.isEmpty()) return;
        const QString piece = ChatService::leadingClusters(pacing, ChatService::kPacingClusters);
        pacing.remove(0, piece.size());
        deliver(StreamedResponseData::ofContent(piece));
    }
    void take(std::optional<StreamedResponseData> item) {
        if (!item) return;
        if (item->content)
            pacing += *item->content;
        else
            deliver(std::move(*item));
    }
    void cancel() {
        cancelled = true;
        reader = {};
        tick.cancel();
        items.clear();
        cancellation.cancel();
    }
};

// Cancels the call when the generator's frame goes, also when it was never read.
class ChatStreamHandle {
public:
    explicit ChatStreamHandle(std::shared_ptr<ChatStream> stream) : stream_(std::move(stream)) {}
    ChatStreamHandle(ChatStreamHandle&& other) noexcept : stream_(std::move(other.stream_)) {}
    ChatStreamHandle(const ChatStreamHandle&) = delete;
    ChatStreamHandle& operator=(const ChatStreamHandle&) = delete;
    ChatStreamHandle& operator=(ChatStreamHandle&&) = delete;
    ~ChatStreamHandle() {
        if (stream_ && !stream_->closed) stream_->cancel();
    }
    ChatStream& operator*() const { return *stream_; }

private:
    std::shared_ptr<ChatStream> stream_;
};

struct NextItems {
    ChatStream& stream;
    bool await_ready() const noexcept { return !stream.items.empty() || stream.closed; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { stream.reader = handle; }
    void await_resume() const noexcept {}
};

QCoro::AsyncGenerator<StreamedResponseData> readChatItems(ChatStreamHandle handle) {
    ChatStream& stream = *handle;
    for (;;) {
        auto arriving = NextItems{stream};
        co_await arriving;
        while (!stream.items.empty()) {
            StreamedResponseData item = std::move(stream.items.front());
            stream.items.pop_front();
            co_yield item;
        }
        if (stream.closed) co_return;
    }
}

QByteArray chatJsonText(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The keys in the order the backend documents them (QJsonObject would sort them).
QByteArray chatRequestBody(const QList<std::pair<const char*, QString>>& fields) {
    QByteArray body = "{";
    for (const auto& [key, value] : fields) {
        if (body.size() > 1) body += ',';
        body += '"';
        body += key;
        body += "\":";
        body += chatJsonText(value);
    }
    return body + '}';
}

// An error body shown on screen: a backend that echoes its request would show the key it was sent, as
// such and as it stands in the JSON body.
QString shownErrorBody(const QByteArray& body, const QString& apiKey) {
    const QString text = norv::llm::redactKey(QString::fromUtf8(body), apiKey);
    const QByteArray quoted = chatJsonText(apiKey);
    return norv::llm::redactKey(text, QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

QCoro::Task<> runChatRequest(std::shared_ptr<ChatStream> stream, QUrl url, QByteArray body, QString apiKey) {
    std::exception_ptr failure;
    try {
        auto http = std::make_unique<norv::HttpClient>();
        norv::HttpStreamOptions options;  // neither the request nor the stream has a time-out
        options.cancellation = stream->cancellation;
        auto opening = http->openStream(
            "POST", url, body,
            {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "text/event-stream"}}, options);
        std::unique_ptr<norv::HttpStream> response = co_await opening;
        if (stream->cancelled) co_return;
        if (response->status() != 200) {
            auto reading = response->readAll();
            const QByteArray text = co_await reading;
            if (stream->cancelled) co_return;
            stream->deliver(StreamedResponseData::ofError(QStringLiteral("Server error: %1 - %2")
                                                              .arg(response->status())
                                                              .arg(shownErrorBody(text, apiKey))));
            stream->close();
            co_return;
        }
        stream->startTick();
        ChatEventReader reader;
        for (;;) {
            auto reading = response->read();
            const QByteArray bytes = co_await reading;
            if (stream->cancelled) co_return;
            const QStringList events = bytes.isEmpty() ? reader.finish() : reader.feed(bytes);
            for (const QString& data : events) stream->take(readChatEvent(data));
            if (bytes.isEmpty() || reader.stopped()) break;
        }
        response.reset();
        http.reset();
        while (!stream->pacing.isEmpty()) {
            auto waiting = norv::delay(ChatService::kPacingInterval);
            co_await waiting;
            if (stream->cancelled) co_return;
            stream->flushOnce();
        }
        stream->close();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stream->cancelled) co_return;
    stream->tick.cancel();
    // Text that has already arrived is shown before the failure, never dropped.
    while (!stream->pacing.isEmpty()) stream->flushOnce();
    stream->deliver(StreamedResponseData::ofError(QStringLiteral("Error: ") + norv::describeError(failure)));
    stream->close();
}

}  // namespace

ChatService::ChatService(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

QString ChatService::defaultBaseUrl() {
    return envValue(QString::fromLatin1(env_keys::kChatBackendUrl)).value_or(QString());
}

QString ChatService::leadingClusters(const QString& text, int clusters) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < clusters; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

QCoro::AsyncGenerator<StreamedResponseData> ChatService::sendMessageStream(QString apiKey, QString chatId,
                                                                           QString message, QString modelName,
                                                                           QString userId) const {
    const QString modelId = LLMModelService::getActualModelName(modelName);
    const QString provider = LLMModelService::getProvider(modelName);
    if (apiKey.isEmpty())
        throw ChatServiceError(
            (QStringLiteral("No API key provided for ") + provider + QStringLiteral(" / ") + modelId)
                .toStdString());

    const QByteArray body = chatRequestBody({{"chat_id", chatId},
                                             {"user_id", userId},
                                             {"message", message},
                                             {"provider", provider},
                                             {"model_name", modelId},
                                             {"api_key", apiKey}});
    auto stream = std::make_shared<ChatStream>();
    runChatRequest(stream, QUrl(norv::joinedUrl(baseUrl_, QStringLiteral("/chat"))), body, apiKey);
    return readChatItems(ChatStreamHandle(stream));
}

}  // namespace app
