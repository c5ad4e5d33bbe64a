/*
 * Drives two side panels, one for web content and one for the files of chosen spaces, against a
 * local HTTP server that plays the web pages. Results given to a panel join its own list by URL,
 * their pages are fetched and extracted, and the content goes into webContentProvider, which the
 * panels share. Deleting results works back from a panel's list to that provider, and a provider
 * that becomes empty clears the lists while no extraction runs. The delay after expanding is
 * measured on a fake clock; the other tests poll in real time with waitUntil.
 */
#include "app/features/command/views/spaces/side_panels.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/common/services/url_launcher_service.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/services/web_search_service.h"
#include "app/common/widgets/snack_bar.h"
#include "app/common/widgets/web_search_dialog.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "platform/async/fake_clock.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

using norv::test::FakeHttpServer;

// A page with enough text for the extraction to take it.
QByteArray page(const QString& title) {
    QString paragraphs;
    for (int i = 0; i < 8; ++i)
        paragraphs +=
            QStringLiteral("<p>") + title + QStringLiteral(" 문단 ") + QString::number(i) +
            QStringLiteral(": 이 문단은 추출이 본문으로 받아들일 만큼 충분히 긴 설명을 담고 있습니다.</p>");
    return (QStringLiteral("<html><head><title>") + title +
            QStringLiteral("</title></head><body><article><h1>") + title + QStringLiteral("</h1>") +
            paragraphs + QStringLiteral("</article></body></html>"))
        .toUtf8();
}

// The window is shown in SetUp because a Qt child is visible just when its ancestors are. Panels
// are locals of the tests with this window as parent, so they are destroyed first and take
// themselves out of it.
class SidePanelsTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        WebSearchService::resetProcessState();
        for (const char* path : {"/a", "/b", "/c"})
            pages.route(
                "GET", QString::fromLatin1(path),
                FakeHttpServer::Response::text(200, page(QString::fromLatin1(path + 1)), "text/html"));
        FakeHttpServer::Response slow = FakeHttpServer::Response::text(200, page("slow"), "text/html");
        // A held response is not sent until releaseHeld, which keeps an extraction running for as
        // long as a test needs.
        slow.hold = true;
        pages.route("GET", QStringLiteral("/slow"), slow);
        pages.route("GET", QStringLiteral("/broken"), FakeHttpServer::Response::text(404, "gone"));
        UrlLauncherService::setOpener([this](const QUrl& url) {
            opened.append(url.toString());
            return true;
        });
        window.resize(1200, 800);
        window.show();
    }
    void TearDown() override {
        // The opener captures this, and the web contents and the search state outlive a panel, so
        // they are reset here before the next test starts.
        UrlLauncherService::setOpener({});
        norv::container().notifier(webContentProvider).clearWebContents();
        WebSearchService::resetProcessState();
        TwoUsersTest::TearDown();
    }

    WebSearchResult result(const char* path, const char* title = "제목") const {
        return {QString::fromUtf8(title), pages.url(QString::fromLatin1(path)).toString(), QString()};
    }
    QStringList heldUrls() const {
        QStringList out;
        for (const WebPageContent& held : norv::container().read(webContentProvider)) out.append(held.url);
        return out;
    }
    QStringList addedUrls(const WebSourcePanel& panel) const {
        QStringList out;
        for (const WebSearchResult& added : panel.addedResults()) out.append(added.url);
        return out;
    }
    // The results are taken by value so that they live in the coroutine's frame; a reference could
    // dangle once the caller moves on. done turns true after addSearchResults has ended, so a test
    // can act in the middle of an extraction.
    static QCoro::Task<void> adding(WebSourcePanel* panel, QList<WebSearchResult> results, bool* done) {
        auto running = panel->addSearchResults(std::move(results));
        co_await running;
        *done = true;
    }
    void add(WebSourcePanel& panel, QList<WebSearchResult> results) {
        bool done = false;
        auto running = adding(&panel, std::move(results), &done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    FakeHttpServer pages;
    QStringList opened;
    QWidget window;
};

TEST_P(SidePanelsTest, ContentShowsFourHundredFiftyMillisecondsAfterExpandingAndHidesAtOnce) {
    // The fake clock has to be installed before the panel is built, since an expanded panel starts
    // its delay on construction.
    norv::FakeClock clock(QDateTime::currentDateTime());
    norv::ScopedClock scoped(clock);
    int toggles = 0;
    WebContentPanel panel(
        false, [&] { ++toggles; }, &window);
    panel.show();
    // The pages are 0 for the collapsed strip, 1 for the bar shown during the delay and 2 for the
    // content. The steps of 449 and 1 ms pin the change to exactly 450.
    EXPECT_EQ(panel.pages()->currentIndex(), 1);  // the empty header bar
    clock.advance(std::chrono::milliseconds(449));
    EXPECT_FALSE(panel.isContentShown());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(panel.isContentShown());
    EXPECT_EQ(panel.pages()->currentIndex(), 2);
    EXPECT_TRUE(panel.emptyState()->isVisible());
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("웹 콘텐츠 목록"));
    EXPECT_EQ(panel.collapseButton()->toolTip(), QStringLiteral("패널 접기"));
    panel.collapseButton()->click();
    EXPECT_EQ(toggles, 1);

    panel.setCollapsed(true);
    EXPECT_FALSE(panel.isContentShown());
    EXPECT_EQ(panel.pages()->currentIndex(), 0);
    EXPECT_EQ(panel.expandButton()->toolTip(), QStringLiteral("웹 콘텐츠 패널 펼치기"));
    // Expanded and collapsed again within 450 ms: the content never shows.
    panel.setCollapsed(false);
    clock.advance(std::chrono::milliseconds(300));
    panel.setCollapsed(true);
    // This is 600 ms after the expansion, past its 450, so a timer that survived the collapse
    // would have shown the content by now. The next expansion then waits its full 450 again.
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(panel.isContentShown());
    panel.setCollapsed(false);
    clock.advance(std::chrono::milliseconds(450));
    EXPECT_TRUE(panel.isContentShown());

    SpaceFilesPanel collapsed(
        {}, true, [] {}, &window);
    EXPECT_EQ(collapsed.pages()->currentIndex(), 0);
    EXPECT_EQ(collapsed.expandButton()->toolTip(), QStringLiteral("Space 파일 목록 펼치기"));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(collapsed.isContentShown());
    EXPECT_EQ(collapsed.titleLabel()->text(), QStringLiteral("Space 파일 목록"));
    EXPECT_EQ(collapsed.addedHeading()->text(), QStringLiteral("추가된 목록"));
}

TEST_P(SidePanelsTest, ResultsJoinByUrlAndAPageAlreadyHeldIsNotExtractedAgain) {
    WebPageContent held;
    held.url = result("/b").url;
    held.title = QStringLiteral("다른 패널");
    norv::container().notifier(webContentProvider).addWebContent(held);
    WebContentPanel panel(
        false, [] {}, &window);
    add(panel, {result("/a"), result("/b"), {QStringLiteral("빈"), QString(), QString()}, result("/broken")});
    // The result without a URL is left out, while /broken is listed although its 404 page gives no
    // content. In the provider /b comes first because it was held before the panel started, and it
    // was not requested.
    EXPECT_EQ(addedUrls(panel), (QStringList{result("/a").url, result("/b").url, result("/broken").url}));
    EXPECT_EQ(heldUrls(), (QStringList{result("/b").url, result("/a").url}));
    EXPECT_EQ(pages.requestCount(QStringLiteral("/b")), 0);
    EXPECT_FALSE(panel.isExtracting());
    // The same URL again adds no second entry; its page, not held yet, is still extracted.
    norv::container().notifier(webContentProvider).removeWebContentByUrl(result("/a").url);
    add(panel, {result("/a", "다시")});
    EXPECT_EQ(addedUrls(panel).count(result("/a").url), 1);
    EXPECT_EQ(pages.requestCount(QStringLiteral("/a")), 2);
    EXPECT_TRUE(heldUrls().contains(result("/a").url));
    // The entry keeps the title it was first added with, not the one from the second call.
    EXPECT_EQ(panel.resultsModel()->index(0).data().toString(), QStringLiteral("제목"));
    EXPECT_FALSE(panel.emptyState()->isVisible());
}

// The provider holds one entry per URL, so /a, added by both panels, is held once. Deleting it in
// one panel removes it for both, yet the other panel's own list does not change.
TEST_P(SidePanelsTest, DeletingSelectedResultsTakesTheirPagesOutOfTheProviderWhoeverAddedThem) {
    WebContentPanel web(
        false, [] {}, &window);
    SpaceFilesPanel files(
        {}, false, [] {}, &window);
    add(files, {result("/a"), result("/c")});
    add(web, {result("/a"), result("/b")});
    EXPECT_EQ(heldUrls(), (QStringList{result("/a").url, result("/c").url, result("/b").url}));
    EXPECT_FALSE(web.deleteButton()->isVisibleTo(&web));
    web.setResultTicked(result("/a"), true);
    // Ticking the same result twice must count once; the button text below shows the number.
    web.setResultTicked(result("/a"), true);
    EXPECT_EQ(web.selection().size(), 1);
    EXPECT_EQ(web.deleteButton()->text(), QStringLiteral("삭제 (1)"));
    EXPECT_TRUE(web.resultsModel()->index(0).data(WebResultModel::TickedRole).toBool());
    web.deleteSelectedResults();
    EXPECT_EQ(addedUrls(web), QStringList{result("/b").url});
    EXPECT_TRUE(web.selection().isEmpty());
    EXPECT_EQ(heldUrls(), (QStringList{result("/c").url, result("/b").url}));
    // The other panel still lists what it added.
    EXPECT_EQ(addedUrls(files), (QStringList{result("/a").url, result("/c").url}));
}

TEST_P(SidePanelsTest, AnEmptiedProviderClearsTheListsOnlyWhileNothingIsExtracted) {
    WebContentPanel panel(
        false, [] {}, &window);
    ASSERT_TRUE(waitUntil([&] { return panel.isContentShown(); }));
    add(panel, {result("/a")});
    panel.setResultTicked(result("/a"), true);
    norv::container().notifier(webContentProvider).clearWebContents();
    EXPECT_TRUE(panel.addedResults().isEmpty());
    EXPECT_TRUE(panel.selection().isEmpty());
    EXPECT_TRUE(panel.emptyState()->isVisibleTo(&panel));

    add(panel, {result("/b")});
    bool done = false;
    auto running = adding(&panel, {result("/slow")}, &done);
    // Once the server has the request, the extraction is certain to be under way, and the clear
    // below falls in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return pages.requestCount(QStringLiteral("/slow")) == 1; }));
    EXPECT_TRUE(panel.isExtracting());
    norv::container().notifier(webContentProvider).clearWebContents();
    EXPECT_EQ(panel.addedResults().size(), 2);
    pages.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // /b went with the clear and is not fetched again; /slow arrives after it and is kept.
    EXPECT_EQ(heldUrls(), QStringList{result("/slow").url});
    // The list stays until the count changes to zero again.
    EXPECT_EQ(panel.addedResults().size(), 2);
    norv::container().notifier(webContentProvider).clearWebContents();
    EXPECT_TRUE(panel.addedResults().isEmpty());
}

TEST_P(SidePanelsTest, AResultWithoutUrlSaysSoAndOthersOpenThroughTheLauncher) {
    WebContentPanel panel(
        false, [] {}, &window);
    wait(panel._openWebUrl(QString()));
    SnackBar* bar = SnackBar::current(panel.window());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("유효하지 않은 URL입니다"));
    wait(panel._openWebUrl(QStringLiteral("https://example.com/page")));
    // One entry after two calls: the empty address ended in the snack bar and did not reach the
    // launcher.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/page")});
}

TEST_P(SidePanelsTest, EachChosenSpaceListsItsSourcesAndAMissingSpaceNothing) {
    signIn(QStringLiteral("ann@example.com"));
    const QString first = addSpaceRow(ann, QStringLiteral("첫째"), QStringLiteral("private"));
    const QString second = addSpaceRow(ann, QStringLiteral("둘째"), QStringLiteral("private"));
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonArray{QJsonObject{{"file_id", "f1"},
                                            {"space_id", first},
                                            {"file_name", "a.xlsx"},
                                            {"file_ext", "xlsx"},
                                            {"created_at", "2026-01-01T00:00:00Z"}},
                                QJsonObject{{"file_id", "v1"},
                                            {"space_id", first},
                                            {"file_name", "v"},
                                            {"url", "https://www.youtube.com/watch?v=abcdefghijk"},
                                            {"title", "영상"},
                                            {"created_at", "2026-01-02T00:00:00Z"}}})
             .execute());
    SpaceFilesPanel panel(
        {first, QStringLiteral("00000000-0000-0000-0000-000000000000"), second}, false, [] {}, &window);
    // Writes a row as kind, colon and text or file id, so the whole list compares as strings. In
    // the expected list 2 is a heading, 1 a video, 0 a file and 3 a message.
    auto describe = [&] {
        QStringList out;
        for (const StoredSourceRow& row : panel.spaceRows()->rows())
            out.append(
                QString::number(int(row.kind)) + u':' +
                (row.kind == StoredSourceRow::Kind::heading || row.kind == StoredSourceRow::Kind::message
                     ? row.text
                     : row.file.fileId));
        return out;
    };
    // v1 is newer than f1 and comes first. The unknown id leaves no heading, while 둘째, which
    // exists without files, gets its heading and a message.
    const QStringList expected{"2:첫째", "1:v1", "0:f1", "2:둘째", "3:파일이 없습니다"};
    EXPECT_TRUE(waitUntil([&] { return describe() == expected; })) << describe().join(u',').toStdString();
    EXPECT_EQ(panel.spaceRows()->index(2).data(StoredSourceModel::SecondLineRole).toString(),
              QStringLiteral("Excel 파일"));
    wait(panel.openSource(1));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk")});
}

// TEST_P bodies run just through an instantiation; this one gives them the embedded backend as
// their single parameter.
INSTANTIATE_TEST_SUITE_P(Embedded, SidePanelsTest, ::testing::Values(BackendKind::Embedded),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
