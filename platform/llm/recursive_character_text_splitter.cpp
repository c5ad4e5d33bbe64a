#include "platform/llm/recursive_character_text_splitter.h"

#include <stdexcept>
#include <utility>

namespace norv::llm {
namespace {

// The text cut before every occurrence of `separator`, which stays at the start of the piece it precedes;
// the empty separator cuts between characters, keeping surrogate pairs whole. No empty pieces.
QStringList cutKeepingSeparator(const QString& text, const QString& separator) {
    QStringList pieces;
    if (separator.isEmpty()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            pieces.append(text.mid(i, length));
            i += length - 1;
        }
        return pieces;
    }
    qsizetype start = 0;
    qsizetype at = text.indexOf(separator);
    while (at >= 0) {
        if (at > start) pieces.append(text.mid(start, at - start));
        start = at;
        at = text.indexOf(separator, at + separator.size());
    }
    if (start < text.size()) pieces.append(text.mid(start));
    return pieces;
}

}  // namespace

RecursiveCharacterTextSplitter::RecursiveCharacterTextSplitter(int chunkSize, int chunkOverlap,
                                                               QStringList separators)
    : chunkSize_(chunkSize), chunkOverlap_(chunkOverlap), separators_(std::move(separators)) {
    if (chunkSize_ <= 0 || chunkOverlap_ < 0 || chunkOverlap_ >= chunkSize_)
        throw std::invalid_argument("the chunk overlap must be smaller than the chunk size");
    if (separators_.isEmpty()) separators_.append(QString());
}

QStringList RecursiveCharacterTextSplitter::splitText(const QString& text) const {
    return split(text, separators_);
}

QStringList RecursiveCharacterTextSplitter::split(const QString& text, const QStringList& separators) const {
    // The first separator that occurs in the text; the ones after it are for pieces still too long.
    QString separator = separators.last();
    QStringList finer;
    for (qsizetype i = 0; i < separators.size(); ++i) {
        if (separators[i].isEmpty() || text.contains(separators[i])) {
            separator = separators[i];
            finer = separators.mid(i + 1);
            break;
        }
    }
    QStringList chunks;
    QStringList fitting;
    for (const QString& piece : cutKeepingSeparator(text, separator)) {
        if (piece.size() < chunkSize_) {
            fitting.append(piece);
            continue;
        }
        if (!fitting.isEmpty()) chunks += merge(std::exchange(fitting, {}));
        if (finer.isEmpty())
            chunks.append(piece);
        else
            chunks += split(piece, finer);
    }
    if (!fitting.isEmpty()) chunks += merge(fitting);
    return chunks;
}

// Joins consecutive pieces into chunks of at most chunkSize; each new chunk starts with the tail of the
// previous one, as long as that tail is no longer than chunkOverlap.
QStringList RecursiveCharacterTextSplitter::merge(const QStringList& pieces) const {
    QStringList chunks;
    QStringList current;
    qsizetype total = 0;
    auto flush = [&] {
        const QString chunk = current.join(QString()).trimmed();
        if (!chunk.isEmpty()) chunks.append(chunk);
    };
    for (const QString& piece : pieces) {
        if (total + piece.size() > chunkSize_ && !current.isEmpty()) {
            flush();
            while (total > chunkOverlap_ || (total + piece.size() > chunkSize_ && total > 0)) {
                total -= current.first().size();
                current.removeFirst();
            }
        }
        current.append(piece);
        total += piece.size();
    }
    if (!current.isEmpty()) flush();
    return chunks;
}

}  // namespace norv::llm
