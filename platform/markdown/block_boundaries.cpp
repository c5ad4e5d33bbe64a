#include "platform/markdown/block_boundaries.h"

#include <algorithm>

namespace norv::markdown {

namespace {

bool isBlank(QByteArrayView text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

qsizetype indentOf(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

qsizetype runOf(QByteArrayView text, char c) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == c) ++i;
    return i;
}

// "*", "-", "+" or digits with "." or ")", followed by a space or the line end.
bool startsListItem(QByteArrayView text) {
    if (text.isEmpty()) return false;
    qsizetype i = 0;
    if (text[0] == '*' || text[0] == '-' || text[0] == '+') {
        i = 1;
    } else {
        while (i < text.size() && i < 10 && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == 0 || i >= text.size() || (text[i] != '.' && text[i] != ')')) return false;
        ++i;
    }
    return i >= text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == '\r';
}

// Past the marks of block quotes and list items that open a line: what follows them is read as if it
// started the line.
qsizetype pastContainerMarks(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '>') {
            ++i;
        } else if ((c == '*' || c == '-' || c == '+') && i + 1 < text.size() &&
                   (text[i + 1] == ' ' || text[i + 1] == '\t')) {
            i += 2;
        } else if (c >= '0' && c <= '9') {
            qsizetype j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (j + 1 >= text.size() || (text[j] != '.' && text[j] != ')') ||
                (text[j + 1] != ' ' && text[j + 1] != '\t'))
                return i;
            i = j + 2;
        } else {
            break;
        }
    }
    return i;
}

// "[label]:" at the start of a line or inside a quote or list item: a definition there counts for the whole
// text too.
bool startsDefinition(QByteArrayView text) {
    const qsizetype i = pastContainerMarks(text);
    if (i >= text.size() || text[i] != '[') return false;
    const qsizetype close = text.indexOf(']', i + 1);
    return close > i + 1 && close + 1 < text.size() && text[close + 1] == ':';
}

}  // namespace

void BlockBoundaries::scan(QByteArrayView source) {
    while (scanned_ < source.size()) {
        const qsizetype end = source.indexOf('\n', scanned_);
        if (end < 0) return;
        line(source.sliced(scanned_, end - scanned_), scanned_);
        scanned_ = end + 1;
    }
}

bool BlockBoundaries::definitionPending(QByteArrayView source) const {
    return definition_ || ((!inFence_ || !fenceAtMargin_) &&
                           startsDefinition(source.sliced(std::min(scanned_, source.size()))));
}

void BlockBoundaries::line(QByteArrayView text, qsizetype start) {
    const qsizetype indent = indentOf(text);
    if (inFence_) {
        // A fence opened inside a quote or a list item ends with it, where no line shows: a definition may
        // stand in what is taken for its code.
        if (!fenceAtMargin_ && startsDefinition(text)) definition_ = true;
        // A closing fence may stand inside a block quote.
        qsizetype at = 0;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '>')) ++at;
        const QByteArrayView closer = text.sliced(at);
        const qsizetype run = runOf(closer, fenceChar_);
        if (run >= fenceLength_ && isBlank(closer.sliced(run))) inFence_ = false;
        previousBlank_ = false;
        return;
    }
    if (isBlank(text)) {
        previousBlank_ = true;
        return;
    }
    if (startsDefinition(text)) definition_ = true;
    if (previousBlank_ && indent == 0 && !startsListItem(text)) last_ = start;
    previousBlank_ = false;
    // A fence opened inside a quote or a list item counts too: until it closes, no boundary is trusted.
    const qsizetype marks = pastContainerMarks(text);
    const QByteArrayView opener = text.sliced(marks);
    if (!opener.isEmpty() && (opener[0] == '`' || opener[0] == '~')) {
        const qsizetype run = runOf(opener, opener[0]);
        // A backtick fence's info text holds no backtick.
        if (run >= 3 && !(opener[0] == '`' && opener.sliced(run).contains('`'))) {
            inFence_ = true;
            fenceAtMargin_ = marks == 0;
            fenceChar_ = opener[0];
            fenceLength_ = run;
        }
    }
}

}  // namespace norv::markdown
