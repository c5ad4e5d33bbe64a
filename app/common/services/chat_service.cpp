#include "app/common/services/chat_service.h"

#include <QByteArray>
#include <QDateTime>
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
#include <stdexcept>
#include <utility>

#include "app/common/env.h"
#include "app/common/services/chat_event_reader.h"
#include "app/common/services/llm_model_service.h"
#include "platform/async/clock.h"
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
    std::coroutine_handle<> request;  // the request, waiting for the pacing to catch up
    norv::Cancellation cancellation;
    QString pacing;  // shown from pacingAt on
    qsizetype pacingAt = 0;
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
    void wakeReader() { wake(&ChatStream::reader); }
    void wakeRequest() { wake(&ChatStream::request); }
    void wake(std::coroutine_handle<> ChatStream::*waiter) {
        if (!(this->*waiter)) return;
        QTimer::singleShot(0, [weak = weak_from_this(), waiter] {
            const auto self = weak.lock();
            if (!self || !((*self).*waiter)) return;
            std::exchange((*self).*waiter, {}).resume();
        });
    }
    bool backlogged() const { return pacing.size() - pacingAt > ChatService::kPacingBacklog; }
    void startTick() {
        tick = norv::Timer::periodic(ChatService::kPacingInterval, [this] { flushOnce(); });
    }
    // A tick costs what it shows: the shown start is dropped only once it is half of what is held.
    void flushOnce() {
        if (pacing.isEmpty()) return;
        QString piece =
            ChatService::leadingClusters(QStringView(pacing).sliced(pacingAt), ChatService::kPacingClusters);
        pacingAt += piece.size();
        if (pacingAt == pacing.size()) {
            pacing.clear();
            pacingAt = 0;
        } else if (pacingAt > pacing.size() / 2) {
            pacing.remove(0, pacingAt);
            pacingAt = 0;
        }
        deliver(StreamedResponseData::ofContent(std::move(piece)));
        if (!backlogged()) wakeRequest();
    }
    // Everything waiting, at once (before a failure).
    void flushAll() {
        if (pacing.isEmpty()) return;
        deliver(StreamedResponseData::ofContent(pacing.mid(pacingAt)));
        pacing.clear();
        pacingAt = 0;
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
        wakeRequest();  // a request waiting for the pacing ends too
    }
};

// The request waits here while the pacing holds more than its backlog.
struct PacingCaughtUp {
    ChatStream& stream;
    bool await_ready() const noexcept { return stream.cancelled || !stream.backlogged(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { stream.request = handle; }
    void await_resume() const noexcept {}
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

QString minutesOf(std::chrono::milliseconds limit) {
    return QString::number(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
}

// The backend went quiet: an idle limit passed.
class ChatSilenceError : public std::runtime_error {
public:
    explicit ChatSilenceError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

QCoro::Task<> runChatRequest(std::shared_ptr<ChatStream> stream, QUrl url, QByteArray body, QString apiKey) {
    std::exception_ptr failure;
    try {
        auto http = std::make_unique<norv::HttpClient>(norv::ReplyKind::Stream);
        norv::HttpStreamOptions options;
        options.headTimeout = ChatService::kIdleLimit;
        options.idleTimeout = ChatService::kIdleLimit;
        // Keep-alive comments move bytes but are no progress: the time since the last event counts.
        options.quietTimeout = ChatService::kQuietLimit;
        options.cancellation = stream->cancellation;
        const QString silence = QStringLiteral("the chat backend sent nothing for %1 minutes");
        std::unique_ptr<norv::HttpStream> response;
        try {
            auto opening = http->openStream(
                "POST", url, body,
                {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "text/event-stream"}},
                options);
            response = co_await opening;
        } catch (const norv::HttpError& error) {
            if (error.timedOut) throw ChatSilenceError(silence.arg(minutesOf(ChatService::kIdleLimit)));
            if (error.cancelled) throw;
            throw ChatServiceError((QStringLiteral("the chat backend at ") + url.host() +
                                    QStringLiteral(" (CHAT_BACKEND_URL) cannot be reached: ") +
                                    norv::describeError(error))
                                       .toStdString());
        }
        if (stream->cancelled) co_return;
        if (response->status() != 200) {
            auto reading = response->readHead(ChatService::kErrorBodyShown);
            const norv::HttpStream::Head head = co_await reading;
            if (stream->cancelled) co_return;
            QString shown = shownErrorBody(head.bytes, apiKey);
            if (head.cut) shown += QChar(0x2026);
            stream->deliver(StreamedResponseData::ofError(
                QStringLiteral("Server error: %1 - %2").arg(response->status()).arg(shown)));
            stream->close();
            co_return;
        }
        stream->startTick();
        ChatEventReader reader;
        for (;;) {
            if (stream->backlogged()) {
                co_await PacingCaughtUp{*stream};
                if (stream->cancelled) co_return;
                response->noteData();  // the wait was ours, not the backend's
            }
            QByteArray bytes;
            try {
                auto reading = response->read();
                bytes = co_await reading;
            } catch (const norv::HttpError& error) {
                // Past the whole answer's time-out, the error says so itself.
                if (response->overdue()) throw;
                if (error.timedOut && !stream->cancelled && response->keptAliveOnly())
                    throw ChatSilenceError(QStringLiteral("the chat backend sent no answer for %1 minutes")
                                               .arg(minutesOf(ChatService::kQuietLimit)));
                if (error.timedOut && !stream->cancelled)
                    throw ChatSilenceError(silence.arg(minutesOf(ChatService::kIdleLimit)));
                throw;
            }
            if (stream->cancelled) co_return;
            const QStringList events = bytes.isEmpty() ? reader.finish() : reader.feed(bytes);
            if (!events.isEmpty()) response->noteData();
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
    stream->flushAll();
    stream->deliver(StreamedResponseData::ofError(QStringLiteral("Error: ") + norv::describeError(failure)));
    stream->close();
}

}  // namespace

ChatService::ChatService(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

QString ChatService::defaultBaseUrl() {
    return envValue(QString::fromLatin1(env_keys::kChatBackendUrl)).value_or(QString());
}

QString ChatService::leadingClusters(QStringView text, int clusters) {
    // The finder reads all it is given at once: it is given a window of the text's start, widened only for
    // clusters longer than the window holds. A boundary inside the window depends only on what comes before
    // it and the character after, so it is the text's own; the window's end is not one unless the text ends.
    for (qsizetype window = qsizetype(clusters) * 16;; window *= 2) {
        const bool whole = window >= text.size();
        const QStringView part = whole ? text : text.first(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.data(), part.size());
        qsizetype end = 0;
        int found = 0;
        while (found < clusters) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || (!whole && next >= part.size())) break;
            end = next;
            ++found;
        }
        if (found == clusters) return text.first(end).toString();
        if (whole) return text.toString();
    }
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
