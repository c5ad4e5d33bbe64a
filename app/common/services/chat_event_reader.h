#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "app/common/services/chat_stream_types.h"

namespace app {

// The chat backend's body held bytes that are not UTF-8, or a line or an event longer than the reader
// holds.
class ChatStreamDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts the chat backend's event stream into events, as its own framing has it (which is not the general
// server-sent events one): a line beginning "data: " opens an event, further non-blank lines are appended
// to it without separator, a blank line or the next "data: " line ends it, and "data: [DONE]" ends
// reading. A line ends at a line feed, a carriage return or both, also when they arrive in separate reads.
class ChatEventReader {
public:
    // The longest line, and the longest event, in bytes: a body that never ends its line fails here instead
    // of filling memory.
    static constexpr qsizetype kLongestEvent = 4 * 1024 * 1024;

    // The data of every event that ended within `bytes`, empty ones dropped. Nothing once stopped.
    // Throws ChatStreamDecodeError for a line that is not UTF-8 or a line or event over kLongestEvent.
    QStringList feed(const QByteArray& bytes);
    // The body ended: its unterminated last line and the open event.
    QStringList finish();
    // "data: [DONE]" was read.
    bool stopped() const { return stopped_; }

private:
    void readLine(const QByteArray& raw, QStringList& finished);
    void endEvent(QStringList& finished);
    void holdPending(const char* bytes, qsizetype size);

    QByteArray pending_;
    bool afterCarriageReturn_ = false;
    std::optional<QString> open_;
    bool stopped_ = false;
};

// The item one event's data stands for; none for a "done" event. A message that cannot be read becomes
// an error item (never throws).
std::optional<StreamedResponseData> readChatEvent(const QString& data);

}  // namespace app
