#include "platform/python/chunked_text.h"

#include <algorithm>

namespace norv::python {

namespace {

// The length from which a chunk is given its full room.
constexpr qsizetype kRoomAtOnce = 4096;

bool holdsText(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

// Whether the chunks in order hold `text` (of their total length).
bool sameAs(const std::vector<QString>& chunks, QStringView text) {
    qsizetype at = 0;
    for (const QString& chunk : chunks) {
        if (QStringView(chunk) != text.sliced(at, chunk.size())) return false;
        at += chunk.size();
    }
    return true;
}

}  // namespace

ChunkedText::ChunkedText(const QString& text) : ChunkedText(QString(text)) {}

ChunkedText::ChunkedText(QString&& text) {
    if (text.isEmpty()) return;
    size_ = text.size();
    hasText_ = holdsText(text);
    chunks_.push_back(std::move(text));
}

void ChunkedText::append(QStringView piece) {
    if (piece.isEmpty()) return;
    if (!hasText_) hasText_ = holdsText(piece);
    size_ += piece.size();
    appendToChunks(piece);
}

void ChunkedText::appendToChunks(QStringView piece) {
    while (!piece.isEmpty()) {
        if (chunks_.empty() || chunks_.back().size() >= kChunk) chunks_.emplace_back();
        QString& last = chunks_.back();
        qsizetype take = std::min(kChunk - last.size(), piece.size());
        // A pair cut at the chunk's end goes whole into the next chunk.
        if (take < piece.size() && piece[take - 1].isHighSurrogate()) --take;
        if (take == 0) {
            chunks_.emplace_back();
            continue;
        }
        // A chunk past a few pages gets room for all it will hold at once (and its own characters when a copy
        // shares them), so it never again grows by moving what it holds; a short text stays short.
        if (last.size() + take > kRoomAtOnce && (last.capacity() < kChunk || !last.isDetached()))
            last.reserve(kChunk);
        last.append(piece.first(take));
        piece = piece.sliced(take);
    }
}

void ChunkedText::append(const ChunkedText& other) {
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
    size_ += other.size_;
    hasText_ = hasText_ || other.hasText_;
}

void ChunkedText::clear() {
    chunks_.clear();
    size_ = 0;
    hasText_ = false;
}

QString ChunkedText::text() const {
    if (chunks_.size() == 1) return chunks_.front();
    QString whole;
    whole.reserve(size_);
    for (const QString& chunk : chunks_) whole.append(chunk);
    return whole;
}

QString ChunkedText::mid(qsizetype from, qsizetype length) const {
    from = std::clamp<qsizetype>(from, 0, size_);
    const qsizetype to = length < 0 ? size_ : std::clamp<qsizetype>(from + length, from, size_);
    QString part;
    part.reserve(to - from);
    qsizetype begin = 0;
    for (const QString& chunk : chunks_) {
        const qsizetype end = begin + chunk.size();
        if (end > from && begin < to) {
            const qsizetype first = std::max(from, begin);
            part.append(QStringView(chunk).sliced(first - begin, std::min(to, end) - first));
        }
        if (end >= to) break;
        begin = end;
    }
    return part;
}

ChunkedText ChunkedText::trimmed() const {
    if (!hasText_) return {};
    // The first and the last chunk holding more than white space, and where in them that begins and ends.
    size_t first = 0;
    qsizetype from = -1;
    for (; first < chunks_.size(); ++first) {
        const QString& chunk = chunks_[first];
        const auto at = std::find_if(chunk.begin(), chunk.end(), [](QChar c) { return !c.isSpace(); });
        if (at != chunk.end()) {
            from = at - chunk.begin();
            break;
        }
    }
    size_t last = chunks_.size() - 1;
    qsizetype to = 0;
    for (;; --last) {
        const QString& chunk = chunks_[last];
        const auto at = std::find_if(chunk.rbegin(), chunk.rend(), [](QChar c) { return !c.isSpace(); });
        if (at != chunk.rend()) {
            to = chunk.rend() - at;
            break;
        }
    }
    ChunkedText kept;
    kept.hasText_ = true;
    for (size_t i = first; i <= last; ++i) {
        const QString& chunk = chunks_[i];
        const qsizetype begin = i == first ? from : 0;
        const qsizetype end = i == last ? to : chunk.size();
        if (begin == 0 && end == chunk.size())
            kept.chunks_.push_back(chunk);
        else
            kept.chunks_.push_back(chunk.sliced(begin, end - begin));
        kept.size_ += end - begin;
    }
    return kept;
}

bool operator==(const ChunkedText& a, const ChunkedText& b) {
    if (a.size_ != b.size_) return false;
    // Both walked side by side, each piece as long as the shorter of the two chunks at hand.
    size_t i = 0;
    size_t j = 0;
    qsizetype inA = 0;
    qsizetype inB = 0;
    while (i < a.chunks_.size() && j < b.chunks_.size()) {
        const QStringView x = QStringView(a.chunks_[i]).sliced(inA);
        const QStringView y = QStringView(b.chunks_[j]).sliced(inB);
        const qsizetype length = std::min(x.size(), y.size());
        if (x.first(length) != y.first(length)) return false;
        inA += length;
        inB += length;
        if (inA == a.chunks_[i].size()) {
            ++i;
            inA = 0;
        }
        if (inB == b.chunks_[j].size()) {
            ++j;
            inB = 0;
        }
    }
    return true;
}

bool operator==(const ChunkedText& a, const QString& b) {
    return a.size_ == b.size() && sameAs(a.chunks_, b);
}

}  // namespace norv::python
