/*
 * Checks the header row of a note: who counts as a contributor, what a shared note shows, what is
 * left for one that is not shared, and how a failed list is reported. The first test calls
 * mergedContributorIds with a list made by hand. The others store notes and merge requests through
 * the repository, build the row with show() and then wait for its labels, because publisher and
 * contributors are loaded while the row is already on screen. Widgets are looked up by object name
 * in the current row, so show() has to come before the lookups.
 */
#include "app/features/notes/views/note_screen/editor/note_header_row.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <memory>

#include "app/common/widgets/avatar_circle.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/note_stat_item.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shown_tool_tip.h"

namespace app::test {
namespace {

MergeRequestModel request(const QString& creator, const QString& status) {
    MergeRequestModel model;
    model.creatorId = creator;
    model.status = status;
    return model;
}

TEST(NoteHeaderContributors, AreTheMergedCreatorsOnceEachInListOrder) {
    const QList<MergeRequestModel> requests{
        request("c", "merged"), request("a", "open"),   request("b", "merged"),
        request("c", "merged"), request("a", "merged"), request("d", "rejected"),
    };
    // "c" is merged twice and listed once. The open request of "a" in second place does not count,
    // so "a" takes its place from the merged one in fifth place, after "b". Counting the open one
    // would give c, a, b. The rejected "d" is left out.
    EXPECT_EQ(mergedContributorIds(requests), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(mergedContributorIds({}), QStringList());
}

class NoteHeaderRowTest : public NoteScreenFixture {
protected:
    void TearDown() override {
        row.reset();
        NoteScreenFixture::TearDown();
    }

    NoteModel storedNote(const QString& id) { return wait(repo()->getNote(id)); }

    // As the signed-in user: a merge request on `noteId`, with its two fork copies.
    void propose(const QString& noteId) {
        const NoteModel original = storedNote(noteId);
        const auto previous = wait(repo()->createFork(original, me(), noteId));
        const auto fork = wait(repo()->createFork(original, me(), noteId));
        // createFork can come back empty, so both results are tested before they are dereferenced.
        // A failed ASSERT leaves only this method, and the calling test goes on.
        ASSERT_TRUE(previous && fork);
        wait(repo()->createMergeRequest(me(), QStringLiteral("설명"), *fork, noteId, *previous,
                                        QStringLiteral("제안")));
    }

    NoteHeaderRow& show(const NoteModel& note, std::function<void()> onLike = {}) {
        row = std::make_unique<NoteHeaderRow>();
        // At this width the blocks fit side by side without a scroll bar, which the height check
        // in the first row test builds on.
        row->resize(1400, 100);
        row->setNote(note, std::move(onLike));
        row->show();
        return *row;
    }

    template <typename W = QWidget>
    W* part(const QString& name) const {
        // Gives null when no child has both the type and the name. The tests use that to check
        // that a block was not built at all, which is more than being hidden.
        return row->findChild<W*>(name);
    }
    QLabel* badge() const { return part<QLabel>(QStringLiteral("contributorBadge")); }
    QList<AvatarCircle*> contributorAvatars() const {
        QList<AvatarCircle*> shown;
        // Hidden avatars are skipped, so the size is the number a user sees. The order is that of
        // findChildren, which the test below compares with the order of the contributor list.
        for (AvatarCircle* avatar : row->findChildren<AvatarCircle*>(QStringLiteral("contributorAvatar")))
            if (avatar->isVisible()) shown.append(avatar);
        return shown;
    }

    std::unique_ptr<NoteHeaderRow> row;
};

TEST_F(NoteHeaderRowTest, ASharedNoteShowsPublisherUpdateContributorsAndStats) {
    const QString noteId = addNote(QStringLiteral("공유 노트"), std::nullopt, true);
    // Six contributors with merged requests, the first twice; one more with a request still open.
    QStringList contributors;
    // propose() acts for the current user, so the loop relies on addUser leaving the new user
    // signed in. The id of user "cN" lands at index N - 1 of `contributors`, and the tool tip
    // check further down counts on that.
    for (int i = 1; i <= 7; ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        contributors.append(addUser(name + QStringLiteral("@example.com"), name));
        propose(noteId);
        if (i == 1) propose(noteId);
    }
    signIn(QStringLiteral("ann@example.com"));
    const QJsonArray requests = wait(backend()
                                         .from(QStringLiteral("merge_requests"))
                                         .select()
                                         .eq(QStringLiteral("original_note_id"), noteId)
                                         .execute())
                                    .toArray();
    // Seven users with one request each and a second one from c1 make eight.
    ASSERT_EQ(requests.size(), 8);
    for (const QJsonValue& row : requests) {
        // The request of c7 stays open, so seven requests become merged, by six different
        // creators.
        if (row[QStringLiteral("creator_id")].toString() == contributors.last()) continue;
        wait(
            repo()->updateMergeRequestStatus(row[QStringLiteral("id")].toString(), QStringLiteral("merged")));
    }

    int likes = 0;
    NoteHeaderRow& header = show(storedNote(noteId), [&] { ++likes; });

    // The publisher: ann, her address below her name.
    ASSERT_TRUE(waitUntil([&] { return part<QLabel>(QStringLiteral("publisherName"))->isVisible(); }));
    EXPECT_EQ(part<QLabel>(QStringLiteral("publisherName"))->text(), QStringLiteral("ann"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("publisherEmail"))->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("latestUpdateDate"))->text(), QStringLiteral("2026-01-01"));
    for (const char* name : {"publisherBlock", "latestUpdateBlock", "contributorBlock"})
        EXPECT_EQ(part(QString::fromLatin1(name))->height(), NoteHeaderRow::kBlockHeight) << name;

    // Six distinct contributors: the badge says 6 and the first five show, in the list's order.
    ASSERT_TRUE(waitUntil([&] { return badge()->isVisible() && contributorAvatars().size() == 5; }));
    EXPECT_EQ(badge()->text(), QStringLiteral("6"));
    // The expected order is worked out from the provider's list and not from the order of
    // creation, so the test holds however the requests are sorted.
    const norv::AsyncValue<QList<MergeRequestModel>> listed =
        norv::container().read(mergeRequestsProvider(noteId));
    ASSERT_TRUE(listed.hasValue());
    const QStringList expected = mergedContributorIds(listed.value()).mid(0, 5);
    ASSERT_EQ(expected.size(), 5);
    // An avatar can be on screen before its tool tip is filled in, so all five are awaited before
    // the texts are compared.
    ASSERT_TRUE(waitUntil([&] {
        for (AvatarCircle* avatar : contributorAvatars())
            if (avatar->toolTip().isEmpty()) return false;
        return true;
    }));
    for (qsizetype i = 0; i < 5; ++i) {
        // An unknown id gives index -1 and so n = 0, which stops the test. Index 2 gives n = 3 and
        // the tool tip of c3, while c7 would give 7 and fail the next check.
        const qsizetype n = contributors.indexOf(expected[i]) + 1;
        ASSERT_GT(n, 0);
        EXPECT_LE(n, 6) << "the open request's author is no contributor";
        EXPECT_EQ(norv::test::shownToolTip(contributorAvatars()[i]->toolTip()),
                  QStringLiteral("c%1\nc%1@example.com").arg(n));
    }
    EXPECT_EQ(part(QStringLiteral("noContributors")), nullptr);

    // Likes and quotes: the likes tile runs the like action, the quotes tile has none.
    auto* likesTile = part<NoteStatItem>(QStringLiteral("likesTile"));
    auto* quotedTile = part<NoteStatItem>(QStringLiteral("quotedTile"));
    ASSERT_TRUE(likesTile && quotedTile);
    EXPECT_EQ(likesTile->valueText(), QStringLiteral("0"));
    QTest::mouseClick(likesTile, Qt::LeftButton);
    QTest::mouseClick(quotedTile, Qt::LeftButton);
    EXPECT_EQ(likes, 1);
    EXPECT_EQ(part<QLabel>(QStringLiteral("likesTitle"))->text(), QStringLiteral("Likes"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("quotedTitle"))->text(), QStringLiteral("Quoted"));
    EXPECT_EQ(part(QStringLiteral("noteHeaderSpacer")), nullptr);
    // The visibility slot comes last, right of everything else.
    EXPECT_GT(header.visibilitySlot()->x(), part(QStringLiteral("noteStatsGroup"))->x());

    // The row is as high as its blocks; narrower than them, it scrolls sideways below them.
    EXPECT_EQ(header.height(), NoteHeaderRow::kBlockHeight);
    // The row is given its old height and has to grow by itself: the scroll bar needs room of its
    // own, and the viewport must still hold a full block.
    header.resize(300, header.height());
    EXPECT_GT(header.height(), NoteHeaderRow::kBlockHeight);
    ASSERT_TRUE(waitUntil([&] { return header.horizontalScrollBar()->isVisible(); }));
    EXPECT_GT(header.horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(header.viewport()->height(), NoteHeaderRow::kBlockHeight);
}

TEST_F(NoteHeaderRowTest, ANoteNotSharedKeepsTheRoomEmpty) {
    const QString noteId = addNote(QStringLiteral("개인 노트"));
    NoteHeaderRow& header = show(storedNote(noteId));
    for (const char* name :
         {"publisherBlock", "latestUpdateBlock", "contributorBlock", "likesTile", "quotedTile"})
        EXPECT_EQ(part(QString::fromLatin1(name)), nullptr) << name;
    QWidget* spacer = part(QStringLiteral("noteHeaderSpacer"));
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->width(), NoteHeaderRow::kUnsharedSpacer);
    EXPECT_TRUE(header.visibilitySlot()->isVisibleTo(&header));
    EXPECT_GT(header.visibilitySlot()->x(), spacer->x());

    // Sharing it later brings the blocks; the slot stays the same widget.
    QWidget* slot = header.visibilitySlot();
    NoteModel shared = storedNote(noteId);
    // Only this copy changes. The stored note stays unshared, so the blocks below come from
    // setNote() alone.
    shared.shared = true;
    header.setNote(shared);
    EXPECT_NE(part(QStringLiteral("publisherBlock")), nullptr);
    EXPECT_EQ(header.visibilitySlot(), slot);
    // Without merged requests: no badge and the words instead of avatars.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* none = part(QStringLiteral("noContributors"));
        return none && none->isVisible();
    }));
    EXPECT_FALSE(badge()->isVisible());
    EXPECT_EQ(part<QLabel>(QStringLiteral("noContributors"))->text(), QStringLiteral("No contributors yet"));
}

TEST_F(NoteHeaderRowTest, AFailedContributorListShowsTheErrorAndNoBadge) {
    const QString noteId = addNote(QStringLiteral("공유 노트"), std::nullopt, true);
    // The note is read before the refusal is switched on, so the error seen below is the row's
    // own.
    const NoteModel note = storedNote(noteId);
    tables->table = QStringLiteral("merge_requests");
    tables->refuse = true;
    show(note);
    ASSERT_TRUE(waitUntil([&] {
        // The label is searched within the contributor pages, because another block may have an
        // error label of the same name.
        QWidget* pages = part(QStringLiteral("contributorPages"));
        auto* error = pages ? pages->findChild<QLabel*>(QStringLiteral("headerError")) : nullptr;
        return error && error->isVisible();
    }));
    QLabel* error =
        part(QStringLiteral("contributorPages"))->findChild<QLabel*>(QStringLiteral("headerError"));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Error: "))) << error->text().toStdString();
    EXPECT_TRUE(error->text().contains(QStringLiteral("table unreachable"))) << error->text().toStdString();
    EXPECT_FALSE(badge()->isVisible());
    // The publisher is read from another table and still shows.
    ASSERT_TRUE(waitUntil([&] { return part<QLabel>(QStringLiteral("publisherName"))->isVisible(); }));
}

}  // namespace
}  // namespace app::test
