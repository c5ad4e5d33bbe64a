/*
 * Pins down the prompts that ChatInitializationService builds for different model names and checks
 * how it reads the answers that come back. The prompt messages are built while the global tables
 * initialise, and one parameterised test then compares their roles and contents with fixed copies,
 * so a change of wording in the service has to be repeated here. The Gemini decomposition prompt
 * is checked by its opening sentence and the order of its pieces instead. The two parsers run over
 * tables of raw answers with the console captured, so both the result and the error line that goes
 * with a fallback are checked.
 */
#include "app/common/services/chat_initialization_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "app/features/notes/models/note_model.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using norv::llm::ChatMessages;
using norv::llm::ChatRole;

// Called with parentheses this is an ordinary function, not the u8 literal prefix. It decodes the
// bytes at run time, which suits the texts holding Hangul or arrows.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a note whose content is a list of two insert operations: the given text in bold, then a
// bare newline. Both test notes share one creation time, so their date lines in the expected
// prompts are identical.
NoteModel note(const QString& id, const QString& title, const QString& text) {
    NoteModel n;
    n.id = id;
    n.title = title;
    QJsonObject bold;
    bold.insert(QStringLiteral("bold"), true);
    QJsonObject first;
    first.insert(QStringLiteral("insert"), text);
    // QJsonObject keeps its keys sorted, so the order of these inserts is lost and "attributes"
    // comes before "insert" when iterating. The expected prompts still show insert first, so that
    // order has to come from the service.
    first.insert(QStringLiteral("attributes"), bold);
    // Without attributes, this operation has to appear as {insert: \n} alone, with no empty
    // attributes entry and with the newline unescaped.
    QJsonObject second;
    second.insert(QStringLiteral("insert"), QStringLiteral("\n"));
    n.content = QJsonArray{first, second};
    // All six fractional digits have to survive into the prompt: the expected line reads
    // 2026-03-04 05:06:07.123456Z, with the T turned into a space.
    n.createdAt = BackendTime::read(QStringLiteral("2026-03-04T05:06:07.123456Z"));
    return n;
}

// One prompt with what it should hold. Entries of roles and texts belong to the message at the
// same index, so a new case needs one role and one text for each message.
struct PromptCase {
    const char* name;
    ChatMessages messages;
    QList<ChatRole> roles;
    QStringList texts;
};

// gtest finds this through the argument's namespace, so it has to stay beside PromptCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const PromptCase& c, std::ostream* out) {
    *out << c.name;
}

class PromptTextsTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTextsTest, MessagesAreExactlyTheFixedTexts) {
    const PromptCase& c = GetParam();
    // Fatal on purpose: the loop indexes the expected lists by message number, so a differing
    // count must stop the test before it reads past their end.
    ASSERT_EQ(c.messages.size(), c.texts.size());
    for (int i = 0; i < c.messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.messages[i].role, c.roles[i]);
        EXPECT_EQ(c.messages[i].content, c.texts[i]);
    }
}

// Globals of one source file initialise from top to bottom. The prompt table calls the service
// with these values while it is being built, so they have to stay above it.
const QString kQuestion = QStringLiteral("What did I write about Qt?");
// Two notes are the fewest that show what separates the blocks. The second has Hangul and a
// newline inside its text, which the prompts must carry through raw.
const QList<NoteModel> kNotes = {
    note(QStringLiteral("n1"), QStringLiteral("Qt notes"), QStringLiteral("Signals")),
    note(QStringLiteral("n2"), u8("둘째"), u8("내용\n둘"))};
const QString kContext = QStringLiteral("### context");

const QString kKeywordSystem = QStringLiteral(
    "You are a precise keyword extractor. Extract ONLY the most relevant keywords directly from the input "
    "text.\n"
    "1. Focus on nouns, names, and specific terms mentioned in the query\n"
    "2. Do NOT add keywords not mentioned or implied in the text\n"
    "3. Do NOT generate related but unmentioned concepts\n"
    "4. Return 2-5 keywords maximum\n"
    "5. Return ONLY in this exact JSON format: {\"keywords\": [\"keyword1\", \"keyword2\", \"keyword3\"]}");

// Shared by the Claude and Gemini ranking cases. The separator stands between notes and not after
// the last: the first block ends in a newline, then come an empty line, --- and the ID of n2. The
// Korean default prompt differs, putting --- ahead of both notes.
const QString kEnglishBlocks =
    QStringLiteral(
        "ID: n1\nTitle: Qt notes\nContent: [{insert: Signals, attributes: {bold: true}}, {insert: \n}]\n"
        "Date: 2026-03-04 05:06:07.123456Z\n"
        "\n---\n") +
    u8("ID: n2\nTitle: 둘째\nContent: [{insert: 내용\n둘, attributes: {bold: true}}, {insert: \n}]\n"
       "Date: 2026-03-04 05:06:07.123456Z\n");

// The display name picks the wording: Claude and Gemini names get their own, while OpenAI-4.1,
// Qwen3 and Grok-4 get the default. Message order matters as well: default ranking and answer
// prompts put the human question first and the system text after it, the other cases start with
// the system text. The default ranking prompt also repeats the question inside its system text.
const QList<PromptCase> kPromptCases = {
    {"keywords",
     ChatInitializationService::getKeywordExtractionMessages(kQuestion, QStringLiteral("Claude-4-sonnet")),
     {ChatRole::System, ChatRole::Human},
     {kKeywordSystem, kQuestion}},
    {"ranking_default",
     ChatInitializationService::getRankingMessages(kQuestion, kNotes, QStringLiteral("OpenAI-4.1")),
     {ChatRole::Human, ChatRole::System},
     {kQuestion,
      u8("다음은 사용자의 질문과 검색된 노트들입니다. 각 노트의 관련성을 평가해주세요.\n"
         "질문: What did I write about Qt?\n\n"
         "노트 목록:\n"
         "---\nID: n1\n제목: Qt notes\n내용: [{insert: Signals, attributes: {bold: true}}, {insert: \n}]\n"
         "작성일: 2026-03-04 05:06:07.123456Z\n"
         "\n"
         "---\nID: n2\n제목: 둘째\n내용: [{insert: 내용\n둘, attributes: {bold: true}}, {insert: \n}]\n"
         "작성일: 2026-03-04 05:06:07.123456Z\n"
         "\n\n"
         "각 노트에 대해 다음 정보를 포함하여 응답해주세요:\n"
         "- 노트ID,평가점수,선정이유\n"
         "- 평가점수는 1-10 사이의 숫자\n"
         "- 각 노트는 새로운 줄에 작성\n"
         "- 다른 설명 없이 위 형식으로만 응답\n")}},
    {"ranking_claude",
     ChatInitializationService::getRankingMessages(kQuestion, kNotes, QStringLiteral("Claude-3.5-haiku")),
     {ChatRole::System, ChatRole::Human},
     {QStringLiteral(
          "You are a note evaluation assistant. Your task is to evaluate the relevance of each note to "
          "the query.\n\n"
          "Output format instructions:\n"
          "1. For each note, output exactly one line\n"
          "2. Each line must follow this format: noteId,score,explanation\n"
          "3. Score must be 1-10\n"
          "4. No additional text or explanations\n"
          "5. No headers or formatting\n\n"
          "Example of valid output:\n"
          "abc123,8,comprehensive analysis of the topic\n"
          "def456,6,partial coverage with some gaps"),
      QStringLiteral("Query: What did I write about Qt?\n\nNotes to evaluate:\n") + kEnglishBlocks}},
    {"ranking_gemini",
     ChatInitializationService::getRankingMessages(kQuestion, kNotes, QStringLiteral("Gemini-2.5-flash")),
     {ChatRole::System, ChatRole::Human},
     {QStringLiteral("Evaluate the relevance of each note to the given query.\n"
                     "For each note, generate a single line in this format:\n"
                     "noteId,score,explanation\n\n"
                     "Rules:\n"
                     "- score must be between 1 and 10\n"
                     "- explanation should be brief but informative\n"
                     "- no headers or additional text\n"
                     "- one note per line\n\n"
                     "Example format:\n"
                     "abc123,8,highly relevant content with specific examples\n"
                     "def456,5,partially relevant but lacks detail\n"),
      QStringLiteral("Query: What did I write about Qt?\n\nNotes:\n") + kEnglishBlocks}},
    {"answer_default",
     ChatInitializationService::getResponseGenerationMessages(kQuestion, kContext, QStringLiteral("Qwen3")),
     {ChatRole::Human, ChatRole::System},
     {kQuestion, u8("검색된 노트 정보를 바탕으로 답변을 생성해주세요:\n### context\n\n"
                    "답변 작성 지침:\n"
                    "1. 사용자의 질문에 직접적으로 답변\n"
                    "2. 노트의 내용을 인용할 때는 출처(제목)를 명시\n"
                    "3. 시간적 맥락이 중요한 경우 작성 날짜 정보 포함\n"
                    "4. 정보가 불완전하거나 추가 질문이 필요한 경우 명시\n"
                    "5. 답변은 마크다운 형식으로 작성\n"
                    "6. 관련 노트들 간의 연관성이 있다면 함께 설명\n"
                    "7. 각 노트가 선정된 이유를 자연스럽게 설명에 포함\n")}},
    {"answer_claude",
     ChatInitializationService::getResponseGenerationMessages(kQuestion, kContext,
                                                              QStringLiteral("Claude-4-sonnet")),
     {ChatRole::System, ChatRole::Human},
     {QStringLiteral("You are a research assistant synthesizing information from multiple notes.\n\n"
                     "Output requirements:\n"
                     "1. Use markdown formatting\n"
                     "2. Cite sources explicitly\n"
                     "3. Structure response logically\n"
                     "4. Address query directly\n"
                     "5. Note information gaps\n"
                     "6. Include temporal context\n"
                     "7. Explain note relevance naturally"),
      QStringLiteral("Question: What did I write about Qt?\n\nReference Information:\n### context\n\n"
                     "Provide a comprehensive response.")}},
    {"answer_gemini",
     ChatInitializationService::getResponseGenerationMessages(kQuestion, kContext,
                                                              QStringLiteral("Gemini-2.5-pro")),
     {ChatRole::System, ChatRole::Human},
     {QStringLiteral("Generate a comprehensive response based on the provided notes.\n\n"
                     "Requirements:\n"
                     "1. Use markdown formatting\n"
                     "2. Cite sources using note titles\n"
                     "3. Structure the response clearly\n"
                     "4. Focus on direct answers\n"
                     "5. Highlight temporal context when relevant\n"
                     "6. Note any information gaps"),
      QStringLiteral("Query: What did I write about Qt?\n\nAvailable Information:\n### context\n\n"
                     "Generate a well-structured response addressing the query.")}},
    {"decomposition_default",
     ChatInitializationService::getMultiQueryDecompositionMessages(kQuestion, QStringLiteral("Grok-4")),
     {ChatRole::System, ChatRole::Human},
     {QStringLiteral(
          "Analyze the complexity of the user's question and break it into focused search queries if "
          "needed.\n\n"
          "Rules:\n"
          "- Simple, single-topic questions: 1 query\n"
          "- Complex, multi-aspect questions: 2-4 queries\n"
          "- Each query should be specific and focused\n"
          "- Target different components of the question\n\n"
          "Respond in JSON format:\n"
          "{\n"
          "  \"strategy\": \"single|multiple\",\n"
          "  \"reasoning\": \"Why you chose this approach\",\n"
          "  \"queries\": [\"optimized search queries\"]\n"
          "}"),
      kQuestion}},
    {"decomposition_claude",
     ChatInitializationService::getMultiQueryDecompositionMessages(kQuestion,
                                                                   QStringLiteral("Claude-4-sonnet")),
     {ChatRole::System, ChatRole::Human},
     {u8("You are an expert at analyzing complex questions and breaking them into focused search queries.\n\n"
         "Task: Analyze the user's question and determine if it should be broken into multiple search "
         "queries.\n\n"
         "Guidelines:\n"
         "- Simple questions → 1 optimized query\n"
         "- Complex questions with multiple aspects → 2-4 focused queries\n"
         "- Each query should target a specific component or angle\n"
         "- Avoid redundancy between queries\n\n"
         "Response format (JSON only):\n"
         "{\n"
         "  \"strategy\": \"single|multiple\",\n"
         "  \"reasoning\": \"Your analysis\",\n"
         "  \"queries\": [\"list\", \"of\", \"queries\"]\n"
         "}\n\n"
         "Break down the following question appropriately:"),
      kQuestion}},
};

// The last argument generates the suffix of each test's name. gtest accepts only letters, digits
// and underscores there, and no duplicates.
INSTANTIATE_TEST_SUITE_P(Prompts, PromptTextsTest, ::testing::ValuesIn(kPromptCases), norv::test::CaseName());

TEST(PromptFamiliesTest, GeminiDecompositionFollowsItsOutlineForBothNames) {
    const ChatMessages pro = ChatInitializationService::getMultiQueryDecompositionMessages(
        kQuestion, QStringLiteral("Gemini-2.5-pro"));
    const ChatMessages flash = ChatInitializationService::getMultiQueryDecompositionMessages(
        kQuestion, QStringLiteral("Gemini-2.5-flash"));
    // Compares the whole lists, roles included, so the outline checks below need to look at only
    // one of the two.
    EXPECT_EQ(pro, flash);
    // Fatal because both messages are indexed below.
    ASSERT_EQ(pro.size(), 2);
    EXPECT_EQ(pro[1], norv::llm::ChatMessage::human(kQuestion));
    const QString& text = pro[0].content;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("You are a query decomposition expert. Analyze complex questions and "
                                       "break them into focused search queries.")));
    // The order is part of the check. Since the search for "multiple" starts after "Examples:", a
    // mention in the output format above cannot satisfy it, and "single" has to follow the machine
    // learning question.
    const QStringList inOrder = {QStringLiteral("Your task:"),
                                 QStringLiteral("Output format (JSON):"),
                                 QStringLiteral("\"reasoning\": \"Brief explanation of your approach\""),
                                 QStringLiteral("\"queries\": [\"query1\", \"query2\", \"query3\"]"),
                                 QStringLiteral("Examples:"),
                                 QStringLiteral("\"strategy\": \"multiple\""),
                                 QStringLiteral("How does machine learning work?"),
                                 QStringLiteral("\"strategy\": \"single\"")};
    qsizetype at = 0;
    for (const QString& piece : inOrder) {
        SCOPED_TRACE(piece.toStdString());
        const qsizetype found = text.indexOf(piece, at);
        // A missing piece gives -1, which is below any start position, zero included, so one
        // comparison covers both missing and misplaced pieces. Being fatal, it also keeps -1 from
        // becoming the next start.
        ASSERT_GE(found, at);
        // Moves past the match, so the next piece can neither reuse nor overlap it.
        at = found + piece.size();
    }
    // "gemini-2.5-pro" is not a display name: the default wording.
    EXPECT_EQ(ChatInitializationService::familyOf(QStringLiteral("gemini-2.5-pro")), PromptFamily::Default);
}

// The flag tells apart two ways of ending without a proper list: an empty result that is silent,
// and a fallback that reports a parse error.
struct KeywordCase {
    const char* answer;
    QStringList keywords;
    bool printsError;
};

// With no opening and closing brace pair the result is empty and silent, even if the answer has
// commas. A null or absent "keywords" is empty too. Braces around something unusable report an
// error and split the whole answer at commas, trimming pieces and dropping empty ones: "{Qt, ,
// signals}" gives "{Qt" and "signals}".
TEST(ParseKeywordsTest, ReadsTheObjectOrFallsBackToCommas) {
    // The last case shows that the JSON runs from the first { to the last }, not to the matching
    // one: the trailing " x}" spoils an otherwise good object. Its result still starts with "[1]",
    // so the fallback takes the full answer and not just the braced part.
    const QList<KeywordCase> cases = {
        {R"(Sure! {"keywords": ["Qt", "signals"]} hope it helps)", {"Qt", "signals"}, false},
        {R"({"keywords": null})", {}, false},
        {R"({"other": 1})", {}, false},
        {"no braces, at all", {}, false},
        {"Qt, , signals }", {}, false},
        {"{Qt, , signals}", {"{Qt", "signals}"}, true},
        {R"({"keywords": "Qt"})", {R"({"keywords": "Qt"})"}, true},
        {R"({"keywords": [1, 2]})", {R"({"keywords": [1)", "2]}"}, true},
        {R"([1] {"keywords": ["a"]} x})", {R"([1] {"keywords": ["a"]} x})"}, true},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.answer);
        // Made anew for each case, so an error line printed by one cannot count for the next.
        norv::test::ConsoleCapture console;
        EXPECT_EQ(ChatInitializationService::parseKeywords(QString::fromUtf8(c.answer)), c.keywords);
        EXPECT_EQ(console.contains(u8("키워드 파싱 에러: ")), c.printsError);
    }
}

struct MultiQueryCase {
    const char* answer;
    MultiQueryResult result;
};

// Stricter than the keyword parser: an answer without braces is an error here. Any failure yields
// one query, the whole answer trimmed, with strategy "single". A list in "queries" is required,
// while a missing strategy becomes "single" and a missing reasoning stays empty. A strategy of the
// wrong type, such as 2, discards even a good query list.
TEST(ParseMultiQueryResultTest, ReadsTheObjectOrFallsBackToTheWholeAnswer) {
    // Doubles as the marker for failure: the loop expects an error line exactly in the cases whose
    // reasoning equals this text, so a new failing case has to use it.
    const QString fallback = QStringLiteral("Fallback to single query due to parsing error");
    const QList<MultiQueryCase> cases = {
        {R"(Here: {"strategy": "multiple", "reasoning": "two parts", "queries": ["a", "b"]} done)",
         {{"a", "b"}, "multiple", "two parts"}},
        {R"({"queries": ["only"]})", {{"only"}, "single", ""}},
        {"  just a question?  ", {{"just a question?"}, "single", fallback}},
        {R"( {"strategy": "single"} )", {{R"({"strategy": "single"})"}, "single", fallback}},
        {R"({"queries": "a"})", {{R"({"queries": "a"})"}, "single", fallback}},
        {R"({"queries": ["a"], "strategy": 2})",
         {{R"({"queries": ["a"], "strategy": 2})"}, "single", fallback}},
        {R"({broken)", {{"{broken"}, "single", fallback}},
    };
    for (const MultiQueryCase& c : cases) {
        SCOPED_TRACE(c.answer);
        norv::test::ConsoleCapture console;
        const MultiQueryResult result =
            ChatInitializationService::parseMultiQueryResult(QString::fromUtf8(c.answer));
        EXPECT_EQ(result.queries, c.result.queries);
        EXPECT_EQ(result.strategy, c.result.strategy);
        EXPECT_EQ(result.reasoning, c.result.reasoning);
        EXPECT_EQ(console.contains(QStringLiteral("Multi-query parsing error: ")),
                  c.result.reasoning == fallback);
    }
    // The loop checks just the prefix of the error line. This call, whose result does not matter,
    // pins the full message for an answer without JSON.
    norv::test::ConsoleCapture console;
    ChatInitializationService::parseMultiQueryResult(QStringLiteral("none"));
    EXPECT_TRUE(console.contains(QStringLiteral("Multi-query parsing error: No JSON found in response")));
}

}  // namespace
}  // namespace app
