/*
 * Checks the list of merge requests on two levels. The wording of ages and the grouping by day are
 * tested as plain functions on fixed times, without a screen. The screen itself then runs against
 * a backend holding three requests on one note, as the owner's list of open requests or as the
 * history of all of them. Tests read the rows as a flat list of day headings and titles, and
 * replace the page's close and review callbacks to see what it passes on.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "app/features/notes/merge_request/merge_request_list_screen.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Units are cut off, not rounded: 150 seconds is 2.5 minutes and reads "2 minutes ago", and 2 days
// 23 hours still reads "2 days ago". The pairs 59 and 60 sit on either side of the first limit. A
// negative value is a time in the future, as with clocks that disagree, and counts as "just now".
TEST(MergeRequestList, TimeAgoCountsWholeUnits) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const struct {
        qint64 secondsAgo;
        const char* expected;
    } cases[] = {
        {59, "just now"},
        {60, "1 minute ago"},
        {150, "2 minutes ago"},
        {90 * 60, "1 hour ago"},
        {5 * 3600, "5 hours ago"},
        {86400, "1 day ago"},
        {(2 * 24 + 23) * 3600, "2 days ago"},
        {-300, "just now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergeRequestListScreen::_getTimeAgo(now.addSecs(-c.secondsAgo), now),
                  QString::fromUtf8(c.expected))
            << c.secondsAgo;
}

// Grouping is tested with the id and the creation time only; the other fields keep their defaults.
MergeRequestModel listRequest(const QString& id, const QDateTime& at) {
    MergeRequestModel r;
    r.id = id;
    r.createdAt = at;
    return r;
}

// The days come out as Mar 4, Jan 5, Dec 31, though the input starts with Jan 5. Within Jan 5, "a"
// (09:00) stays before "c" (18:00) because it came first in the input, not because of its hour.
// The times 23:30 and 01:00 lie near midnight, so converting to a distant local zone would move
// them to another day and fail the test.
TEST(MergeRequestList, GroupsByStoredDayNewestFirstKeepingTheOrderWithinADay) {
    const auto groups = MergeRequestListScreen::_groupByDate({
        listRequest("a", QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)),
        listRequest("b", QDateTime(QDate(2026, 3, 4), QTime(23, 30), Qt::UTC)),
        listRequest("c", QDateTime(QDate(2026, 1, 5), QTime(18, 0), Qt::UTC)),
        listRequest("d", QDateTime(QDate(2025, 12, 31), QTime(1, 0), Qt::UTC)),
    });
    // Fatal, because the lines below index into the groups.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].first, QStringLiteral("Mar 4, 2026"));
    EXPECT_EQ(groups[1].first, QStringLiteral("Jan 5, 2026"));
    ASSERT_EQ(groups[1].second.size(), 2);
    EXPECT_EQ(groups[1].second[0].id, QStringLiteral("a"));
    EXPECT_EQ(groups[1].second[1].id, QStringLiteral("c"));
    EXPECT_EQ(groups[2].first, QStringLiteral("Dec 31, 2025"));
}

// Ann's shared note with requests by Bob (open, merged) and Carol (open).
class MergeRequestListScreenTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        carol = addUser(QStringLiteral("carol@example.com"), QStringLiteral("carol"));
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        noteId = insert("notes", QJsonObject{{"title", "Plan"}, {"creator_id", ann}, {"is_shared", true}});
        signIn(QStringLiteral("bob@example.com"));
        propose(bob, "Bob's open", "2026-03-01T10:00:00Z");
        // Every request is inserted as open. This one's id is kept so that Ann, once signed in,
        // can set it to merged.
        const QString merged = propose(bob, "Bob's merged", "2026-03-02T10:00:00Z");
        signIn(QStringLiteral("carol@example.com"));
        propose(carol, "Carol's open", "2026-03-02T11:00:00Z");
        signIn(kEmail);
        wait(backend()
                 .from(QStringLiteral("merge_requests"))
                 .update(QJsonObject{{"status", "merged"}})
                 .eq("id", merged)
                 .execute());
    }
    void TearDown() override {
        // Members of a fixture are destroyed only after TearDown, so without this the screen would
        // outlive the base fixture's TearDown.
        screen.reset();
        AppFixture::TearDown();
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    // Inserts one row as whoever is signed in and returns its id, or an empty string if the answer
    // holds none.
    QString insert(const char* table, const QJsonObject& row) {
        return wait(backend().from(QString::fromLatin1(table)).insert(row).select("id").single().execute())
            .toObject()
            .value("id")
            .toString();
    }

    QString propose(const QString& author, const char* title, const char* at) {
        // One fork stands for both the previous and the changed version, since the list shows
        // neither. The creation time is given explicitly so that the day headings are known.
        const QString fork = insert(
            "note_forks", QJsonObject{{"title", "t"}, {"creator_id", author}, {"original_note_id", noteId}});
        return insert("merge_requests", QJsonObject{{"original_note_id", noteId},
                                                    {"previous_version_note_id", fork},
                                                    {"forked_note_id", fork},
                                                    {"title", title},
                                                    {"description", "d"},
                                                    {"creator_id", author},
                                                    {"status", "open"},
                                                    {"created_at", at}});
    }

    // An empty note id means the fixture's own note.
    void open(bool isHistory, const QString& note = {}) {
        screen = std::make_unique<MergeRequestListScreen>(note.isEmpty() ? noteId : note, isHistory);
        screen->closePage = [this](const QVariant& result) {
            closedWith = result;
            closed = true;
        };
        screen->resize(800, 700);
        screen->show();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    }

    QStringList shownRows() const {
        QStringList out;
        // A row is either a day heading or a request; the request is read only when no day is set.
        // Headings get "# " in front to tell them from titles.
        for (const MergeListRow& row : screen->model()->rows())
            out << (row.day ? "# " + *row.day : row.request->title);
        return out;
    }

    std::unique_ptr<MergeRequestListScreen> screen;
    bool closed = false;
    QVariant closedWith;
    QString ann, bob, carol, noteId;
};

TEST_F(MergeRequestListScreenTest, TheOwnersListShowsOpenRequestsByDayAndFiltersByAuthor) {
    open(false);
    // Mar 2 also has Bob's merged request, which the owner's list leaves out.
    EXPECT_EQ(shownRows(), (QStringList{"# Mar 2, 2026", "Carol's open", "# Mar 1, 2026", "Bob's open"}));
    ASSERT_TRUE(
        waitUntil([&] { return screen->filterPill()->text().startsWith(QStringLiteral("All users")); }));
    QTest::mouseClick(screen->filterPill(), Qt::LeftButton);
    ASSERT_TRUE(screen->isPickerOpen());
    // Bob and Carol; Ann has made no request and is not offered.
    ASSERT_TRUE(waitUntil([&] { return screen->shownAuthors().size() == 2; }));
    // Found by e-mail only.
    norv::test::typeText(screen->searchField(), QStringLiteral("CAROL@"));
    // The "@" occurs in no name, so only the address can match, and it does so whatever the case.
    EXPECT_EQ(screen->shownAuthors(), QStringList{QStringLiteral("carol · carol@example.com")});
    screen->selectAuthor(carol);
    EXPECT_FALSE(screen->isPickerOpen());
    // The heading of Mar 1 goes together with its only request.
    EXPECT_EQ(shownRows(), (QStringList{"# Mar 2, 2026", "Carol's open"}));
    EXPECT_TRUE(screen->filterPill()->text().startsWith(QStringLiteral("carol")));
}

TEST_F(MergeRequestListScreenTest, TheHistoryListsEveryStatusAndTheEmptyTextsDiffer) {
    open(true);
    EXPECT_EQ(shownRows(),
              (QStringList{"# Mar 2, 2026", "Bob's merged", "Carol's open", "# Mar 1, 2026", "Bob's open"}));
    // Rejects the two open requests, so none is left for the owner's list. The history would still
    // show all three, which is why its empty text needs a note without requests.
    wait(backend()
             .from(QStringLiteral("merge_requests"))
             .update(QJsonObject{{"status", "rejected"}})
             .neq("status", "merged")
             .execute());
    screen.reset();
    open(false);
    EXPECT_TRUE(waitUntil([&] { return screen->bodyText() == QStringLiteral("머지 요청이 없습니다."); }));
    const QString quiet =
        insert("notes", QJsonObject{{"title", "Quiet"}, {"creator_id", ann}, {"is_shared", true}});
    screen.reset();
    open(true, quiet);
    EXPECT_TRUE(waitUntil([&] { return screen->bodyText() == QStringLiteral("히스토리가 없습니다."); }));
}

TEST_F(MergeRequestListScreenTest, AnApprovalInTheReviewClosesTheListWithTheSameMap) {
    open(false);
    const QVariantMap approved{{"approved", true}, {"noteId", noteId}};
    int reviews = 0;
    // The first review ends without a result and the second with an approval, so one test covers
    // both ways back to the list.
    screen->openReview = [&](const MergeRequestModel&) -> QCoro::Task<QVariant> {
        ++reviews;
        co_return reviews == 1 ? QVariant() : QVariant(approved);
    };
    // Row 0 is the heading of Mar 2; row 1 is the first request below it.
    wait(screen->openRow(1));
    EXPECT_FALSE(closed);
    wait(screen->openRow(1));
    EXPECT_TRUE(closed);
    EXPECT_EQ(closedWith.toMap(), approved);
}

}  // namespace
}  // namespace app::test
