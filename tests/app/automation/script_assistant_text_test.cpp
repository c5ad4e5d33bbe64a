/*
 * Compares, mostly character for character, the text that passes between a code editor, its chat
 * and a language model. Prompts are built from editor cells or from search hits; answers are then
 * scanned for fenced JSON action blocks, which are decoded for use and cut out of what the user
 * reads. Tables of cases drive parameterised fixtures, with plain tests for one-off checks and a
 * time limit on large input. The streaming tests take extractUserResponse as their reference, so
 * whole-text cleaning and piecewise cleaning have to change together.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/command/services/chat_text.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"

namespace app::script_assistant {
namespace {

QString repeat(QChar c, int n) {
    return QString(n, c);
}

// Builds a cell from just the parts a case needs; with the code alone it counts as ready but not
// yet run. The running flag comes last here but second in PromptCell, so the aggregate below
// reorders the arguments.
PromptCell cell(QString code, std::optional<QString> output = std::nullopt,
                std::optional<QString> error = std::nullopt,
                std::optional<QDateTime> executedAt = std::nullopt, bool isRunning = false) {
    return PromptCell{std::move(code), isRunning, std::move(output), std::move(error), std::move(executedAt)};
}

TEST(AssistantPromptTexts, HaveTheirFixedSizes) {
    // Sizes count UTF-16 units, not bytes, so changing the length of the prompt text by even one
    // blank fails here and the number must be updated with it.
    EXPECT_EQ(promptHead().size(), 861);
    EXPECT_TRUE(promptHead().startsWith(
        "You are an expert Python coding assistant integrated with an interactive code editor. You can help "
        "users write, execute, and debug Python code."));
    EXPECT_TRUE(promptHead().endsWith("- Python Session Active: "));
    EXPECT_EQ(promptFormat().size(), 4048);
    EXPECT_TRUE(promptFormat().startsWith("## Response Format:"));
    EXPECT_TRUE(promptFormat().endsWith("## Current Code Environment:\nTotal Cells: "));
    EXPECT_EQ(promptNotes().size(), 571);
    EXPECT_TRUE(promptNotes().startsWith("\n\n## Important Notes:\n"));
    EXPECT_TRUE(promptNotes().endsWith("\n"));
    EXPECT_EQ(researchClosing().size(), 972);
    for (const char* heading :
         {"## Code Integration Actions:", "### Create New Code Cell:",
          "### Execute Specific Cell (use 0-based index):", "### Fix Code in Existing Cell:",
          "### Execute New Code Directly:", "### Read Specific Cell Content:",
          "## CRITICAL JSON FORMATTING RULES:", "## Example Response Structure:", "## Response Guidelines:",
          "\"description\": \"Fibonacci function with example usage\""})
        EXPECT_TRUE(promptFormat().contains(QString::fromUtf8(heading))) << heading;
    // Every example block of the format text is itself a well-formed action.
    const QList<ActionBlock> examples = findActionBlocks(promptFormat());
    // ASSERT rather than EXPECT, because examples[3] is read further down and a shorter list would
    // be indexed past its end.
    ASSERT_EQ(examples.size(), 6);
    for (const ActionBlock& block : examples)
        EXPECT_TRUE(decodeActionJson(block.json).object) << block.json.toStdString();
    // The block spells the line break as a JSON escape; decoding has to turn it into a real one,
    // or the Python code would arrive as a single line.
    EXPECT_EQ(decodeActionJson(examples[3].json).object->value("code").toString(),
              "import pandas as pd\nprint(pd.__version__)");
}

// One editor state and the variable parts of its prompt. The fixed texts are left out and joined
// in by the test, so a rewording of them needs no change in these cases.
struct PromptCase {
    const char* name;
    PromptEditor editor;
    QString status;    // what follows the head, up to the execution context
    QString context;   // the execution context
    QString cellList;  // the cell list after the format text and the count
};

class SystemPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(SystemPrompt, IsBuiltFromTheEditor) {
    const PromptCase& c = GetParam();
    const QString count = QString::number(c.editor.cells.size());
    EXPECT_EQ(buildExecutionContext(c.editor), c.context);
    // The order of the joins matters: the head ends in "Python Session Active: " and the status
    // completes that line with Yes or No, while the format text ends in "Total Cells: " and the
    // count completes that one. Two line breaks follow the status whether or not it already ends
    // in one.
    const QString expected = promptHead() + c.status + "\n\n" + c.context + promptFormat() + count + "\n" +
                             c.cellList + promptNotes();
    EXPECT_EQ(buildSystemPrompt(c.editor), expected);
}

// The 250 milliseconds are there to show that the prompt prints whole seconds only, as 10:05:07.
const QDateTime kRunEnd(QDate(2026, 12, 16), QTime(10, 5, 7, 250));

// Limits are probed at their edges: the cell list cuts code after 80 characters, the execution
// context after 200, output after 150 and errors after 100, each adding three dots only when
// something was cut. Running outranks an error, so the last cell shows neither its status nor its
// text "old". Output of blanks alone still means success but gets no Output line. A blank cell is
// counted and listed as [EMPTY] but has no entry in the context, whose heading appears as soon as
// one cell exists.
INSTANTIATE_TEST_SUITE_P(
    Editors, SystemPrompt,
    ::testing::Values(
        PromptCase{"no cells", {}, "No\n- Current Code Cells: 0\n", "", "No code cells exist yet."},
        PromptCase{"a blank cell",
                   {true, std::nullopt, {cell("  \n ")}},
                   "Yes\n- Current Code Cells: 1\n",
                   "## Recent Execution Context:\n",
                   "Cell 0: [EMPTY]"},
        PromptCase{"codes of 80 and 81 characters",
                   {false, std::nullopt, {cell(repeat('a', 80)), cell(repeat('b', 81))}},
                   "No\n- Current Code Cells: 2\n",
                   "## Recent Execution Context:\n### Cell 0:\n```python\n" + repeat('a', 80) +
                       "\n```\n⏸️ Status: Ready for execution\n\n### Cell 1:\n```python\n" +
                       repeat('b', 81) + "\n```\n⏸️ Status: Ready for execution\n\n",
                   "Cell 0: " + repeat('a', 80) + "\nCell 1: " + repeat('b', 80) + "..."},
        PromptCase{
            "the cuts of code, error and output",
            {true,
             QStringLiteral("NameError: x"),
             {cell(repeat('c', 201), std::nullopt, repeat('e', 101)),
              cell("print(1)\nprint(2)", repeat('o', 151), std::nullopt, kRunEnd),
              cell(repeat('d', 200), repeat('p', 150)),
              cell("x = 1", QStringLiteral("  \n"), std::nullopt, kRunEnd),
              cell("while True: pass", std::nullopt, QStringLiteral("old"), std::nullopt, true)}},
            "Yes\n- Current Code Cells: 5\n- Last Error: NameError: x",
            "## Recent Execution Context:\n### Cell 0:\n```python\n" + repeat('c', 200) +
                "...\n```\n❌ Status: Error occurred\nError: " + repeat('e', 100) +
                "...\n\n### Cell 1:\n```python\nprint(1)\nprint(2)\n```\n✅ Status: Successfully "
                "executed\nOutput: " +
                repeat('o', 150) + "...\nExecuted at: 2026-12-16 10:05:07\n\n### Cell 2:\n```python\n" +
                repeat('d', 200) + "\n```\n✅ Status: Successfully executed\nOutput: " + repeat('p', 150) +
                "\n\n### Cell 3:\n```python\nx = 1\n```\n✅ Status: Successfully executed\nExecuted at: "
                "2026-12-16 10:05:07\n\n### Cell 4:\n```python\nwhile True: pass\n```\n⏳ Status: "
                "Currently executing...\n\n",
            "Cell 0: " + repeat('c', 80) + "...\nCell 1: print(1)\nprint(2)\nCell 2: " + repeat('d', 80) +
                "...\nCell 3: x = 1\nCell 4: while True: pass"}),
    norv::test::CaseName());

struct CleaningCase {
    const char* name;
    QString answer;
    QString shown;
};

class Cleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(Cleaning, HidesActionBlocksAndEmptyLines) {
    EXPECT_EQ(extractUserResponse(GetParam().answer), GetParam().shown);
}

// Blocks are cut first and the gaps closed afterwards: removing the first block after "A" leaves
// five line breaks in a row, which shrink to two. A block ends at the first closing brace followed
// by a fence, with blanks allowed between, so the brace inside the string "}" does not end it, and
// a later "} ```" in plain text is not swallowed. Without such an ending the opening stays
// visible.
INSTANTIATE_TEST_SUITE_P(
    Answers, Cleaning,
    ::testing::Values(
        CleaningCase{"an answer without blocks is trimmed", "  Hello\n\nthere \n", "Hello\n\nthere"},
        CleaningCase{"a block at the end goes",
                     "Done.\n\n```json\n{\"action\": \"read_cell\", \"cell_index\": 0}\n```", "Done."},
        CleaningCase{"two blocks and the gap between them go",
                     "A\n```json {\"a\":1} ```\n\n\n\nB\n```json\n{\n \"b\": {\"c\": 2}\n}\n```", "A\n\nB"},
        CleaningCase{"a python block stays", "```python\nprint(1)\n```", "```python\nprint(1)\n```"},
        CleaningCase{"three breaks become two, the blanks around them stay", "a \n \n\t\n b", "a \n\n b"},
        CleaningCase{"two breaks stay", "a\n \nb", "a\n \nb"},
        CleaningCase{"an unclosed block stays", "x ```json {\"a\": 1}", "x ```json {\"a\": 1}"},
        CleaningCase{"a fence without a brace is not a block", "```json\nhello\n```", "```json\nhello\n```"},
        CleaningCase{"the shortest braces end the block", "```json {\"a\": \"}\"} ``` mid } ``` end",
                     "mid } ``` end"}),
    norv::test::CaseName());

// The second block touches the text on both sides and has no blanks inside its fences, so neither
// may be required. Its inner closing brace is followed by another brace, not a fence, and so does
// not end the block.
TEST(ActionBlocks, AreFoundInOrderWithTheirBraces) {
    const QString answer =
        "x\n```json\n{\"action\": \"create_cell\"}\n```\ny```json{\"n\": {\"m\": 1}}```z```json\n{}\n```";
    const QList<ActionBlock> blocks = findActionBlocks(answer);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].json, "{\"action\": \"create_cell\"}");
    EXPECT_EQ(blocks[1].json, "{\"n\": {\"m\": 1}}");
    EXPECT_EQ(blocks[2].json, "{}");
    // begin and end are offsets into the original answer, end being one past the last character.
    // They span the fences too, whereas json holds only the braces and what lies between them.
    EXPECT_EQ(answer.mid(blocks[1].begin, blocks[1].end - blocks[1].begin), "```json{\"n\": {\"m\": 1}}```");
}

struct DecodeCase {
    const char* name;
    QString block;
    QString cleaned;
    bool decodes;
};

class DecodeCleaning : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCleaning, MakesModelJsonDecodable) {
    const DecodeCase& c = GetParam();
    // Both functions receive the raw block. Decoding therefore has to do its own repairs: a caller
    // need not clean the text first.
    EXPECT_EQ(cleanActionJson(c.block), c.cleaned);
    EXPECT_EQ(decodeActionJson(c.block).object.has_value(), c.decodes);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, DecodeCleaning,
    ::testing::Values(DecodeCase{"triple quotes become a string", "{\"code\": \"\"\"print(1)\"\"\"}",
                                 "{\"code\": \"print(1)\"}", true},
                      DecodeCase{"line breaks and their indent become one space",
                                 "{\n  \"a\": 1,\n  \"b\": 2\n}", "{ \"a\": 1, \"b\": 2 }", true},
                      DecodeCase{"a stray backslash is doubled", "{\"code\": \"C:\\dir \\d+\"}",
                                 "{\"code\": \"C:\\\\dir \\\\d+\"}", true},
                      DecodeCase{"escapes stay", "{\"code\": \"a\\n\\\"b\\\"\\\\\"}",
                                 "{\"code\": \"a\\n\\\"b\\\"\\\\\"}", true},
                      DecodeCase{"a unicode escape is doubled", "{\"code\": \"\\u0041\"}",
                                 "{\"code\": \"\\\\u0041\"}", true},
                      DecodeCase{"a raw line break inside a string becomes a space", "{\"code\": \"a\nb\"}",
                                 "{\"code\": \"a b\"}", true},
                      DecodeCase{"an array is not an object", "[1]", "[1]", false},
                      DecodeCase{"a missing brace does not decode", "{\"a\": 1", "{\"a\": 1", false}),
    norv::test::CaseName());

struct FallbackCase {
    const char* name;
    QString block;
    QJsonObject found;
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, FindsEachKeyAtItsFirstOccurrence) {
    // Whole objects are compared, so a key that should not have been found fails the case just as
    // a missing one does.
    EXPECT_EQ(parseJsonAlternatively(GetParam().block), GetParam().found);
}

// Escapes are undone one level, and differently from JSON: two backslashes and an n give a line
// break, two and a t give a tab, four backslashes give one, but a single backslash with n stays as
// two characters. Triple-quoted code keeps its real line breaks and inner quotes. The index
// 99999999999999 would fit in 64 bits yet is refused, and the action read before it is dropped as
// well, so callers get a complete reading or an empty object.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Fallback,
    ::testing::Values(
        FallbackCase{
            "broken json with action and code",
            "{\"action\" : \"create_cell\", \"code\":\"print(\\\"hi\\\")\\\\nx = 1\", \"description\": \"d\"",
            QJsonObject{{"action", "create_cell"}, {"code", "print(\"hi\")\nx = 1"}, {"description", "d"}}},
        FallbackCase{"a triple-quoted code across lines",
                     "{\"action\": \"create_cell\", \"code\": \"\"\"a = 1\nb = \"x\"\n\"\"\",",
                     QJsonObject{{"action", "create_cell"}, {"code", "a = 1\nb = \"x\"\n"}}},
        FallbackCase{"two-character escapes stay", "{\"code\": \"a\\nb\\\\\\\\c\\\\td\"",
                     QJsonObject{{"code", "a\\nb\\c\td"}}},
        FallbackCase{"the index as digits", "{\"action\": \"read_cell\", \"cell_index\" :  12,,}",
                     QJsonObject{{"action", "read_cell"}, {"cell_index", 12}}},
        FallbackCase{"the first occurrence only", "{\"action\": \"fix_cell\" \"action\": \"read_cell\"",
                     QJsonObject{{"action", "fix_cell"}}},
        FallbackCase{"an index too large fails the whole reading",
                     "{\"action\": \"read_cell\", \"cell_index\": 99999999999999}", QJsonObject{}},
        FallbackCase{"nothing found", "{ nonsense", QJsonObject{}}),
    norv::test::CaseName());

// The parameterised cases run under the suite name Blocks/Fallback, so this plain test can share
// the word without clashing with their fixture class.
TEST(Fallback, ReportsAnIndexTooLarge) {
    // The capture has to exist before the call, since the message is written while the index is
    // being read.
    norv::test::ConsoleCapture console;
    EXPECT_TRUE(parseJsonAlternatively("\"cell_index\": 123456789012345678901").isEmpty());
    EXPECT_TRUE(console.contains("Alternative parsing also failed: "));
}

struct TitleCase {
    const char* name;
    QString answer;
    QString title;
};

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, IsTheAnswersFirstFortyCharacters) {
    EXPECT_EQ(chat_text::roomTitle(GetParam().answer), GetParam().title);
}

// The limit applies to the text before the dots, so a cut title is 43 characters long. The Korean
// syllable takes three bytes in UTF-8 but counts as one, which a limit in bytes would get wrong.
INSTANTIATE_TEST_SUITE_P(
    Answers, Title,
    ::testing::Values(TitleCase{"exactly forty is whole", repeat('a', 40), repeat('a', 40)},
                      TitleCase{"forty one is cut", repeat('a', 41), repeat('a', 40) + "..."},
                      TitleCase{"line breaks are spaces and the ends trimmed", "\n Hi\nthere \n", "Hi there"},
                      TitleCase{"korean counts by character", repeat(QChar(0xD55C), 45),
                                repeat(QChar(0xD55C), 40) + "..."}),
    norv::test::CaseName());

TEST(ResearchPrompt, ListsTheHitsAndTheirScores) {
    // Strategy and analysis are taken from the first hit alone; the second carries "ignored" in
    // both places to prove it. Scores are fractions printed as percentages with one decimal,
    // 0.9234 becoming 92.3%, and the content is trimmed.
    SpaceHit first{"문서 A", 0.9234, 0.81, 3, "  first text \n", "multi", "split in two"};
    SpaceHit second{"문서 B", 0.5, 0.25, 1, "second", "ignored", "ignored"};
    const QString prompt = buildResearchPrompt("How?", {first, second});
    EXPECT_EQ(
        prompt,
        "You are an advanced research assistant analyzing information from multiple Space documents.\n\n"
        "Original Question: How?\nSearch Strategy: multi\nSearch Analysis: split in two\n\n"
        "Multi-Query Search Results:\n"
        "출처: 문서 A\n관련도: 92.3% (최고) / 81.0% (평균)\n매칭 수: 3개 쿼리\n내용:\nfirst text\n"
        "\n---\n\n"
        "출처: 문서 B\n관련도: 50.0% (최고) / 25.0% (평균)\n매칭 수: 1개 쿼리\n내용:\nsecond\n" +
            researchClosing());
    for (const char* part : {"Your Expertise:", "Comprehensive Analysis", "Cross-Reference Integration",
                             "Prioritized Information", "Nuanced Understanding",
                             "Response Strategy:", "[🌌 Space name]", "Goal:"})
        EXPECT_TRUE(researchClosing().contains(QString::fromUtf8(part))) << part;
    QList<SpaceHit> many(20, second);
    // Only the first 15 of the 20 hits are listed. Counting the source label works because the
    // fixed texts around the hits do not contain it.
    EXPECT_EQ(buildResearchPrompt("q", many).count("출처: "), 15);
    // With no hits there is no first one to read the strategy from, so placeholders must stand in
    // for both values.
    EXPECT_TRUE(buildResearchPrompt("q", {}).contains("Search Strategy: unknown\nSearch Analysis: N/A\n"));
}

// The repeated piece is 22 characters long, which makes 45,455 openings. Each closing brace is
// followed by an x, so no block ever ends, although another fence comes soon after.
TEST(ActionBlocks, AMegabyteOfOpeningsIsReadInOnePass) {
    // Openings that never close, braces without fences and long runs of blank lines: text a backtracking
    // pattern would walk again from every opening.
    QString answer;
    while (answer.size() < 1'000'000) answer += "```json {\"a\": \"}x  \n\n\n";
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(findActionBlocks(answer).isEmpty());
    // No block is removed here; the text gets shorter because each run of three line breaks
    // shrinks to two.
    EXPECT_EQ(extractUserResponse(answer).size() < answer.size(), true);
    EXPECT_FALSE(cleanActionJson(answer).isEmpty());
    // The only key in the text is "a", which is not one the fallback looks for, so it has to
    // search to the end and return nothing.
    EXPECT_TRUE(parseJsonAlternatively(answer).isEmpty());
    // Generous enough for a loaded machine; a pass per opening would take minutes.
    EXPECT_LT(timer.elapsed(), 10000);
}

}  // namespace
}  // namespace app::script_assistant

namespace app::script_assistant {
namespace {

// Every way the pieces may fall: the cleaned text after each piece is the whole text cleaned at once.
TEST(StreamingResponse, EqualsCleaningTheWholeTextAfterEveryPiece) {
    const QStringList answers = {
        "Plain answer \n\n\n\n with gaps.\n",
        "  Intro\n\n```python\nprint(1)\n```\n\n\n```json\n{\n  \"action\": \"create_cell\",\n  \"code\": "
        "\"print(1)\"\n}\n```\n\n\n\nTail ```json {\"a\": 1} ``` end\n\n",
        "```json {\"x\": \"}\"} ``` mid } ``` end ```json\n{ never closed",
        "```json\n\n\n{}\n```\n\n\nA ```jsonx {} ``` ```json {\"b\": 2}\n\n\n```\n\n\n\nB  \n\n",
        "Unicode 한국어 ✅\n\n\n\n```json {\"code\": \"\\\"\"}```"};
    for (const QString& answer : answers) {
        // Sizes below seven split every "```json" opening between pieces, while 64 can deliver a
        // whole short block at once.
        for (int size : {1, 2, 3, 5, 7, 11, 64}) {
            // The object gathers the pieces it is given, so each run needs a fresh one.
            StreamingResponse streaming;
            for (qsizetype at = 0; at < answer.size(); at += size) {
                // append returns the whole visible text so far, not an addition to it, and the
                // result may be shorter than the last one: an open block is shown until its
                // closing fence is complete and then disappears. A view must replace its text, not
                // extend it.
                const QString shown = streaming.append(answer.mid(at, size));
                // For the last piece at + size may pass the end; mid and left both stop there, so
                // the two sides still cover the same text.
                ASSERT_EQ(shown, extractUserResponse(answer.left(at + size)))
                    << answer.toStdString() << " in pieces of " << size << " up to " << at + size;
            }
        }
    }
}

TEST(StreamingResponse, PseudoRandomTextsInPseudoRandomPieces) {
    // The atoms are fragments of the block syntax, so that fences and braces meet by chance in
    // orders nobody would write by hand; "```" followed by "json" also forms an opening.
    const QStringList atoms = {"```json", "```", " {",     "{", "}",  "\"",
                               "\n",      " ",   "\n\n\n", "a", "x}", "json"};
    // A fixed seed repeats the same texts and pieces on every run, so a failure can be reproduced.
    // Texts and piece sizes draw from one sequence: adding an atom changes the rounds that follow.
    quint32 seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The low eight bits are
    // dropped because they repeat after short periods. Results run from 0 to bound - 1, and bound
    // must not be zero.
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        QString answer;
        const int count = 5 + int(next(40));
        for (int i = 0; i < count; ++i) answer += atoms[int(next(quint32(atoms.size())))];
        StreamingResponse streaming;
        qsizetype at = 0;
        while (at < answer.size()) {
            // Pieces are 1 to 6 characters long; the added 1 rules out an empty piece, so the loop
            // always advances.
            const qsizetype size = 1 + next(6);
            ASSERT_EQ(streaming.append(answer.mid(at, size)), extractUserResponse(answer.left(at + size)))
                << answer.toStdString() << " up to " << at + size;
            at += size;
        }
    }
}

}  // namespace
}  // namespace app::script_assistant
