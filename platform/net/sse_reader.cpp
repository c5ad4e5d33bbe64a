/*
 * Turns a byte stream into events in two stages. LineReader cuts the bytes into lines and keeps an
 * unfinished tail between reads; SseReader interprets each line and collects fields in current_
 * until a blank line dispatches them. Feed the reads in order and call finish() once at the end,
 * or a last unfinished line or event stays behind.
 */
#include "platform/net/sse_reader.h"

namespace norv {

namespace {

[[noreturn]] void overLimit(const char* what) {
    throw SseLimitError(QStringLiteral("the event stream holds %1 over %2 MB")
                            .arg(QLatin1String(what))
                            .arg(LineReader::kLongestLine / (1024 * 1024))
                            .toStdString());
}

}  // namespace

void LineReader::feed(QByteArrayView bytes, const std::function<void(QByteArrayView)>& line) {
    if (bytes.isEmpty()) return;
    const char* const end = bytes.data() + bytes.size();
    const char* at = bytes.data();
    // The "\n" of a "\r\n" split between two reads ends nothing.
    if (afterCr_ && *at == '\n') ++at;
    afterCr_ = false;
    while (at != end) {
        const char* lineEnd = at;
        while (lineEnd != end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        // Tested before anything is copied, for finished and unfinished lines alike; a line of
        // exactly the limit passes.
        if (pending_.size() + (lineEnd - at) > kLongestLine) overLimit("a line");
        if (lineEnd == end) {
            pending_.append(at, end - at);
            break;
        }
        if (pending_.isEmpty()) {
            // A line that lies within one read is passed as a view of the caller's bytes, without
            // a copy.
            line(QByteArrayView(at, lineEnd - at));
        } else {
            pending_.append(at, lineEnd - at);
            line(pending_);
            pending_.resize(0);  // keeps its room for the next line that spans reads
        }
        at = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (at == end)
                afterCr_ = true;
            else if (*at == '\n')
                ++at;
        }
    }
}

void LineReader::finish(const std::function<void(QByteArrayView)>& line) {
    afterCr_ = false;
    if (pending_.isEmpty()) return;
    line(pending_);
    pending_.clear();
}

QStringList LineReader::feed(QByteArrayView bytes) {
    QStringList lines;
    feed(bytes, [&lines](QByteArrayView line) { lines.append(QString::fromUtf8(line)); });
    return lines;
}

QStringList LineReader::finish() {
    QStringList lines;
    finish([&lines](QByteArrayView line) { lines.append(QString::fromUtf8(line)); });
    return lines;
}

QList<SseEvent> SseReader::feed(QByteArrayView bytes) {
    QList<SseEvent> events;
    lines_.feed(bytes, [&](QByteArrayView line) { readLine(line, events); });
    return events;
}

// The unfinished last line is read first, as it may still add a field to the event dispatched
// next.
QList<SseEvent> SseReader::finish() {
    QList<SseEvent> events;
    lines_.finish([&](QByteArrayView line) { readLine(line, events); });
    dispatch(events);
    return events;
}

// Adds bytes to UTF-16 units, so this is a measure of what is held, not an exact byte count.
qsizetype SseReader::pendingSize() const {
    return lines_.pendingSize() + current_.data.size() + current_.event.size() + current_.id.size();
}

// Works on the line's bytes and decodes only the values it keeps: a line's text never needs a copy of its
// own.
void SseReader::readLine(QByteArrayView line, QList<SseEvent>& out) {
    if (firstLine_) {
        firstLine_ = false;
        if (line.startsWith("\xEF\xBB\xBF")) line = line.sliced(3);  // a byte-order mark opens no field
    }
    if (line.isEmpty()) {
        dispatch(out);
        return;
    }
    if (line.startsWith(':')) return;  // a comment: keep-alive traffic
    ++fieldLines_;
    // "data:a:b" gives the value "a:b"; a line without a colon is a name with an empty value.
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' ')) value = value.sliced(1);
    if (name == "data") {
        // Tests the flag and not the text, so an empty "data:" followed by "data:x" gives "\nx".
        if (hasData_) {
            if (current_.data.size() + value.size() > LineReader::kLongestLine) overLimit("an event");
            current_.data += u'\n';
            current_.data += QString::fromUtf8(value);
        } else {
            current_.data = QString::fromUtf8(value);
        }
        hasData_ = true;
        open_ = true;
    } else if (name == "event") {
        current_.event = QString::fromUtf8(value);
        open_ = true;
    } else if (name == "id") {
        // An id holding a NUL is dropped, yet the event still counts as open.
        if (!value.contains('\0')) current_.id = QString::fromUtf8(value);
        open_ = true;
    } else if (name == "retry") {
        // toInt() alone would take "-5" or "+5"; the digit test refuses signs, and `ok` refuses
        // overflow such as 2147483648.
        bool digits = !value.isEmpty();
        for (char c : value) digits = digits && c >= '0' && c <= '9';
        bool ok = false;
        const int retry = value.toByteArray().toInt(&ok);
        if (ok && digits) current_.retry = retry;
        open_ = true;
    }
}

// An event with any known field is delivered, even without data. The reset clears the id as well,
// so it does not carry over to the next event.
void SseReader::dispatch(QList<SseEvent>& out) {
    if (open_) out.append(std::move(current_));
    current_ = SseEvent();
    open_ = false;
    hasData_ = false;
}

}  // namespace norv
