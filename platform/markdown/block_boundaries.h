#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace norv::markdown {

// Finds, in Markdown that grows at its end, the places where everything before is finished: a line start
// after a blank line, outside fenced code, where the line begins at the margin with something that cannot
// continue what came before (not a list item, which could join an earlier list). Reading the text before
// and after such a place separately gives the same blocks as reading it whole. A link reference
// definition can change any earlier link, so once one appears the caller must read the whole text again.
class BlockBoundaries {
public:
    // Reads the complete lines of `source` not read yet (`source` only ever grows).
    void scan(QByteArrayView source);
    // The last boundary found, 0 for none.
    qsizetype last() const { return last_; }
    bool sawDefinition() const { return definition_; }
    // Whether a definition was seen, or the unfinished last line of `source` reads as one already.
    bool definitionPending(QByteArrayView source) const;
    void reset() { *this = BlockBoundaries(); }

private:
    void line(QByteArrayView text, qsizetype start);

    qsizetype scanned_ = 0;
    qsizetype last_ = 0;
    bool previousBlank_ = false;
    bool inFence_ = false;
    // The fence opened at the line's start, not inside a quote, a list item or an indent.
    bool fenceAtMargin_ = true;
    char fenceChar_ = 0;
    qsizetype fenceLength_ = 0;
    bool definition_ = false;
};

}  // namespace norv::markdown
