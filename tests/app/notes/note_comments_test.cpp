/*
 * Exercises note comments from the JSON row up to the widget: who may read, write and delete them,
 * and how the comment section shows, sends and removes them. The fixture stores a shared and a
 * private note owned by ann, and its helpers talk to the backend as whoever is signed in at that
 * moment. open() builds the section for one note and waits for its load, so comments meant to be
 * in the first thread are stored before it. Tests that click or type then wait on the section's
 * sending() or deleting() before they compare stored rows, shown rows and messages.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "app/common/widgets/growing_text_field.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/notes/models/note_comment_model.h"
#include "app/features/notes/view_models/note_comment_view_model.h"
#include "app/features/notes/views/note_comment_section.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/json.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::jsonObject;
using norv::test::typeText;

// A row without is_anonymous reads as false, and the flag is then written out explicitly. Leaving
// out the id on writing lets comment() insert toJson() as it is and read the new row's id back.
TEST(NoteCommentModel, ReadsItsRowAndWritesEveryKeyButId) {
    const NoteCommentModel reply = NoteCommentModel::fromJson(jsonObject(
        R"({"id": "c2", "note_id": "n", "creator_id": "u", "content": "@ann hi", "parent_id": "c1",
            "created_at": "2026-03-04T05:06:07"})"));
    EXPECT_EQ(reply.parentId, QStringLiteral("c1"));
    EXPECT_FALSE(reply.isAnonymous);
    const QJsonObject written = reply.toJson();
    // QJsonObject::keys() returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(written.keys(),
              (QStringList{"content", "created_at", "creator_id", "is_anonymous", "note_id", "parent_id"}));
    EXPECT_EQ(written.value("is_anonymous"), QJsonValue(false));
    // This row lacks both an id and content; the error is expected for the two together.
    EXPECT_THROW(NoteCommentModel::fromJson(jsonObject(
                     R"({"note_id": "n", "creator_id": "u", "created_at": "2026-03-04T05:06:07"})")),
                 NoteCommentFormatError);
}

// Ann owns a shared note and a private one; Bob reads the shared one.
class NoteCommentsTest : public AppFixture {
protected:
    // Ann has to exist before the notes, which carry her id as creator. Tests then begin as Ann:
    // they write comments in her name without calling signIn first.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        sharedNote = storeNote(true);
        privateNote = storeNote(false);
    }
    // The section is destroyed first, so the widget does not outlive what AppFixture provides.
    void TearDown() override {
        section.reset();
        AppFixture::TearDown();
    }

    // Changes the user for the backend calls that follow, those of the helpers and of an open
    // section alike.
    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    // The creator is Ann in both cases; only the shared flag decides whether Bob can read the
    // note. Selecting the id after the insert returns the new row, from which the id is taken.
    QString storeNote(bool shared) {
        return wait(backend()
                        .from(QStringLiteral("notes"))
                        .insert(QJsonObject{{"title", "t"}, {"creator_id", ann}, {"is_shared", shared}})
                        .select(QStringLiteral("id"))
                        .single()
                        .execute())
            .toObject()
            .value("id")
            .toString();
    }

    // A comment by the signed-in user, written a minute after the last one.
    QString comment(const QString& note, const QString& author, const QString& content,
                    std::optional<QString> parent = {}) {
        NoteCommentModel c;
        c.noteId = note;
        c.creatorId = author;
        c.content = content;
        c.parentId = std::move(parent);
        // The first comment of a test is dated 10:01, the second 10:02. Distinct times keep the
        // order by created_at fixed, however quickly the inserts follow each other.
        c.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0).addSecs(++minute * 60));
        // A refused insert throws out of wait(), which the permission test relies on.
        return wait(backend()
                        .from(QStringLiteral("note_comments"))
                        .insert(c.toJson())
                        .select("id")
                        .single()
                        .execute())
            .toObject()
            .value("id")
            .toString();
    }

    // No filter on the note: the result is every comment the signed-in user may read, oldest
    // first, so the same call can give Ann and Bob different lists.
    QStringList storedContents() {
        QStringList out;
        for (const QJsonValue& row :
             wait(backend().from(QStringLiteral("note_comments")).select().order("created_at").execute())
                 .toArray())
            out << row.toObject().value("content").toString();
        return out;
    }

    // Ann is passed as the owner since both notes are hers, while `me` is the viewer and matches
    // the signed-in user in these tests. The ASSERT in here returns from open() only, not from the
    // test that called it.
    void open(const QString& note, const QString& me) {
        section = std::make_unique<NoteCommentSection>(ann, note, me);
        section->resize(700, 500);
        section->show();
        ASSERT_TRUE(waitUntil([&] { return !section->isLoading(); }));
    }

    // Puts one `>` per level before the content, so a reply to a reply with the text `x` reads
    // `>>x`. One list comparison thus checks order and nesting together.
    QStringList shownContents() const {
        QStringList out;
        for (const ThreadRow& row : section->model()->rows())
            out << QString(row.depth, u'>') + row.comment.content;
        return out;
    }

    QString bob, ann, sharedNote, privateNote;
    // Counts the comments made so far; googletest builds a new fixture for each test, so it starts
    // from zero every time.
    int minute = 0;
    std::unique_ptr<NoteCommentSection> section;
};

TEST_F(NoteCommentsTest, CommentsAreReadAndWrittenWhereTheirNoteIsRead) {
    comment(privateNote, ann, QStringLiteral("own private note"));
    comment(sharedNote, ann, QStringLiteral("owner's"));
    signIn(QStringLiteral("bob@example.com"));
    comment(sharedNote, bob, QStringLiteral("reader's"));
    // Three comments are stored by now, but the one under Ann's private note is missing from Bob's
    // read.
    EXPECT_EQ(storedContents(), (QStringList{"owner's", "reader's"}));
    EXPECT_ANY_THROW(comment(privateNote, bob, QStringLiteral("not allowed")));
    // Nobody writes in another's name.
    EXPECT_ANY_THROW(comment(sharedNote, ann, QStringLiteral("as ann")));
}

TEST_F(NoteCommentsTest, DeletingRemovesRepliesAtEveryDepthButNeverAnotherUsersComment) {
    const QString top = comment(sharedNote, ann, QStringLiteral("top"));
    const QString other = comment(sharedNote, ann, QStringLiteral("other"));
    signIn(QStringLiteral("bob@example.com"));
    const QString reply = comment(sharedNote, bob, QStringLiteral("@ann reply"), top);
    // Bob cannot delete Ann's comment.
    wait(norv::container().notifier(noteCommentProvider(sharedNote)).deleteComment(other));
    // The refused delete ends without an error, so the count has to show that nothing went: top,
    // other and the reply remain.
    EXPECT_EQ(storedContents().size(), 3);
    signIn(kEmail);
    comment(sharedNote, ann, QStringLiteral("@bob deeper"), reply);
    open(sharedNote, ann);
    // Replies follow their parent directly, so `other` comes last although it is older than both
    // replies.
    EXPECT_EQ(shownContents(), (QStringList{"top", ">@ann reply", ">>@bob deeper", "other"}));
    QString asked;
    // Answers the confirmation in place of a dialog: returning true lets the delete go on, and the
    // text is kept for the check below. It has to be set before the click.
    section->confirmDelete = [&](const QString&, const QString& text) {
        asked = text;
        return true;
    };
    // open() waits for the comments to load, not for author names, so the name is awaited before
    // the row's layout is read.
    ASSERT_TRUE(waitUntil([&] { return section->shownName(0).has_value(); }));
    const QRect cross = section->rowLayout(0).cross;
    // The cross is a rectangle within the row's layout, so the click goes to the list's viewport
    // at that spot.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, cross.center());
    ASSERT_TRUE(section->deleting().has_value());
    wait(*section->deleting());
    EXPECT_EQ(asked, QStringLiteral("내 댓글 및 답글도 삭제됩니다."));
    // The bar is read as the delete ends: it hides itself after a while, which a busy machine may reach.
    const SnackBar* bar = SnackBar::current(section->window());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("댓글이 삭제되었습니다."));
    // Bob's reply went too, although Ann did the deleting: removing `top` takes the whole branch
    // below it, whoever wrote it.
    EXPECT_EQ(storedContents(), (QStringList{"other"}));
    // The shown thread may catch up with the store a little later, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return shownContents() == QStringList{"other"}; }));
}

TEST_F(NoteCommentsTest, TheThreadMarksTheOwnerAndOffersTheCrossOnOwnCommentsOnly) {
    comment(sharedNote, ann, QStringLiteral("from the owner"));
    signIn(QStringLiteral("bob@example.com"));
    comment(sharedNote, bob, QStringLiteral("from a reader"));
    open(sharedNote, bob);
    ASSERT_TRUE(waitUntil([&] { return section->shownName(0) && section->shownName(1); }));
    // Row 0 is Ann's and row 1 Bob's, by date. The marker follows the note's owner, while the
    // cross follows the viewer, here Bob.
    EXPECT_EQ(*section->shownName(0), QStringLiteral("ann"));
    EXPECT_TRUE(section->showsMarker(0));
    EXPECT_FALSE(section->showsMarker(1));
    EXPECT_FALSE(section->showsCross(0));
    EXPECT_TRUE(section->showsCross(1));
}

TEST_F(NoteCommentsTest, AReplyBeginsWithTheNameAndMentionsTheAuthorWithTheNoteId) {
    const QString top = comment(sharedNote, ann, QStringLiteral("question"));
    signIn(QStringLiteral("bob@example.com"));
    open(sharedNote, bob);
    ASSERT_TRUE(waitUntil([&] { return section->shownName(0).has_value(); }));
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, section->rowLayout(0).reply.center());
    EXPECT_EQ(section->replyTargetId(), top);
    EXPECT_EQ(section->replyChip()->text(), QStringLiteral("@ann"));
    // The name sits in the chip, not in the field. Sending puts it before the typed text, so
    // `answer` is stored as `@ann answer`.
    typeText(section->field(), QStringLiteral("answer"));
    QTest::keyClick(section->field(), Qt::Key_Return);
    ASSERT_TRUE(section->sending().has_value());
    wait(*section->sending());
    EXPECT_TRUE(section->field()->text().isEmpty());
    // Sending also ends the reply, so a next message would not land under the same comment.
    EXPECT_FALSE(section->replyTargetId().has_value());
    ASSERT_TRUE(waitUntil([&] { return shownContents() == QStringList{"question", ">@ann answer"}; }));
    const QJsonArray mentions = wait(backend().from(QStringLiteral("mentions")).select().execute()).toArray();
    ASSERT_EQ(mentions.size(), 1);
    const QJsonObject mention = mentions.first().toObject();
    // The mention keeps the note's id under board_id, and its comment_id is the comment being
    // answered, not the new reply.
    EXPECT_EQ(mention.value("board_id").toString(), sharedNote);
    EXPECT_EQ(mention.value("comment_id").toString(), top);
    EXPECT_EQ(mention.value("to_user_id").toString(), ann);
    EXPECT_EQ(mention.value("content").toString(),
              QStringLiteral("bob 님이 회원님의 댓글에 답글을 달았습니다."));
}

TEST_F(NoteCommentsTest, TheFieldGrowsFromOneLineToFiveAndShiftEnterBreaksALineThatIsSent) {
    open(sharedNote, ann);
    GrowingTextField* field = section->field();
    EXPECT_EQ(field->shownLines(), 1);
    typeText(field, QStringLiteral("first"));
    for (int line = 2; line <= 7; ++line) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        typeText(field, QStringLiteral("line %1").arg(line));
        EXPECT_EQ(field->shownLines(), std::min(line, 5)) << line;
    }
    // None of the Shift+Enter presses may have started a send; the plain Enter below does.
    EXPECT_FALSE(section->sending().has_value());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(section->sending().has_value());
    wait(*section->sending());
    // All seven lines are stored, including those beyond the five that the field shows at once.
    EXPECT_EQ(storedContents(),
              QStringList{QStringLiteral("first\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7")});
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->shownLines(), 1);
}

TEST_F(NoteCommentsTest, EachItemIsLoggedWithTheRepliesFoundUnderIt) {
    const QString top = comment(sharedNote, ann, QStringLiteral("top"));
    const QString reply = comment(sharedNote, ann, QStringLiteral("reply"), top);
    const QString deeper = comment(sharedNote, ann, QStringLiteral("deeper"), reply);
    const QString other = comment(sharedNote, ann, QStringLiteral("other"));
    // Capturing starts before open(), because the items are logged while the section builds its
    // thread.
    norv::test::ConsoleCapture console;
    open(sharedNote, ann);
    // Items are logged depth first, each followed by its direct replies. `top` therefore counts 1
    // and not 2, as `deeper` belongs to `reply`.
    const QStringList expected = {
        QStringLiteral("[_buildCommentItem] commentId=") + top + QStringLiteral(", foundReplies=1"),
        QStringLiteral("   -> replyId=") + reply + QStringLiteral(", parentId=") + top,
        QStringLiteral("[_buildCommentItem] commentId=") + reply + QStringLiteral(", foundReplies=1"),
        QStringLiteral("   -> replyId=") + deeper + QStringLiteral(", parentId=") + reply,
        QStringLiteral("[_buildCommentItem] commentId=") + deeper + QStringLiteral(", foundReplies=0"),
        QStringLiteral("[_buildCommentItem] commentId=") + other + QStringLiteral(", foundReplies=0"),
    };
    QStringList logged;
    for (const QString& line : console.lines())
        if (line.startsWith(QStringLiteral("[_buildCommentItem]")) ||
            line.startsWith(QStringLiteral("   -> ")))
            logged.append(line);
    // Compares just the first six matching lines, so items logged again by a later rebuild do no
    // harm.
    EXPECT_EQ(logged.mid(0, expected.size()), expected);
}

TEST_F(NoteCommentsTest, ACommentThatFailsIsShownAndItsTextComesBack) {
    signIn(QStringLiteral("bob@example.com"));
    open(sharedNote, bob);
    // The note turns private under the open dialog: the insert is refused.
    signIn(kEmail);
    // Done as Ann, who owns the note, while Bob's section stays open with the thread it loaded
    // earlier.
    wait(backend()
             .from(QStringLiteral("notes"))
             .update(QJsonObject{{"is_shared", false}})
             .eq("id", sharedNote)
             .execute());
    // Bob has to be signed in again before the send, so that the insert is refused because of the
    // note and not for using another's name.
    signIn(QStringLiteral("bob@example.com"));
    typeText(section->field(), QStringLiteral("too late"));
    QTest::keyClick(section->field(), Qt::Key_Return);
    // The send finishes without throwing here: the section handles the failure itself, restoring
    // the text and showing a message.
    wait(*section->sending());
    EXPECT_TRUE(waitUntil([&] { return section->field()->text() == QStringLiteral("too late"); }));
    auto* bar = SnackBar::current(section->window());
    ASSERT_NE(bar, nullptr);
    // Only the fixed beginning is compared, since the text after the colon depends on the error.
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("댓글 전송 중 오류가 발생했습니다: ")));
    EXPECT_TRUE(storedContents().isEmpty());
}

}  // namespace
}  // namespace app::test
