#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace norv {

// A line, or an event, passed the reader's limit: a body that never ends its line fails instead of
// filling memory.
class SseLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts bytes into lines as they arrive: "\n", "\r\n" or "\r" ends a line (a "\r" at the end of one read
// waits for the next, which may begin with its "\n"). A line is decoded as UTF-8 only once it is complete,
// so a character split between two reads arrives whole.
class LineReader {
public:
    // The longest line held, in bytes; a longer one throws SseLimitError.
    static constexpr qsizetype kLongestLine = 8 * 1024 * 1024;

    // The lines completed by `bytes`, without their line ends.
    QStringList feed(QByteArrayView bytes);
    // At the end of the body: the last line when it had no line end (else nothing).
    QStringList finish();
    // The same as feed() and finish(), handing each line over undecoded (valid until `line` returns).
    void feed(QByteArrayView bytes, const std::function<void(QByteArrayView)>& line);
    void finish(const std::function<void(QByteArrayView)>& line);
    // Bytes held back for a line not yet complete.
    qsizetype pendingSize() const { return pending_.size(); }

private:
    QByteArray pending_;
    bool afterCr_ = false;
};

// One server-sent event.
struct SseEvent {
    QString event;  // the "event:" field; empty when the event had none
    QString data;   // "data:" lines joined with "\n"
    QString id;     // the "id:" field of this event; empty when none
    std::optional<int> retry;

    bool operator==(const SseEvent&) const = default;
};

// Reads a text/event-stream body as it arrives, line by line: an empty line ends an event; "name: value"
// lines split at the first colon, one space after it dropped; repeated "data" lines joined with "\n";
// lines beginning with ":" are comments; unknown fields are ignored; an empty line after no field gives
// nothing. An event still open when the body ends is delivered too, so a last event without its blank
// line is not lost. A line or an event's data over LineReader::kLongestLine throws SseLimitError.
class SseReader {
public:
    // The events completed by `bytes`.
    QList<SseEvent> feed(QByteArrayView bytes);
    // At the end of the body: the event still open, if any.
    QList<SseEvent> finish();
    // Bytes and fields held for the event being read.
    qsizetype pendingSize() const;
    // Field lines read so far: what of the body is data, not keep-alive (comments, blank lines).
    qint64 fieldLines() const { return fieldLines_; }

private:
    void readLine(QByteArrayView line, QList<SseEvent>& out);
    void dispatch(QList<SseEvent>& out);

    LineReader lines_;
    bool firstLine_ = true;
    bool open_ = false;  // a field of the current event has been read
    bool hasData_ = false;
    qint64 fieldLines_ = 0;
    SseEvent current_;
};

}  // namespace norv
