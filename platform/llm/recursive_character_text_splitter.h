#pragma once

#include <QString>
#include <QStringList>

namespace norv::llm {

// Cuts a text into chunks of at most chunkSize characters (UTF-16 code units) that overlap by up to
// chunkOverlap, preferring to cut at the first separator of the list that occurs in the text and falling
// back to the next ones for pieces still too long; the empty separator cuts between single characters
// (never inside a surrogate pair). Separators stay with the text (at the start of the piece they precede);
// chunks are trimmed and empty ones dropped.
class RecursiveCharacterTextSplitter {
public:
    static constexpr int kDefaultChunkSize = 1000;
    static constexpr int kDefaultChunkOverlap = 200;
    static QStringList defaultSeparators() {
        return {QStringLiteral("\n\n"), QStringLiteral("\n"), QStringLiteral(" "), QString()};
    }

    // chunkOverlap must be smaller than chunkSize; otherwise std::invalid_argument.
    explicit RecursiveCharacterTextSplitter(int chunkSize = kDefaultChunkSize,
                                            int chunkOverlap = kDefaultChunkOverlap,
                                            QStringList separators = defaultSeparators());

    int chunkSize() const { return chunkSize_; }
    int chunkOverlap() const { return chunkOverlap_; }

    QStringList splitText(const QString& text) const;

private:
    QStringList split(const QString& text, const QStringList& separators) const;
    QStringList merge(const QStringList& pieces) const;

    int chunkSize_;
    int chunkOverlap_;
    QStringList separators_;
};

}  // namespace norv::llm
