#include "platform/net/sse_reader.h"

namespace norv {

QStringList LineReader::feed(QByteArrayView bytes) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            afterCr_ = false;
            continue;
        }
        // The "\n" of a "\r\n" split between two reads ends nothing.
        if (c == '\n' && afterCr_ && i == start && pending_.isEmpty()) {
            afterCr_ = false;
            start = i + 1;
            continue;
        }
        pending_.append(bytes.sliced(start, i - start));
        lines.append(QString::fromUtf8(pending_));
        pending_.clear();
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        afterCr_ = c == '\r' && i + 1 == bytes.size();
        start = i + 1;
    }
    if (start < bytes.size()) {
        pending_.append(bytes.sliced(start));
        afterCr_ = false;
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
