/*
 * Checks how fetched pages are narrowed down to the context for a question. Markdown is cut into
 * sections at its headings, the question is turned into keywords, the sections are scored against
 * them, and the best ones are joined into one text with their sources. These steps are static
 * functions tested on literal values. The last test covers the list of pages held in the shared
 * state container, which it disposes before and after use.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/services/web_content_filter_service.h"
#include "app/common/services/web_content_notifier.h"
#include "platform/state/state.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

// Reduces sections to their titles in order, so a failed comparison stays readable.
QStringList sectionTitles(const QList<MarkdownSection>& sections) {
    QStringList out;
    for (const MarkdownSection& section : sections) out.append(section.title);
    return out;
}

struct SplitCase {
    const char* name;
    QString markdown;
    QList<MarkdownSection> sections;
};

TEST(WebContentFilterTest, MarkdownIsCutAtHeadings) {
    const QString u = QStringLiteral("https://a.example");
    // Text before the first heading gets a fixed intro title, and an empty page still gives one
    // empty section. An indented heading counts as a heading; its title loses every #, while the
    // content keeps the heading line.
    const QList<SplitCase> cases = {
        {"no heading",
         QStringLiteral("just text\nmore"),
         {{QStringLiteral("(도입부)"), QStringLiteral("just text\nmore"), u}}},
        {"empty", QString(), {{QStringLiteral("(도입부)"), QString(), u}}},
        {"intro and headings",
         QStringLiteral("intro\n# One\nbody one\n  ## C# and F#\nbody two\n"),
         {{QStringLiteral("(도입부)"), QStringLiteral("intro"), u},
          {QStringLiteral("One"), QStringLiteral("# One\nbody one"), u},
          {QStringLiteral("C and F"), QStringLiteral("## C# and F#\nbody two"), u}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebContentFilterService::splitIntoSections(c.markdown, u), c.sections);
    }
}

TEST(WebContentFilterTest, KeywordsDropKoreanEndingsAndScoreMatches) {
    // The ending is dropped only where it closes the text: the trailing space shields it here, and
    // the result is merely trimmed.
    EXPECT_EQ(WebContentFilterService::preprocessKoreanText(QStringLiteral(" 사과를 ")),
              QStringLiteral("사과를"));
    EXPECT_EQ(WebContentFilterService::preprocessKoreanText(QStringLiteral("사과를")),
              QStringLiteral("사과"));
    // Letters are lowercased and one ending goes, with no second pass over what remains.
    EXPECT_EQ(WebContentFilterService::preprocessKoreanText(QStringLiteral("Ab이지요")),
              QStringLiteral("ab이지"));
    // A word with an ending gives two keywords, with and without it.
    EXPECT_EQ(WebContentFilterService::extractKoreanKeywords(QStringLiteral("맛있는 사과를")),
              (QStringList{QStringLiteral("맛있는"), QStringLiteral("사과"), QStringLiteral("사과를")}));
    EXPECT_EQ(WebContentFilterService::extractKoreanKeywords(QStringLiteral("a B b")), QStringList());

    // The title holds the shorter keyword but not the longer one, so only the shorter earns title
    // points.
    const MarkdownSection section{QStringLiteral("사과 이야기"), QStringLiteral("사과 사과를 먹다"),
                                  QString()};
    // "사과": title 10 + preprocessed title 8 + 5×2 + 3×2 in the content (preprocessed: "사과 사과를 먹"),
    // pair "사과" 1 + 0.5. "사과를": content 5 + preprocessed 3; pairs "사과" 1.5, "과를" 0.5.
    EXPECT_DOUBLE_EQ(WebContentFilterService::calculateKeywordScore(QStringLiteral("사과를"), section),
                     10 + 8 + 10 + 6 + 1.5 + 5 + 3 + 1.5 + 0.5);
    // A one-character keyword never comes from a question; a question of such words scores nothing.
    EXPECT_DOUBLE_EQ(WebContentFilterService::calculateKeywordScore(QStringLiteral("사"), section), 0);
}

TEST(WebContentFilterTest, TheBestSectionsBecomeTheContext) {
    // Twelve matching sections here and one on the first page make 13 candidates, more than the 10
    // that are kept.
    QString many;
    for (int i = 0; i < 12; ++i) many += QStringLiteral("# 고양이 %1\n고양이\n").arg(i);
    const QList<WebPageContent> pages = {
        {QStringLiteral("https://a.example"), QString(), QString(),
         QStringLiteral("intro\n# 강아지\n개 이야기\n# 고양이 집\n고양이")},
        {QStringLiteral("https://b.example"), QString(), QString(), many},
    };
    norv::test::ConsoleCapture console;
    const QList<MarkdownSection> chosen =
        WebContentFilterService::filterWebContents(QStringLiteral("고양이"), pages);
    ASSERT_EQ(chosen.size(), 10);
    EXPECT_FALSE(sectionTitles(chosen).contains(QStringLiteral("강아지")));

    // No section matches these words, so the first three in page order are returned instead of
    // nothing.
    const QList<MarkdownSection> fallback =
        WebContentFilterService::filterWebContents(QStringLiteral("zz qq"), pages);
    EXPECT_EQ(sectionTitles(fallback), (QStringList{QStringLiteral("(도입부)"), QStringLiteral("강아지"),
                                                    QStringLiteral("고양이 집")}));
    EXPECT_TRUE(console.contains(
        QStringLiteral("⚠️ 점수 기준을 만족하는 섹션이 없어서 전체 섹션 중 일부를 "
                       "fallback으로 반환")));
    // The fallback needs sections to choose from; without pages the result is empty.
    EXPECT_TRUE(WebContentFilterService::filterWebContents(QStringLiteral("q"), {}).isEmpty());

    EXPECT_EQ(WebContentFilterService::sectionsToContext({}), QString());
    // Neighbouring sections from one address share a single source line, so u1 is written once for
    // A and B.
    EXPECT_EQ(
        WebContentFilterService::sectionsToContext(
            {{QStringLiteral("A"), QStringLiteral("# A\na"), QStringLiteral("u1")},
             {QStringLiteral("B"), QStringLiteral("# B\nb"), QStringLiteral("u1")},
             {QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("u2")}}),
        QStringLiteral("## 🌐 웹에서 가져온 관련 정보\n\n**출처**: u1\n\n### A\n# A\na\n\n### B\n# B\nb\n\n"
                       "**출처**: u2\n\n### C\nc\n\n"));
}

TEST(WebContentNotifierTest, PagesAreAppendedAndCleared) {
    // The container is shared by the whole process, so pages left by another test are dropped
    // first.
    norv::container().dispose();
    const WebPageContent page{QStringLiteral("https://a.example"), QStringLiteral("A"), QStringLiteral("a"),
                              QStringLiteral("a")};
    EXPECT_TRUE(norv::container().read(webContentProvider).isEmpty());
    auto& notifier = norv::container().notifier(webContentProvider);
    notifier.addWebContent(page);
    // Adding the same page again keeps both copies; there is no check for duplicates.
    notifier.addWebContent(page);
    EXPECT_EQ(norv::container().read(webContentProvider), (QList<WebPageContent>{page, page}));
    notifier.clearWebContents();
    EXPECT_TRUE(norv::container().read(webContentProvider).isEmpty());
    norv::container().dispose();
}

}  // namespace
}  // namespace app::test
