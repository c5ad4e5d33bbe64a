#pragma once

#include <QSyntaxHighlighter>
#include <vector>

#include "platform/markdown/syntax_highlight.h"

namespace norv::markdown {

// Colours an editable document by a language's rule table (the same one that colours rendered code
// blocks), line by line: each block starts in the state its previous block ended in, so a triple-quoted
// string or block comment carries over lines and is recoloured when an edit opens or closes it.
class RuleHighlighter : public QSyntaxHighlighter {
public:
    RuleHighlighter(const SyntaxRules& rules, const SyntaxPalette& palette, QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    const SyntaxRules& rules_;
    SyntaxPalette palette_;
    std::vector<SyntaxSpan> spans_;
};

}  // namespace norv::markdown
