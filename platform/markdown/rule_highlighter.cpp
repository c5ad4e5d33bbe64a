#include "platform/markdown/rule_highlighter.h"

namespace norv::markdown {

RuleHighlighter::RuleHighlighter(const SyntaxRules& rules, const SyntaxPalette& palette,
                                 QTextDocument* document)
    : QSyntaxHighlighter(document), rules_(rules), palette_(palette) {}

void RuleHighlighter::highlightBlock(const QString& text) {
    // A block never coloured before reports -1, which is also the table's "nothing open".
    spans_.clear();
    const int state = highlightLine(rules_, text, previousBlockState(), spans_);
    for (const SyntaxSpan& span : spans_)
        setFormat(span.start, span.length, syntaxFormat(span.role, palette_));
    setCurrentBlockState(state);
}

}  // namespace norv::markdown
