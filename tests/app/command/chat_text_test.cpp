/*
 * Checks three functions that prepare chat text: one splits reasoning from the answer, one
 * rewrites links and line breaks in source text, and one makes a room title from an answer. Each
 * has a case struct, a fixture without state of its own and one test body comparing exact strings,
 * so a new rule is covered by adding a case to its table.
 */
#include "app/features/command/services/chat_text.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

using chat_text::parseThinkingContent;
using chat_text::processSourceText;
using chat_text::roomTitle;

// In the cases where thinking is empty, normal equals the input to the last blank line: text
// without reasoning must not be trimmed or rejoined.
struct ThinkingCase {
    const char* name;
    QString input;
    QString thinking;
    QString normal;
};

class ParseThinkingContent : public ::testing::TestWithParam<ThinkingCase> {};

TEST_P(ParseThinkingContent, SplitsReasoningFromTheAnswer) {
    const auto split = parseThinkingContent(GetParam().input);
    EXPECT_EQ(split.thinking, GetParam().thinking);
    EXPECT_EQ(split.normal, GetParam().normal);
}

// Think blocks come first in the order they appear, then the paragraphs recognised as reasoning,
// joined by blank lines. With a and b in think blocks and an "Extracted content: x" paragraph
// before them, the reasoning is a, b, then that paragraph, and only Body is left as the answer.
// The word Function is matched with its capital, so "a function here" stays in the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseThinkingContent,
    ::testing::Values(
        ThinkingCase{"no reasoning comes back unchanged with its blank lines", "\n\nHello\n\nWorld\n\n", "",
                     "\n\nHello\n\nWorld\n\n"},
        ThinkingCase{"closed think block opening the answer", "<think> plan \n</think>\n\nAnswer", "plan",
                     "Answer"},
        ThinkingCase{"unclosed think block stays in the answer", "<think>plan\n\nAnswer", "",
                     "<think>plan\n\nAnswer"},
        ThinkingCase{"empty think block alone does not count", "<think> </think>Answer", "",
                     "<think> </think>Answer"},
        ThinkingCase{"a paragraph mentioning Function is reasoning", "Intro\n\nThe Function call ran\n\nEnd",
                     "The Function call ran", "Intro\n\nEnd"},
        ThinkingCase{"extracted content paragraphs follow the think blocks",
                     "Extracted content: x\n\n<think>a</think>Body\n\n<think>b</think>",
                     "a\n\nb\n\nExtracted content: x", "Body"},
        ThinkingCase{"lower-case function is an ordinary word", "a function here", "", "a function here"}),
    norv::test::CaseName());

// Where output equals input, the case guards text that must not be rewritten.
struct SourceCase {
    const char* name;
    QString input;
    QString output;
};

class ProcessSourceText : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ProcessSourceText, RewritesLinksAndTableBreaks) {
    EXPECT_EQ(processSourceText(GetParam().input), GetParam().output);
}

// A broken article link loses its title and gets a label from the host, so news.example.com gives
// "example". Line break tags become two spaces, two slashes and a space, in either letter case and
// with or without a slash, but only in table rows that end in a line break. In the fourth case
// x<br>y follows the table after a blank line and keeps its tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessSourceText,
    ::testing::Values(SourceCase{"article link on one line is also a compact link and stays",
                                 "See [🔗 News, [기사 링크](https://news.example.com/a)]",
                                 "See [🔗 News, [기사 링크](https://news.example.com/a)]"},
                      SourceCase{"article link broken after its comma becomes a compact link",
                                 "See [🔗 News,\n[기사 링크](https://news.example.com/a)",
                                 "See [🔗 example](https://news.example.com/a)"},
                      SourceCase{"line break tag in a table row", "| a<br>b | c |\n", "| a  // b | c |\n"},
                      SourceCase{"upper-case and closed tags in a table run",
                                 "| a<BR/>b |\n| c<br />d |\n\nx<br>y", "| a  // b |\n| c  // d |\n\nx<br>y"},
                      SourceCase{"line break tag outside a table stays", "a<br>b\n", "a<br>b\n"},
                      SourceCase{"a table row without a closing line break is no run", "| a<br>b |",
                                 "| a<br>b |"}),
    norv::test::CaseName());

struct TitleCase {
    const char* name;
    QString answer;
    QString title;
};

class RoomTitle : public ::testing::TestWithParam<TitleCase> {};

// The units are the UTF-16 units QString counts in. The three dots come on top of the forty, so a
// cut title can be 43 units long.
TEST_P(RoomTitle, IsTheAnswerOnOneLineCutAtFortyUnits) {
    EXPECT_EQ(roomTitle(GetParam().answer), GetParam().title);
}

// The emoji takes two units. After 39 letters it would fill units 40 and 41, so the cut falls back
// to 39 letters; after 38 it fills 39 and 40 and stays whole. Markdown is reduced to its text
// before counting: forty letters between double asterisks are 44 units as written, yet the title
// is not cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomTitle,
    ::testing::Values(TitleCase{"two lines become one", "Hello\nWorld", "Hello World"},
                      TitleCase{"exactly forty stays whole", QString(40, u'a'), QString(40, u'a')},
                      TitleCase{"forty one is cut", QString(41, u'a'), QString(40, u'a') + "..."},
                      TitleCase{"trimmed after the line breaks are replaced", "\n  hi  \n", "hi"},
                      TitleCase{"never half a surrogate pair", QString(39, u'a') + QStringLiteral("😀b"),
                                QString(39, u'a') + "..."},
                      TitleCase{"a whole pair before the cut stays",
                                QString(38, u'a') + QStringLiteral("😀bc"),
                                QString(38, u'a') + QStringLiteral("😀...")},
                      TitleCase{"a heading and emphasis read as their text",
                                "## The **plan**\n\nFirst *step*", "The plan First step"},
                      TitleCase{"a list and a link read as their text",
                                "- one [site](https://a.example)\n- two", "one site two"},
                      TitleCase{"a table reads as its cells", "| a | b |\n|---|---|\n| c | d |", "a b c d"},
                      TitleCase{"the marks do not count toward the cut",
                                QStringLiteral("**") + QString(40, u'a') + "**", QString(40, u'a')}),
    norv::test::CaseName());

}  // namespace
}  // namespace app::test
