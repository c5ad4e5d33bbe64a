#include "platform/net/sse_reader.h"

namespace norv {

QStringList LineReader::feed(QByteArrayView bytes) {
    QStringList lines;
    if (bytes.isEmpty()) return lines;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* at = begin;
    // The "\n" of a "\r\n" split between two reads ends nothing.
    if (afterCr_ && at != end && *at == '\n') ++at;
    afterCr_ = false;
    while (at != end) {
        const char* lineEnd = at;
        while (lineEnd != end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        if (lineEnd == end) {
            pending_.append(at, end - at);
            break;
        }
        if (pending_.isEmpty()) {
            lines.append(QString::fromUtf8(at, lineEnd - at));
        } else {
            pending_.append(at, lineEnd - at);
            lines.append(QString::fromUtf8(pending_));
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
    return lines;
}

QStringList LineReader::finish() {
    afterCr_ = false;
    if (pending_.isEmpty()) return {};
    QStringList lines{QString::fromUtf8(pending_)};
    pending_.clear();
    return lines;
}

QList<SseEvent> SseReader::feed(QByteArrayView bytes) {
    QList<SseEvent> events;
    for (const QString& line : lines_.feed(bytes)) readLine(line, events);
    return events;
}

QList<SseEvent> SseReader::finish() {
    QList<SseEvent> events;
    for (const QString& line : lines_.finish()) readLine(line, events);
    dispatch(events);
    return events;
}

qsizetype SseReader::pendingSize() const {
    return lines_.pendingSize() + current_.data.size() + current_.event.size() + current_.id.size();
}

void SseReader::readLine(const QString& text, QList<SseEvent>& out) {
    QStringView line(text);
    if (firstLine_) {
        firstLine_ = false;
        if (line.startsWith(QChar(0xFEFF))) line = line.sliced(1);  // a byte-order mark opens no field
    }
    if (line.isEmpty()) {
        dispatch(out);
        return;
    }
    if (line.startsWith(u':')) return;  // a comment: keep-alive traffic
    const qsizetype colon = line.indexOf(u':');
    const QStringView name = colon < 0 ? line : line.first(colon);
    QStringView value = colon < 0 ? QStringView() : line.sliced(colon + 1);
    if (value.startsWith(u' ')) value = value.sliced(1);
    if (name == u"data") {
        if (hasData_) current_.data += u'\n';
        current_.data += value;
        hasData_ = true;
        open_ = true;
    } else if (name == u"event") {
        current_.event = value.toString();
        open_ = true;
    } else if (name == u"id") {
        if (!value.contains(QChar(0))) current_.id = value.toString();
        open_ = true;
    } else if (name == u"retry") {
        bool ok = false;
        const int retry = value.toInt(&ok);
        bool digits = !value.isEmpty();
        for (QChar c : value) digits = digits && c.isDigit();
        if (ok && digits) current_.retry = retry;
        open_ = true;
    }
}

void SseReader::dispatch(QList<SseEvent>& out) {
    if (open_) out.append(std::move(current_));
    current_ = SseEvent();
    open_ = false;
    hasData_ = false;
}

}  // namespace norv
