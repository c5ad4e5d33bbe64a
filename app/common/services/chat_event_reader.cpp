/*
 * Turns the raw bytes of the chat backend's stream into typed items in two stages.
 * ChatEventReader::feed gathers bytes in pending_ until a line ends, readLine then opens, extends
 * or closes the event held in open_, and finish hands over what is left when the body ends. The
 * strings they return are the input of readChatEvent, which parses one as JSON and picks the item
 * by its keys. Framing failures are thrown, while a message that cannot be read becomes an error
 * item, so later events can still be read.
 */
#include "app/common/services/chat_event_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include "app/common/utils/json_text.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The space belongs to the prefix: a line "data:x" opens no event.
const QString kChatDataPrefix = QStringLiteral("data: ");

class ChatEventFailure : public std::runtime_error {
public:
    explicit ChatEventFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

QString decodeEventLine(const QByteArray& raw) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so hasError() means something only
    // after this assignment. The decoder is stateless, which makes a character cut off at the end
    // of the line an error too.
    QString text = decoder.decode(raw);
    if (decoder.hasError()) throw ChatStreamDecodeError("the event stream is not valid UTF-8");
    return text;
}

// The first of `keys` that holds a value that is not null.
QJsonValue firstPayload(const QJsonObject& json, std::initializer_list<const char*> keys) {
    // The order of the keys is their priority: {"data": null, "text": "hi"} asked for data, then
    // text, gives "hi".
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) return value;
    }
    // With no value at all the payload is empty text: a typed delta becomes empty content, while
    // progressItemOf rejects it as not an object.
    return QJsonValue(QString());
}

QString requireEventText(const QJsonValue& value, const char* what) {
    if (!value.isString()) throw ChatEventFailure(QStringLiteral("%1 is not text").arg(QLatin1String(what)));
    return value.toString();
}

StreamedResponseData progressItemOf(const QJsonValue& payload) {
    // The try of its own gives the error item the progress wording; otherwise the failure would
    // reach readChatEvent and get the general one.
    try {
        if (!payload.isObject()) throw ChatStreamFormatError("the progress payload is not an object");
        StreamedResponseData item;
        item.progress = ProgressInfo::fromJson(payload.toObject());
        return item;
    } catch (const std::exception& error) {
        return StreamedResponseData::ofError(QStringLiteral("Failed to parse progress data: ") +
                                             norv::describeError(error));
    }
}

StreamedResponseData urlItemOf(const QJsonValue& payload) {
    try {
        QJsonObject wrapped;
        wrapped.insert(QStringLiteral("urls"), payload);
        StreamedResponseData item;
        item.urlData = ChatResponse::fromJson(wrapped);
        return item;
    } catch (const std::exception& error) {
        return StreamedResponseData::ofError(QStringLiteral("Failed to parse URLs data: ") +
                                             norv::describeError(error));
    }
}

std::optional<StreamedResponseData> chatItemOf(const QJsonObject& json) {
    const QJsonValue type = json.value(QStringLiteral("type"));
    // A null type counts as none, so {"type": null, "text": "a"} is read by its keys and gives the
    // content "a".
    if (!type.isUndefined() && !type.isNull()) {
        const QString kind = requireEventText(type, "\"type\"");
        if (kind == QLatin1String("progress"))
            return progressItemOf(firstPayload(json, {"progress", "data"}));
        if (kind == QLatin1String("delta") || kind == QLatin1String("text-delta"))
            return StreamedResponseData::ofContent(
                requireEventText(firstPayload(json, {"data", "text"}), "the text"));
        if (kind == QLatin1String("urls") || kind == QLatin1String("references"))
            return urlItemOf(firstPayload(json, {"data", "urls"}));
        if (kind == QLatin1String("error"))
            return StreamedResponseData::ofError(
                requireEventText(firstPayload(json, {"data", "error"}), "the error"));
        if (kind == QLatin1String("done")) return std::nullopt;
    } else {
        // Untyped messages are recognised by the first key present, in this order. contains() is
        // true for a null value as well, so {"delta": null} fails as not text instead of moving on
        // to the next key.
        const auto has = [&](const char* key) { return json.contains(QLatin1String(key)); };
        if (has("progress")) return progressItemOf(json.value(QStringLiteral("progress")));
        if (has("delta"))
            return StreamedResponseData::ofContent(
                requireEventText(json.value(QStringLiteral("delta")), "\"delta\""));
        if (has("text"))
            return StreamedResponseData::ofContent(
                requireEventText(json.value(QStringLiteral("text")), "\"text\""));
        if (has("urls")) return urlItemOf(json.value(QStringLiteral("urls")));
        if (has("error"))
            return StreamedResponseData::ofError(
                requireEventText(json.value(QStringLiteral("error")), "\"error\""));
    }
    // A model provider's stream: the configured address is not the chat backend's.
    if (json.contains(QLatin1String("choices")))
        throw ChatEventFailure(QStringLiteral(
            "the address in CHAT_BACKEND_URL answers as a language-model provider, not as the chat backend"));
    throw ChatEventFailure(QStringLiteral("Unknown SSE message type: ") + jsonTextForm(json));
}

}  // namespace

// An event can span calls: "data: ab\ncd\n" returns nothing, and "ef\n\n" in the next call returns
// "abcdef".
QStringList ChatEventReader::feed(const QByteArray& bytes) {
    QStringList finished;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size() && !stopped_; ++i) {
        const char c = bytes.at(i);
        // Without this case the "\n" would read as a blank line and end the event after its first
        // line; the lines that follow would then be dropped, as no event is open.
        if (c == '\n' && afterCarriageReturn_ && i == start && pending_.isEmpty()) {
            // The line feed of a "\r\n" whose "\r" ended the line already.
            afterCarriageReturn_ = false;
            start = i + 1;
            continue;
        }
        afterCarriageReturn_ = false;
        if (c != '\n' && c != '\r') continue;
        // The line may have begun in earlier calls, so its last piece joins pending_ first.
        // Decoding waits for the whole line, which keeps a character split between two reads
        // intact.
        holdPending(bytes.constData() + start, i - start);
        const QByteArray line = std::exchange(pending_, QByteArray());
        afterCarriageReturn_ = c == '\r';
        start = i + 1;
        readLine(line, finished);
    }
    if (!stopped_) holdPending(bytes.constData() + start, bytes.size() - start);
    return finished;
}

void ChatEventReader::holdPending(const char* bytes, qsizetype size) {
    // Checked before the copy, so pending_ never grows past the limit; a line of exactly 4194304
    // bytes still passes.
    if (pending_.size() + size > kLongestEvent)
        throw ChatStreamDecodeError(QStringLiteral("the event stream holds a line over %1 MB")
                                        .arg(kLongestEvent / (1024 * 1024))
                                        .toStdString());
    pending_.append(bytes, size);
}

QStringList ChatEventReader::finish() {
    QStringList finished;
    // After "data: [DONE]" this is skipped and endEvent finds nothing open, so finish returns an
    // empty list.
    if (!stopped_ && !pending_.isEmpty()) readLine(std::exchange(pending_, QByteArray()), finished);
    endEvent(finished);
    return finished;
}

void ChatEventReader::readLine(const QByteArray& raw, QStringList& finished) {
    const QString line = decodeEventLine(raw);
    const QString trimmed = line.trimmed();
    // Spaces around the end mark are ignored, whereas the prefix test below needs the line to
    // begin with "data: " exactly. The open event is closed before stopping, so it is still
    // returned.
    if (trimmed == QLatin1String("data: [DONE]")) {
        endEvent(finished);
        stopped_ = true;
        pending_.clear();
        return;
    }
    if (line.startsWith(kChatDataPrefix)) {
        endEvent(finished);
        // Open but empty differs from not open: "data: " followed by a line "x" gives the event
        // "x".
        open_ = line.mid(kChatDataPrefix.size());
    } else if (!trimmed.isEmpty()) {
        // Lines before the first event or after a blank line are ignored. Inside an event they are
        // appended untrimmed, whatever they hold.
        if (open_) {
            if (open_->size() + line.size() > kLongestEvent)
                throw ChatStreamDecodeError(QStringLiteral("the event stream holds an event over %1 MB")
                                                .arg(kLongestEvent / (1024 * 1024))
                                                .toStdString());
            *open_ += line;
        }
    } else {
        endEvent(finished);
    }
}

void ChatEventReader::endEvent(QStringList& finished) {
    if (open_ && !open_->isEmpty()) finished.append(*open_);
    open_.reset();
}

std::optional<StreamedResponseData> readChatEvent(const QString& data) {
    try {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
        // Tested first, because a failed parse also gives a document that is no object, and the
        // parser's own message says more.
        if (error.error != QJsonParseError::NoError)
            throw ChatEventFailure(QStringLiteral("Invalid JSON: ") + error.errorString());
        if (!document.isObject()) throw ChatEventFailure(QStringLiteral("the message is not a JSON object"));
        return chatItemOf(document.object());
    } catch (const std::exception& failure) {
        return StreamedResponseData::ofError(QStringLiteral("Failed to process SSE message: ") +
                                             norv::describeError(failure));
    }
}

}  // namespace app
