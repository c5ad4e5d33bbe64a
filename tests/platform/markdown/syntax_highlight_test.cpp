/*
 * Checks code colouring at two levels. The first tests look a language up, run its table over a
 * text and inspect the spans, line states and formats that come out. The later ones feed Markdown
 * to a MarkdownRenderer, whole or piece by piece, and read the colours back from the
 * QTextDocument. A span is a start, a length and a role; a palette turns the role into a format.
 */
#include "platform/markdown/syntax_highlight.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/markdown/markdown_renderer.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::markdown {
namespace {

// The text each span of `code` covers, with its role.
std::vector<std::pair<QString, SyntaxRole>> pieces(const QString& language, const QString& code) {
    const SyntaxRules* rules = syntaxRules(language);
    std::vector<std::pair<QString, SyntaxRole>> found;
    if (!rules) return found;
    for (const SyntaxSpan& span : highlightCode(*rules, code))
        found.emplace_back(code.mid(span.start, span.length), span.role);
    return found;
}

// Text and role must both match exactly: a span covering def and the space after it would not
// count as def.
bool has(const std::vector<std::pair<QString, SyntaxRole>>& found, const QString& text, SyntaxRole role) {
    return std::find(found.begin(), found.end(), std::pair{text, role}) != found.end();
}

TEST(SyntaxRules, NamesAndAliasesFindTheirTables) {
    // Asserted first, because two failed lookups would both be null and pass the pointer
    // comparisons below.
    ASSERT_NE(syntaxRules(u"python"), nullptr);
    EXPECT_EQ(syntaxRules(u"py"), syntaxRules(u"python"));
    EXPECT_EQ(syntaxRules(u" Python "), syntaxRules(u"python"));
    EXPECT_EQ(syntaxRules(u"C++"), syntaxRules(u"cpp"));
    EXPECT_EQ(syntaxRules(u"ts")->name, u"typescript");
    EXPECT_EQ(syntaxRules(u"sh")->name, u"bash");
    EXPECT_EQ(syntaxRules(u"brainfudge"), nullptr);
    EXPECT_EQ(syntaxRules(u""), nullptr);
    EXPECT_TRUE(syntaxLanguages().contains(u"javascript"));
}

TEST(SyntaxRules, PythonKeywordsStringsCommentsNumbersAndCalls) {
    const auto found = pieces(u"python"_qs, u"def add(a, b):  # 더하기\n    return print(\"#x\", 42)\n"_qs);
    EXPECT_TRUE(has(found, u"def"_qs, SyntaxRole::Keyword));
    EXPECT_TRUE(has(found, u"add"_qs, SyntaxRole::Function));
    EXPECT_TRUE(has(found, u"# 더하기"_qs, SyntaxRole::Comment));
    EXPECT_TRUE(has(found, u"return"_qs, SyntaxRole::Keyword));
    // A comment sign inside a string is part of the string.
    EXPECT_TRUE(has(found, u"\"#x\""_qs, SyntaxRole::String));
    EXPECT_TRUE(has(found, u"42"_qs, SyntaxRole::Number));
    // print stands before a parenthesis just as add does, yet its role is Type: the role of the
    // word itself wins over that of a call.
    EXPECT_TRUE(has(found, u"print"_qs, SyntaxRole::Type));
}

TEST(SyntaxRules, SpansRunOverLinesAndTheLineStateCarriesThem) {
    const SyntaxRules& rules = *syntaxRules(u"js");
    std::vector<SyntaxSpan> spans;
    const int open = highlightLine(rules, u"let a = 1; /* one", kSyntaxStateNone, spans);
    EXPECT_NE(open, kSyntaxStateNone);
    spans.clear();
    // The state returned by the first line is handed in here, so this text begins inside the
    // comment. Its first 8 characters, up to the closing sign, are comment, the space at 8 belongs
    // to no span, and const starts at 9.
    EXPECT_EQ(highlightLine(rules, u"still */ const b", open, spans), kSyntaxStateNone);
    ASSERT_GE(spans.size(), 2u);
    EXPECT_EQ(spans[0], (SyntaxSpan{0, 8, SyntaxRole::Comment}));
    EXPECT_EQ(spans[1], (SyntaxSpan{9, 5, SyntaxRole::Keyword}));

    // One string over three lines gives a span for each line, without the line ends. The if inside
    // it is string text; the one after the closing quotes is a keyword.
    const auto found = pieces(u"python"_qs, u"x = \"\"\"a\nif b\n\"\"\" if c"_qs);
    EXPECT_TRUE(has(found, u"\"\"\"a"_qs, SyntaxRole::String));
    EXPECT_TRUE(has(found, u"if b"_qs, SyntaxRole::String));
    EXPECT_TRUE(has(found, u"\"\"\""_qs, SyntaxRole::String));
    EXPECT_TRUE(has(found, u"if"_qs, SyntaxRole::Keyword));
}

TEST(SyntaxRules, FormatsCarryThePaletteAndNothingForUnknownLanguages) {
    SyntaxPalette palette;
    palette.keyword = QColor(1, 2, 3);
    const QList<QTextLayout::FormatRange> ranges = highlightFormats(u"go", u"func main() {}", palette);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges[0].start, 0);
    EXPECT_EQ(ranges[0].length, 4);
    EXPECT_EQ(ranges[0].format.foreground().color(), QColor(1, 2, 3));
    EXPECT_TRUE(syntaxFormat(SyntaxRole::Comment, palette).fontItalic());
    EXPECT_TRUE(highlightFormats(u"klingon", u"func main() {}").isEmpty());
}

// Every language's table applied to a text that mixes everything: spans stay inside it, in order.
struct LanguageCase {
    std::string name;  // the table's own name
};

// Several listed names may lead to one table, as ts and typescript would, so tables are told apart
// by their own name and each gets one case. Every listed language must have a table, since the
// lookup result is dereferenced.
std::vector<LanguageCase> everyTable() {
    std::vector<LanguageCase> cases;
    for (const QString& language : syntaxLanguages()) {
        const std::string name = syntaxRules(language)->name.toStdString();
        if (std::none_of(cases.begin(), cases.end(), [&](const LanguageCase& c) { return c.name == name; }))
            cases.push_back({name});
    }
    return cases;
}

class EveryLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(EveryLanguage, SpansStayInsideTheTextAndInOrder) {
    const QString code =
        u"/* a\n\"b\\\" c\" 'd' `e ${f}` # g -- h\n<x y=\"1\"> 0x1F 3.5e2 if(x) {}\n"
        u"\"\"\" i\n''' j <!-- k"_qs;
    const std::vector<SyntaxSpan> spans =
        highlightCode(*syntaxRules(QString::fromStdString(GetParam().name)), code);
    // End of the previous span. The next may start right there but not before it: after a span
    // from 0 to 4, a start of 4 passes and 3 fails.
    int last = 0;
    for (const SyntaxSpan& span : spans) {
        EXPECT_GE(span.start, last);
        EXPECT_GT(span.length, 0);
        EXPECT_LE(span.start + span.length, code.size());
        last = span.start + span.length;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryLanguage, ::testing::ValuesIn(everyTable()), norv::test::CaseName());

// A document's colour at the first occurrence of `word` in it.
QColor colourOf(QTextDocument& document, const QString& word) {
    const QTextCursor found = document.find(word);
    if (found.isNull()) return {};
    QTextCursor at(&document);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat().foreground().color();
}

TEST(CodeBlockColouring, AWholeTextColoursItsCodeBlocks) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.setMarkdown(u"```python\nimport os\nvalue = 1\n```\n\n```\nimport nothing\n```\n"_qs);
    EXPECT_EQ(colourOf(document, u"import os"_qs), SyntaxPalette().keyword);
    EXPECT_EQ(colourOf(document, u"1\n"_qs.trimmed()), SyntaxPalette().number);
    // A block that names no language keeps one colour.
    EXPECT_EQ(colourOf(document, u"import nothing"_qs), renderer.style().textColor);
    // The code copied is the code as written.
    EXPECT_EQ(renderer.codeBlock(0), u"import os\nvalue = 1"_qs);
}

TEST(CodeBlockColouring, AStreamedBlockIsColouredOnceItsFenceCloses) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    renderer.append(u"코드:\n\n```python\nimport os\n"_qs);
    EXPECT_EQ(colourOf(document, u"import"_qs), renderer.style().textColor);
    renderer.append(u"x = 2\n"_qs);
    EXPECT_EQ(colourOf(document, u"import"_qs), renderer.style().textColor);
    renderer.append(u"```"_qs);
    EXPECT_EQ(colourOf(document, u"import"_qs), SyntaxPalette().keyword);
    renderer.append(u"\n\n끝"_qs);
    EXPECT_EQ(colourOf(document, u"import"_qs), SyntaxPalette().keyword);
}

TEST(CodeBlockColouring, ABlockThatChangesAfterItWasColouredGoesBackToOneColour) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    // A longer fence: a shorter bare fence line closes nothing and is code.
    renderer.append(u"~~~~js\nconst a = 1;\n~~~"_qs);
    // With ~~~ as the last text the block is already coloured. The next piece makes that line
    // code, so the block is open again and loses its colours until ~~~~ arrives.
    EXPECT_EQ(colourOf(document, u"const"_qs), SyntaxPalette().keyword);
    renderer.append(u"\nlet b;\n"_qs);
    EXPECT_EQ(colourOf(document, u"const"_qs), renderer.style().textColor);
    renderer.append(u"~~~~\n"_qs);
    EXPECT_EQ(colourOf(document, u"const"_qs), SyntaxPalette().keyword);
    EXPECT_EQ(colourOf(document, u"let"_qs), SyntaxPalette().keyword);
}

TEST(CodeBlockColouring, AStyleWithoutColouringLeavesCodeInOneColour) {
    QTextDocument document;
    MarkdownRenderer renderer(&document);
    MarkdownStyle style;
    style.colourCode = false;
    // The style goes in before the text, so colouring is already off when the block is rendered.
    renderer.setStyle(style);
    renderer.setMarkdown(u"```python\nimport os\n```\n"_qs);
    EXPECT_EQ(colourOf(document, u"import"_qs), style.textColor);
}

}  // namespace
}  // namespace norv::markdown
