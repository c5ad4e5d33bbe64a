/*
 * Checks which links of a chat answer become reference cards and how the panel lists and opens
 * them. The first case tests the static card rules on a table of links; the second builds a panel
 * from a response, reads its list model row by row and clicks through to a replaced URL opener.
 * That opener is shared by the whole process, so it is reset before the case ends.
 */
#include "app/features/command/views/spaces/url_references_panel.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/common/services/url_launcher_service.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

TEST(UrlReferenceCards, CardsNeedATitleThatIsNotErrorAndAUrl) {
    struct Case {
        UrlInfo link;
        bool card;
        std::optional<QString> snippet;
    };
    // Card and snippet are decided separately: the second link gets no card because of its title,
    // yet its snippet is still given. The word error is matched in any letter case, in titles and
    // in snippets, and an empty snippet counts as none.
    const Case cases[] = {
        {{"제목", "https://a.example", "요약"}, true, QStringLiteral("요약")},
        {{"Error", "https://a.example", "요약"}, false, QStringLiteral("요약")},
        {{"eRrOr", "https://a.example", ""}, false, std::nullopt},
        {{"", "https://a.example", ""}, false, std::nullopt},
        {{"제목", "", ""}, false, std::nullopt},
        {{"제목", "https://a.example", "ERROR"}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlReferencesPanel::_buildUrlCard(c.link), c.card) << c.link.title.toStdString();
        EXPECT_EQ(UrlReferencesPanel::cardSnippet(c.link), c.snippet) << c.link.snippet.toStdString();
    }
}

TEST(UrlReferencesPanel, ListsCitedThenFoundPagesAndOpensThemThroughTheLauncher) {
    QList<QUrl> opened;
    // Stands in for the desktop's browser. It notes each address and returns false for one host,
    // which the launcher has to treat as a failed launch. It refers to a local list, so it must
    // not stay installed after this case.
    UrlLauncherService::setOpener([&](const QUrl& url) {
        opened.append(url);
        return url.host() != QLatin1String("refused.example");
    });
    int closes = 0;
    ChatResponse response;
    response.referencedUrls = {{"인용", "https://a.example/x", "s"}, {"error", "https://b.example", ""}};
    response.searchResultUrls = {{"찾음", "https://refused.example", ""}};
    UrlReferencesPanel panel(response, [&] { ++closes; });
    panel.resize(300, 600);
    panel.show();
    EXPECT_EQ(panel.width(), 300);
    EXPECT_EQ(panel.title(), QStringLiteral("참고문헌"));
    UrlReferenceModel* model = panel.model();
    // The cited link titled "error" gets no row, so the first group has one card: 2 rows, 1 gap
    // and 2 more rows make 5.
    ASSERT_EQ(model->rowCount(), 5);  // heading, card, gap, heading, card
    EXPECT_EQ(model->index(0).data(UrlReferenceModel::HeadingRole).toString(), QStringLiteral("인용된 출처"));
    EXPECT_EQ(model->index(1).data().toString(), QStringLiteral("인용"));
    EXPECT_TRUE(model->index(2).data(UrlReferenceModel::GapRole).toBool());
    EXPECT_EQ(model->index(3).data(UrlReferenceModel::HeadingRole).toString(), QStringLiteral("검색 결과"));

    Q_EMIT panel.list()->clicked(model->index(1));
    norv::test::ConsoleCapture console;
    Q_EMIT panel.list()->clicked(model->index(4));
    ASSERT_TRUE(norv::test::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://a.example/x")));
    // Both pages were opened by now, so a count of exactly one means that only the refused page
    // was reported.
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return console.count(QStringLiteral("Error launching URL: ")) == 1; }));
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    UrlLauncherService::setOpener({});

    // Without links the headings and the gap disappear as well, instead of standing over empty
    // groups.
    UrlReferencesPanel empty(ChatResponse{}, {});
    EXPECT_EQ(empty.model()->rowCount(), 0);
}

}  // namespace
}  // namespace app::test
