// Code blocks of answers are coloured by the rules of the language they name. The first byte picks the
// language, the rest is the code: whatever it holds, the spans stay inside it and in order, and colouring
// it line by line with the state carried gives the same spans.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/markdown/syntax_highlight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::markdown;
    if (size < 1) return 0;
    static const QStringList languages = syntaxLanguages();
    const SyntaxRules* rules = syntaxRules(languages[data[0] % languages.size()]);
    NORV_FUZZ_CHECK(rules != nullptr);
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const std::vector<SyntaxSpan> spans = highlightCode(*rules, code);
    int last = 0;
    for (const SyntaxSpan& span : spans) {
        NORV_FUZZ_CHECK(span.start >= last && span.length > 0 && span.start + span.length <= code.size());
        last = span.start + span.length;
    }
    std::vector<SyntaxSpan> byLine;
    int state = kSyntaxStateNone;
    qsizetype start = 0;
    for (const QString& line : code.split(u'\n')) {
        const size_t first = byLine.size();
        state = highlightLine(*rules, line, state, byLine);
        for (size_t i = first; i < byLine.size(); ++i) byLine[i].start += int(start);
        start += line.size() + 1;
    }
    NORV_FUZZ_CHECK(byLine == spans);
    return 0;
}
