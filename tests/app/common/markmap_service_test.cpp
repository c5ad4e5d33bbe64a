/*
 * Checks the path from a user's text to a mind-map page: the model call that restructures the text
 * into markdown, the removal of code fences from an answer, and the HTML that carries the
 * markdown. The restructuring tests run the shared MarkmapService instance against a fake model
 * server, whose address the fixture puts in the environment, and then compare the request the
 * server received, the returned content and the console lines. The page tests need no server: they
 * cut the template text out of the generated HTML and decode it as the page's script would.
 * Escaping is thus checked twice, by its exact form and by the round trip back to the markdown.
 */
#include "app/common/services/markmap_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "tests/app/shared/llm_test_env.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_llm_server.h"

namespace app::test {
namespace {

using norv::test::FakeLlmServer;

// What the page's mind-map script does to the template text before rendering it.
QString decodeTemplate(const QString& text) {
    // Matches "<", one backslash, then a backslash, "/" or "!". One backslash is dropped per
    // match, so "<\/script>" gives "</script>", while "<\\/script>" gives "<\/script>" and a
    // backslash the user typed survives.
    static const QRegularExpression escaped(QStringLiteral(R"(<\\([\\/!]))"));
    return QString(text).replace(escaped, QStringLiteral("<\\1"));
}

// The text inside the page's template element.
QString templateText(const QString& page) {
    // The whole opening markup is matched, not just the script tag, because the page holds other
    // script elements.
    const QString open = QStringLiteral(R"(<div class="markmap"><script type="text/template">)");
    const qsizetype start = page.indexOf(open);
    if (start < 0) return QStringLiteral("<no template>");
    // HTML ends a script element at its closing tag in either letter case. Searching the same way
    // means an unescaped "</SCRIPT" in the markdown would cut the text short here, as it would in
    // a browser.
    const qsizetype end = page.indexOf(QStringLiteral("</script>"), start, Qt::CaseInsensitive);
    return page.mid(start + open.size(), end - start - open.size());
}

// The members initialise in declaration order: the server has to exist before env can take its
// address, and env is undone before the server goes away. Tests set server.reply before calling,
// since the answer is produced during the wait.
class MarkmapRestructuringTest : public ::testing::Test {
protected:
    // Blocks until the task has finished, so the caller can inspect the server's requests and the
    // console right after it returns.
    MarkmapContent restructured(const QString& text, const QString& key) {
        return norv::test::wait(
            MarkmapService::instance().processTextForMarkmapWithLLM(text, key, QStringLiteral("OpenAI-4.1")));
    }
    // Drops the notice, for tests that look at the markdown alone.
    QString restructure(const QString& text, const QString& key) { return restructured(text, key).markdown; }

    FakeLlmServer server{FakeLlmServer::Protocol::OpenAI};
    ScopedEnv env{"OPENAI_BASE_URL=" + server.baseUrl().toString().toUtf8() + "\n"};
};

TEST_F(MarkmapRestructuringTest, SendsOnePromptAtLowTemperatureAndStripsTheFence) {
    // Spaces stand outside the fence on both sides, so the expected result needs trimming as well
    // as removal of the fence lines.
    server.reply.pieces = {QStringLiteral("  ```markdown\n# 🧠 주제\n## 가지\n- 잎\n```  ")};
    norv::test::ConsoleCapture console;
    EXPECT_EQ(restructure(QStringLiteral("원문 텍스트"), server.apiKey),
              QStringLiteral("# 🧠 주제\n## 가지\n- 잎"));

    // Asserted rather than expected, because first() on an empty list is invalid. A size of one
    // also rules out a repeated call.
    ASSERT_EQ(server.requestBodies().size(), 1);
    const QJsonObject body = server.requestBodies().first();
    EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.3);
    // toBool() gives false for a missing key too, so leaving "stream" out of the body passes as
    // well as sending false.
    EXPECT_FALSE(body.value(QStringLiteral("stream")).toBool());
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0][QStringLiteral("role")].toString(), QStringLiteral("system"));
    const QString system = messages[0][QStringLiteral("content")].toString();
    EXPECT_TRUE(system.startsWith(QStringLiteral("# Markmap 최적화 전문가\n")));
    // The rules are looked up one by one, so the rest of the system prompt may be reworded without
    // breaking the test, while these limits on depth, node length and output form have to stay.
    for (const char* rule :
         {"- **최대 4레벨까지만** 사용 (# ~ ####)", "- 각 노드는 **50자 이내**로 제한",
          "## ✅ 출력 형식 - 매우 중요!", "- **순수 마크다운 텍스트만** 반환",
          "- 바로 #으로 시작하는 마크다운 반환", "- 추가 설명이나 주석 없이 마크다운만 출력"})
        EXPECT_TRUE(system.contains(QString::fromUtf8(rule))) << rule;
    EXPECT_EQ(messages[1][QStringLiteral("role")].toString(), QStringLiteral("user"));
    // Compared whole: the user's text sits between the two "---" lines with nothing added to it.
    EXPECT_EQ(messages[1][QStringLiteral("content")].toString(),
              QStringLiteral(
                  "다음 텍스트를 마인드맵(Markmap)에 최적화된 구조화된 마크다운으로 변환해주세요:\n\n---\n"
                  "원문 텍스트\n---\n\n위 내용을 명확한 계층 구조를 가진 마인드맵용 마크다운으로 "
                  "변환해주세요.\n"));

    const QStringList lines = console.lines();
    const qsizetype start = lines.indexOf(QStringLiteral("=== LLM을 사용한 Markmap 최적화 시작 ==="));
    // Without this stop a missing start line would give -1, and mid(0, 3) would compare unrelated
    // lines from the top of the output.
    ASSERT_GE(start, 0);
    // The three lines must follow the start line directly and in this order. Lengths are in UTF-16
    // units: the input is 2 + 1 + 3 = 6, and the result is 7 + 1 + 5 + 1 + 3 = 17, where the brain
    // emoji counts as two.
    EXPECT_EQ(lines.mid(start + 1, 3),
              (QStringList{QStringLiteral("=== LLM 최적화 완료 ==="), QStringLiteral("원본 길이: 6"),
                           QStringLiteral("처리 후 길이: 17")}));
    // The answer is the user's text restructured: only its length is printed.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("🧠 주제"))) << line.toStdString();
}

// A failed model call is not passed on as an exception: the caller gets its own text back and the
// cause goes to the console.
TEST_F(MarkmapRestructuringTest, AFailingCallGivesTheTextUnchanged) {
    norv::test::ConsoleCapture console;
    // The spaces at both ends show that the text comes back as given, not trimmed the way a model
    // answer is.
    const QString text = QStringLiteral("  그대로 돌아올 텍스트  ");
    // This key differs from server.apiKey, which is what makes the call fail.
    const MarkmapContent content = restructured(text, QStringLiteral("sk-wrong"));
    EXPECT_EQ(content.markdown, text);
    // An empty notice separates this outcome from a cut answer, which also returns the original
    // text but explains itself on the page.
    EXPECT_TRUE(content.notice.isEmpty());
    EXPECT_EQ(console.startingWith(QStringLiteral("LLM 텍스트 전처리 오류: ")).size(), 1);
    EXPECT_FALSE(console.contains(QStringLiteral("=== LLM 최적화 완료 ===")));
}

// A cut answer would drop the end of the text from the mind map: the text shows whole, and the bar says why.
TEST_F(MarkmapRestructuringTest, ACutAnswerIsNotUsedAndTheNoticeSaysSo) {
    server.reply.pieces = {QStringLiteral("# 잘린 마인드맵\n## 가지")};
    // "length" is the finish reason the OpenAI protocol gives when an answer stops at the token
    // limit. The markdown received so far looks well formed, so this field is the one sign that
    // the answer is incomplete.
    server.reply.finishReason = QStringLiteral("length");
    norv::test::ConsoleCapture console;
    const QString text = QStringLiteral("원문 전체");
    const MarkmapContent content = restructured(text, server.apiKey);
    EXPECT_EQ(content.markdown, text);
    EXPECT_EQ(content.notice, MarkmapService::kCutNotice);
    // The check above would hold for whatever wording the constant has; this one makes sure the
    // notice tells the reader that the answer was cut.
    EXPECT_TRUE(content.notice.contains(QStringLiteral("잘려"))) << content.notice.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("=== LLM 최적화 완료 ===")));
}

// Unlike a failed model call, blank text is an error for the caller: openMarkmap throws before it
// spends a request or opens a window.
TEST_F(MarkmapRestructuringTest, BlankTextFailsBeforeAnyModelCall) {
    norv::test::ConsoleCapture console;
    // Stays in place if nothing is thrown, so the comparison below then fails with a readable
    // text. An exception of another type is not caught and fails the test by itself.
    std::string message = "no failure";
    try {
        norv::test::wait(MarkmapService::instance().openMarkmap(QStringLiteral(" \n\t "), server.apiKey,
                                                                QStringLiteral("OpenAI-4.1")));
    } catch (const MarkmapError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "마크다운 내용이 비어있습니다.");
    EXPECT_TRUE(server.requestBodies().isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("Markmap 생성 오류: 마크다운 내용이 비어있습니다.")));
    // The service instance is shared, so a window left marked as open here would carry over into
    // later tests.
    EXPECT_FALSE(MarkmapService::instance().isWebviewOpen());
}

TEST(MarkmapCodeBlocksTest, FencesAreRemovedAndTheRestKept) {
    // The cases cover a fence around the whole text, one without a language, no fence at all, a
    // fence in the middle, and one with trailing spaces that is never closed. Inline code in
    // single backticks stays, and blank lines at both ends go.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("```markdown\n# A\n- b\n```"), QStringLiteral("# A\n- b")},
        {QStringLiteral("```\n# A\n```\n"), QStringLiteral("# A")},
        {QStringLiteral("\n\n# A\n- `code` stays\n"), QStringLiteral("# A\n- `code` stays")},
        {QStringLiteral("# A\n```markdown\n## B\n```\n## C"), QStringLiteral("# A\n## B\n## C")},
        {QStringLiteral("```markdown   \n\n# A"), QStringLiteral("# A")},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(MarkmapService::removeCodeBlocks(input), expected);
    }
}

TEST(MarkmapPageTest, HoldsTheMarkdownEscapedOnlyWhereItCouldEndTheTemplate) {
    // "</" before script and "<!--" get a backslash after "<". The comment opening matters because
    // "<!--<script>" makes an HTML parser read past the next closing script tag. Opening tags,
    // backticks and "${x}" stay as they are. Text that already looks escaped gains one more
    // backslash, so decoding can tell it from real escapes.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("# 제목\n- 항목 `코드` ${x} <b>굵게</b>"),
         QStringLiteral("# 제목\n- 항목 `코드` ${x} <b>굵게</b>")},
        {QStringLiteral("- </script><script>alert(1)</script>"),
         QStringLiteral("- <\\/script><script>alert(1)<\\/script>")},
        {QStringLiteral("- </SCRIPT >"), QStringLiteral("- <\\/SCRIPT >")},
        {QStringLiteral("- <!--<script>"), QStringLiteral("- <\\!--<script>")},
        {QStringLiteral(R"(- <\/script> and <\!-- stay apart)"),
         QStringLiteral(R"(- <\\/script> and <\\!-- stay apart)")},
        {QStringLiteral("- %2 %1 %3"), QStringLiteral("- %2 %1 %3")},
    };
    // A recognisable stand-alone statement, so the check at the end can find the script inlined
    // unchanged as the last element of the body.
    const QString script = QStringLiteral("window.loaderRan = true;");
    for (const auto& [markdown, encoded] : cases) {
        SCOPED_TRACE(markdown.toStdString());
        const QString page = MarkmapService::generateMarkmapHTML(markdown, script);
        EXPECT_EQ(templateText(page), encoded);
        // The round trip is the rule that counts: whatever escaping is applied, the page's script
        // must get back exactly the user's markdown. The "%2 %1 %3" case would come back altered
        // if placeholders were filled in after the markdown had been inserted.
        EXPECT_EQ(decodeTemplate(templateText(page)), markdown);
        // The template, the page's own script and the mind-map script: nothing else closes an element.
        EXPECT_EQ(page.count(QRegularExpression(QStringLiteral("</script"),
                                                QRegularExpression::CaseInsensitiveOption)),
                  3);
        EXPECT_TRUE(page.contains(QStringLiteral("<script>window.loaderRan = true;</script>\n</body>")));
    }
}

TEST(MarkmapPageTest, ANoticeShowsOnTheHeaderBarOnlyWhenThereIsOne) {
    // The notice is inserted as text, not markup: its tags must come out as entities, and its "%1"
    // must survive the filling of the page's own placeholders.
    const QString noticed = MarkmapService::generateMarkmapHTML(QStringLiteral("# A"), QString(),
                                                                QStringLiteral("<b>잘림</b> %1"));
    EXPECT_TRUE(noticed.contains(QStringLiteral(
        R"(<p>내용을 마인드맵으로 시각화</p><p class="notice">&lt;b&gt;잘림&lt;/b&gt; %1</p></div>)")));
    EXPECT_FALSE(MarkmapService::generateMarkmapHTML(QStringLiteral("# A"), QString())
                     .contains(QStringLiteral(R"(class="notice")")));
}

TEST(MarkmapPageTest, CarriesTheFixedTexts) {
    // The mind-map script is left empty, so whatever is found or ruled out below comes from the
    // page itself.
    const QString page = MarkmapService::generateMarkmapHTML(QStringLiteral("# A"), QString());
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"ko\">")));
    for (const char* text :
         {"<meta charset=\"UTF-8\">", "content=\"width=device-width, initial-scale=1.0\"",
          "<title>Markmap - 마인드맵</title>", "🧠 Mind Mapping Content", "내용을 마인드맵으로 시각화",
          "📁 파일 경로 보기", "노드 클릭: 확장/축소 | 드래그: 이동 | 휠: 수직이동 | 더블클릭: 줌",
          "calc(100vh - 90px)", "📁 임시 파일 위치:", "💾 저장 방법:", "• 파일 탐색기에서 위 경로로 이동",
          "• HTML 파일을 원하는 위치로 복사", "※ 이 파일은 창이 닫히면 자동으로 삭제됩니다", "8000",
          "✅ 마인드맵 렌더링 완료!", "autoLoader: { toolbar: true, manual: false }", "\"F11\""})
        EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
    // Nothing is fetched: the page names no outside address.
    EXPECT_FALSE(page.contains(QStringLiteral("http")));
    // Together with the check for "http" this also rules out relative and protocol-relative
    // sources, so scripts have to be inlined.
    EXPECT_FALSE(page.contains(QStringLiteral("src=")));
}

}  // namespace
}  // namespace app::test
