#include "platform/python/logged_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norv::python {

QString headForLog(const QString& text, qsizetype length) {
    if (text.size() <= length) return text;
    qsizetype cut = length;
    // Never between the two halves of a pair.
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("... (") + QString::number(text.size()) +
           QStringLiteral(" characters)");
}

LoggedLines::LoggedLines(Log log, int headLines, qsizetype lineLength)
    : log_(std::move(log)), headLines_(headLines), lineLength_(lineLength) {}

void LoggedLines::feed(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (logged_ >= headLines_) {
            leaveOut(bytes);
            return;
        }
        const void* found = std::memchr(bytes.data(), '\n', size_t(bytes.size()));
        const qsizetype end = found ? static_cast<const char*>(found) - bytes.data() : bytes.size();
        // A character takes at most three bytes per character of the text (four for a pair): the bytes kept
        // are enough for the logged length.
        const qsizetype room = lineLength_ * 3 + 4 - line_.size();
        if (room > 0) line_.append(bytes.first(std::min(end, room)));
        lineSize_ += end;
        if (!found) return;
        endLine();
        bytes = bytes.sliced(end + 1);
    }
}

void LoggedLines::endLine() {
    if (line_.endsWith('\r')) line_.chop(1);
    QString text = QString::fromUtf8(line_);
    const bool cut = lineSize_ > line_.size() + 1 || text.size() > lineLength_;
    if (cut) {
        qsizetype at = std::min(text.size(), lineLength_);
        if (at > 0 && text[at - 1].isHighSurrogate()) --at;
        text = text.left(at) + QStringLiteral("... (%1 bytes)").arg(lineSize_);
    }
    log_(text);
    ++logged_;
    line_.clear();
    lineSize_ = 0;
}

void LoggedLines::leaveOut(QByteArrayView bytes) {
    leftBytes_ += bytes.size();
    // A plain count, which the compiler makes wide: a flood of short lines costs what its bytes cost.
    leftLines_ += std::count(bytes.begin(), bytes.end(), '\n');
    leftAtLineEnd_ = bytes.endsWith('\n');
}

void LoggedLines::finish() {
    if (lineSize_ > 0 || !line_.isEmpty()) endLine();
    if (!leftAtLineEnd_) ++leftLines_;
    if (leftBytes_ > 0)
        log_(QStringLiteral("... %1 more lines (%2 bytes) were not logged").arg(leftLines_).arg(leftBytes_));
    logged_ = 0;
    leftLines_ = 0;
    leftBytes_ = 0;
    leftAtLineEnd_ = true;
}

}  // namespace norv::python
