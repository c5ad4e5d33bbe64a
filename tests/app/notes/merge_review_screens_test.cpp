/*
 * Runs the two review pages for one merge request, the one with approve and reject and the one
 * where the author deletes it, against a backend that enforces who may do what. The fixture stores
 * Ann's note and Bob's proposal as two forks, the text he started from and his edited text, plus
 * the request linking them. Whoever is signed in at a given moment decides what a page can read or
 * change, so the order of sign-ins matters in each test. Outcomes are checked on the page, in the
 * snack bar and in the stored status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/notes/merge_request/merge_note_view.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/merge_request/simple_merge_screen.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "platform/richtext/controller.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// The whole text as a single insert, line breaks included.
QJsonArray reviewLines(const QString& text) {
    return QJsonArray{QJsonObject{{"insert", text}}};
}

// Ann shares a note; Bob, a reader, proposes a change to it.
class MergeReviewTest : public AppFixture {
protected:
    // Leaves Bob signed in, so a test that does not sign in itself runs as the request's author.
    // The proposal adds one line, "x", between "a" and "b" and removes nothing.
    void SetUp() override {
        AppFixture::SetUp();
        carol = addUser(QStringLiteral("carol@example.com"), QStringLiteral("carol"));
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        noteId = wait(backend()
                          .from(QStringLiteral("notes"))
                          .insert(QJsonObject{{"title", "Plan"},
                                              {"content", reviewLines("a\nb\nc\n")},
                                              {"creator_id", ann},
                                              {"is_shared", true},
                                              {"can_fork", true}})
                          .select("id")
                          .single()
                          .execute())
                     .toObject()
                     .value("id")
                     .toString();
        signIn(QStringLiteral("bob@example.com"));
        requestId = propose(QStringLiteral("a\nx\nb\nc\n"));
    }
    void TearDown() override {
        // Both pages go before the base fixture is taken down; as members they would otherwise
        // last until after TearDown.
        owner.reset();
        author.reset();
        AppFixture::TearDown();
    }

    // The session is shared by the whole test: later calls from an open page run as this user too.
    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    // The creator is set to Bob, so this is called while he is signed in.
    QString fork(const QJsonArray& content) {
        return wait(backend()
                        .from(QStringLiteral("note_forks"))
                        .insert(QJsonObject{{"title", "Plan"},
                                            {"content", content},
                                            {"creator_id", bob},
                                            {"original_note_id", noteId}})
                        .select("id")
                        .single()
                        .execute())
            .toObject()
            .value("id")
            .toString();
    }

    // As Bob: both copies and the request.
    QString propose(const QString& edited) { return propose(reviewLines(edited)); }
    // Stores two new forks on each call and points previousId and forkedId at them. A second call
    // in a test leaves the first pair and its request stored; the caller assigns the returned id
    // to requestId to work with the new one.
    QString propose(const QJsonArray& edited) {
        previousId = fork(reviewLines("a\nb\nc\n"));
        forkedId = fork(edited);
        return wait(backend()
                        .from(QStringLiteral("merge_requests"))
                        .insert(QJsonObject{{"original_note_id", noteId},
                                            {"previous_version_note_id", previousId},
                                            {"forked_note_id", forkedId},
                                            {"title", "Insert x"},
                                            {"description", "one line"},
                                            {"creator_id", bob},
                                            {"status", "open"}})
                        .select("id")
                        .single()
                        .execute())
            .toObject()
            .value("id")
            .toString();
    }

    // Signs in as Ann to read the status and leaves her signed in. A test that goes on as somebody
    // else has to sign in again afterwards.
    QString statusOf(const QString& id) {
        signIn(kEmail);
        return wait(backend()
                        .from(QStringLiteral("merge_requests"))
                        .select("status")
                        .eq("id", id)
                        .single()
                        .execute())
            .toObject()
            .value("status")
            .toString();
    }

    // Opens the page for whoever is signed in, which some tests use for Bob or Carol. It waits
    // only until the diff pane has its document; the previous pane loads separately. The status
    // handed over is "open" even when the request has been merged.
    void openOwner(bool isHistory) {
        owner = std::make_unique<MergeScreen>(requestId, isHistory, QStringLiteral("open"));
        owner->closePage = [this](const QVariant& result) {
            closed = true;
            closedWith = result;
        };
        owner->resize(1200, 800);
        owner->show();
        ASSERT_TRUE(waitUntil([&] { return owner->diffPane() && owner->diffPane()->controller(); }));
    }

    // Deletes from the author's view: whether the red message came and the confirmation stayed.
    bool deletionFails() {
        // The first click opens the confirmation, the second presses its delete button.
        QTest::mouseClick(author->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(author->confirmation()->button(QStringLiteral("삭제")), Qt::LeftButton);
        return waitUntil([&] {
                   auto* bar = SnackBar::current(author->window());
                   return bar && bar->text().startsWith(QStringLiteral("삭제 중 오류가 발생했습니다: "));
               }) &&
               author->confirmation() != nullptr;
    }

    std::unique_ptr<MergeScreen> owner;
    std::unique_ptr<SimpleMergeScreen> author;
    bool closed = false;
    // Stays invalid when a page closes without a result, which is how a rejection is told from an
    // approval.
    QVariant closedWith;
    QString ann, bob, carol, noteId, previousId, forkedId, requestId;
};

TEST_F(MergeReviewTest, TheDiffPaneMarksOnlyTheInsertedLineAndHistoryHasNoFooter) {
    signIn(kEmail);
    openOwner(true);
    EXPECT_FALSE(owner->hasFooter());
    // With nothing removed, the text of the diff is the same as the edited fork.
    EXPECT_EQ(owner->diffPane()->controller()->document().toPlainText(), QStringLiteral("a\nx\nb\nc\n"));
    const QJsonArray shown = owner->diffPane()->controller()->document().toDelta().toJson();
    // Green marks inserted text and a strike marks removed text. A green piece starting with "a",
    // "b" or "c" would mean that an unchanged line was coloured. Pieces are counted as at least
    // one, so the test does not depend on how the inserted line is split up.
    int green = 0, red = 0;
    for (const QJsonValue& op : shown) {
        const QJsonObject attributes = op.toObject().value("attributes").toObject();
        if (attributes.value("color") == "#008000") {
            ++green;
            EXPECT_TRUE(op.toObject().value("insert").toString().startsWith(u'x'));
        }
        if (attributes.value("strike").toBool()) ++red;
    }
    EXPECT_GE(green, 1);
    EXPECT_EQ(red, 0);
    // openOwner did not wait for this pane.
    ASSERT_TRUE(waitUntil([&] { return owner->previousPane()->controller() != nullptr; }));
    EXPECT_EQ(owner->previousPane()->controller()->document().toPlainText(), QStringLiteral("a\nb\nc\n"));
}

TEST_F(MergeReviewTest, ThePanesShowStoredPicturesButNeverReadALocalPathOfTheRequest) {
    // Bob's proposal shows a stored picture and names a named pipe of this machine, whose opening would
    // block until somebody writes to it.
    const QString pipe = dir.filePath(QStringLiteral("secret.png"));
    // Fatal, because without the pipe the test would prove nothing about opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    auto bucket = backend().storage().from(QStringLiteral("board_images"));
    wait(bucket.upload(QStringLiteral("proposal"), norv::test::pngPicture(QSize(30, 20), Qt::green),
                       {.contentType = QStringLiteral("image/png")}));
    const QString address = bucket.getPublicUrl(QStringLiteral("proposal"));
    // This replaces the request made in SetUp, and openOwner opens whatever requestId names. Both
    // pictures are in one proposal, so the same pane has to treat them differently.
    requestId = propose(QJsonArray{QJsonObject{{"insert", QJsonObject{{"image", address}}}},
                                   QJsonObject{{"insert", QJsonObject{{"image", pipe}}}},
                                   QJsonObject{{"insert", "a\nb\nc\n"}}});
    signIn(kEmail);
    openOwner(false);
    NonResizableQuillImage* stored = nullptr;
    NonResizableQuillImage* local = nullptr;
    // The views are looked up anew on each pass, as they may not exist yet. Waiting until the
    // stored picture is drawn shows that pictures do load here, so the placeholder checked below
    // is not just a pane that has not started.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* view : owner->diffPane()->findChildren<NonResizableQuillImage*>()) {
            if (view->source() == address) stored = view;
            if (view->source() == pipe) local = view;
        }
        return stored && local && stored->showsPicture();
    }));
    EXPECT_TRUE(local->showsPlaceholder());
    EXPECT_FALSE(local->showsPicture());
}

TEST_F(MergeReviewTest, ApprovalClosesThePageWithTheMapAndTheNoteTakesTheFork) {
    signIn(kEmail);
    openOwner(false);
    ASSERT_TRUE(owner->hasFooter());
    QTest::mouseClick(owner->approveButton(), Qt::LeftButton);
    // The click starts the approval and the page keeps its task. Checking that there is one comes
    // first, since the next line dereferences it.
    ASSERT_TRUE(owner->approving().has_value());
    wait(*owner->approving());
    ASSERT_TRUE(closed);
    const QVariantMap result = closedWith.toMap();
    EXPECT_EQ(result.value("approved"), QVariant(true));
    EXPECT_EQ(result.value("noteId").toString(), noteId);
    // The map alone shows only what the page reported; this reads what was stored.
    EXPECT_EQ(statusOf(requestId), QStringLiteral("merged"));
}

TEST_F(MergeReviewTest, AFailedApprovalShowsItsErrorAndThePageStays) {
    signIn(kEmail);
    openOwner(false);
    // Rejected meanwhile: only an open request can be approved.
    wait(backend()
             .from(QStringLiteral("merge_requests"))
             .update(QJsonObject{{"status", "rejected"}})
             .eq("id", requestId)
             .execute());
    QTest::mouseClick(owner->approveButton(), Qt::LeftButton);
    wait(*owner->approving());
    EXPECT_FALSE(closed);
    auto* bar = SnackBar::current(owner->window());
    // Fatal, since the bar's text is read next.
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Cannot accept merge request that is not open")))
        << bar->text().toStdString();
}

TEST_F(MergeReviewTest, ANonOwnersApprovalIsRefusedAndShown) {
    signIn(QStringLiteral("carol@example.com"));
    // Carol reads the request only once it is merged, so she opens one made by herself on Ann's note.
    owner = std::make_unique<MergeScreen>(requestId, false, QStringLiteral("open"));
    // openOwner is not used here because it waits for a diff pane, and a request that cannot be
    // read never gets one.
    owner->closePage = [this](const QVariant&) { closed = true; };
    owner->show();
    ASSERT_TRUE(waitUntil([&] { return !owner->isLoading(); }));
    // Bob's open request is not readable for Carol, so the page shows the error in its body.
    EXPECT_TRUE(owner->bodyText().startsWith(QStringLiteral("Error: ")));
    signIn(QStringLiteral("bob@example.com"));
    // The failed read is kept until invalidated.
    norv::container().invalidate(selectedMergeRequestProvider(requestId));
    owner = std::make_unique<MergeScreen>(requestId, false, QStringLiteral("open"));
    owner->closePage = [this](const QVariant&) { closed = true; };
    owner->show();
    // Bob can read his own request, so this time the page gets as far as its approve button and
    // the approval is what gets refused.
    ASSERT_TRUE(waitUntil([&] { return owner->approveButton() != nullptr; }));
    QTest::mouseClick(owner->approveButton(), Qt::LeftButton);
    wait(*owner->approving());
    EXPECT_FALSE(closed);
    ASSERT_NE(SnackBar::current(owner->window()), nullptr);
    EXPECT_TRUE(SnackBar::current(owner->window())
                    ->text()
                    .startsWith(QStringLiteral("머지 요청 승인 중 오류가 발생했습니다: ")));
    EXPECT_EQ(statusOf(requestId), QStringLiteral("open"));
}

TEST_F(MergeReviewTest, RejectingClosesAtOnceAndTheStatusFollows) {
    signIn(kEmail);
    openOwner(false);
    QTest::mouseClick(owner->rejectButton(), Qt::LeftButton);
    // Checked without waiting: the page closes within the click, before the outcome is known.
    EXPECT_TRUE(closed);
    // Unlike an approval, a rejection hands no map to whoever opened the page.
    EXPECT_FALSE(closedWith.isValid());
    // The backend is updated later, so the status is polled. Each poll signs in as Ann, who is
    // already the user here.
    EXPECT_TRUE(waitUntil([&] { return statusOf(requestId) == QStringLiteral("rejected"); }));
}

TEST_F(MergeReviewTest, ARejectionRefusedAfterThePageClosedIsShownInTheWindowsBar) {
    // Bob, who made the request, is not the note's owner: the backend refuses his rejection.
    signIn(QStringLiteral("bob@example.com"));
    openOwner(false);
    QTest::mouseClick(owner->rejectButton(), Qt::LeftButton);
    EXPECT_TRUE(closed);
    // The refusal arrives after the close was requested, so it is awaited in the window's bar. The
    // status is read only afterwards, because that read signs in as Ann, who would be allowed to
    // reject.
    ASSERT_TRUE(waitUntil([&] {
        auto* bar = SnackBar::current(owner->window());
        return bar && bar->text().startsWith(QStringLiteral("머지 요청 거절 중 오류가 발생했습니다: "));
    }));
    EXPECT_EQ(statusOf(requestId), QStringLiteral("open"));
}

TEST_F(MergeReviewTest, ReadersOfASharedNoteReadTheForksOfItsMergedRequestsOnly) {
    // Signs in as Carol on each call, since the approval in between needs Ann. A fork she may not
    // read gives an empty list and not an error, so emptiness is the test.
    const auto canRead = [&](const QString& forkId) {
        signIn(QStringLiteral("carol@example.com"));
        return !wait(backend().from(QStringLiteral("note_forks")).select("id").eq("id", forkId).execute())
                    .toArray()
                    .isEmpty();
    };
    EXPECT_FALSE(canRead(previousId));
    EXPECT_FALSE(canRead(forkedId));
    signIn(kEmail);
    // Approves through the view model directly, without a page, as only the change in reading
    // rights matters here.
    wait(norv::container().notifier(noteProvider).acceptMergeRequest(requestId, ann));
    EXPECT_TRUE(canRead(previousId));
    EXPECT_TRUE(canRead(forkedId));
    // The history opens for her with both panes.
    openOwner(true);
    // Carol is still signed in from the last canRead, so this page was opened with her rights.
    EXPECT_EQ(owner->diffPane()->controller()->document().toPlainText(), QStringLiteral("a\nx\nb\nc\n"));
}

TEST_F(MergeReviewTest, TheAuthorDeletesTheRequestWithBothForks) {
    // Nobody signs in here: Bob is still the user from SetUp, and he is the request's author.
    author = std::make_unique<SimpleMergeScreen>(requestId, QStringLiteral("open"));
    author->resize(1200, 800);
    author->show();
    ASSERT_TRUE(waitUntil([&] { return author->diffPane() && author->diffPane()->controller(); }));
    QTest::mouseClick(author->deleteButton(), Qt::LeftButton);
    ASSERT_NE(author->confirmation(), nullptr);
    EXPECT_EQ(author->confirmation()->text(),
              QStringLiteral(
                  "이 머지 요청과 관련된 포크를 삭제하시겠습니까?\n삭제된 데이터는 복구할 수 없습니다."));
    QTest::mouseClick(author->confirmation()->button(QStringLiteral("삭제")), Qt::LeftButton);
    // The confirmation closes only on success; the tests of failed deletions below check that it
    // stays.
    ASSERT_TRUE(waitUntil([&] { return author->confirmation() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        auto* bar = SnackBar::current(author->window());
        return bar && bar->text() == QStringLiteral("머지 요청이 성공적으로 삭제되었습니다.");
    }));
    // The page stays open after the deletion and shows that its request is gone.
    EXPECT_TRUE(waitUntil(
        [&] { return author->bodyText() == QStringLiteral("Merge Request가 존재하지 않습니다."); }));
    // Asks for forks without any filter: SetUp made two, and both must have gone with the request.
    EXPECT_TRUE(
        wait(backend().from(QStringLiteral("note_forks")).select("id").execute()).toArray().isEmpty());
}

TEST_F(MergeReviewTest, AFailedDeletionKeepsTheDialogWithTheError) {
    author = std::make_unique<SimpleMergeScreen>(requestId, QStringLiteral("open"));
    author->show();
    // The page has to load while Bob is signed in. Carol cannot read the request, so signing her
    // in earlier would keep the page from getting this far.
    ASSERT_TRUE(waitUntil([&] { return author->diffPane() != nullptr; }));
    // Someone else at the keyboard: the request cannot be read for deletion.
    signIn(QStringLiteral("carol@example.com"));
    ASSERT_TRUE(deletionFails());
}

TEST_F(MergeReviewTest, TheNotesOwnerCannotDeleteARequestAndIsToldSo) {
    // Ann reads Bob's request as the note's owner, but only its author may delete it.
    signIn(kEmail);
    author = std::make_unique<SimpleMergeScreen>(requestId, QStringLiteral("open"));
    author->show();
    ASSERT_TRUE(waitUntil([&] { return author->diffPane() != nullptr; }));
    ASSERT_TRUE(deletionFails());
    // The refusal must leave no half-done deletion: the request is still there and open, and so
    // are both forks.
    EXPECT_EQ(statusOf(requestId), QStringLiteral("open"));
    // The status read left Ann signed in, so Bob, who created the forks, signs in again to count
    // them.
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(wait(backend().from(QStringLiteral("note_forks")).select("id").execute()).toArray().size(), 2);
}

TEST_F(MergeReviewTest, AMissingPreviousVersionShowsInBothPanes) {
    author = std::make_unique<SimpleMergeScreen>(requestId, QStringLiteral("open"));
    author->show();
    ASSERT_TRUE(waitUntil([&] { return author->diffPane() && author->diffPane()->controller(); }));
    // Removed only after both panes have loaded, so the open page has to notice the change by
    // itself.
    wait(backend().from(QStringLiteral("note_forks")).remove().eq("id", previousId).execute());
    EXPECT_TRUE(waitUntil(
        [&] { return author->previousPane()->shownText() == QStringLiteral("노트가 존재하지 않습니다."); }));
    // The diff is made against the previous version, so losing that fork puts an error in this
    // pane as well, though the edited fork still exists.
    EXPECT_TRUE(waitUntil([&] {
        return author->diffPane()->shownText().startsWith(QStringLiteral("Error loading previous note: "));
    }));
}

}  // namespace
}  // namespace app::test
