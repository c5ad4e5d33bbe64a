/*
 * Exercises the community side of the note screen against an embedded backend: the button column,
 * the visibility pill, likes, comments, fork mode and merge requests. A test first stores its
 * notes and requests, signing in as Bob where they must be his, then opens the screen as Ann,
 * shows a note and presses the real widgets. Results are checked in three places: the screen's
 * state, the rows stored in the backend, and the messages the screen sends, which the fixture
 * gathers. Much of the work behind a click is asynchronous, so the tests wait for a condition
 * before they check what follows from it. Dialogs and request lists are mostly replaced by
 * coroutines that answer in their place, and failures come from the fixture's table control, which
 * refuses a chosen operation on a chosen table.
 */
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <utility>

#include "app/common/services/inserted_images.h"
#include "app/common/theme.h"
#include "app/common/widgets/growing_text_field.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/features/notes/merge_request/create_merge_request_dialog.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/note_comment_section.h"
#include "app/features/notes/views/note_notifi.h"
#include "app/features/notes/views/note_screen/community/note_action_column.h"
#include "app/features/notes/views/note_screen/community/note_community_actions.h"
#include "app/features/notes/views/note_screen/community/note_visibility_pill.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/editor/note_header_row.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "app/features/notes/views/note_stat_item.h"
#include "platform/richtext/controller.h"
#include "tests/app/notes/note_screen_view_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

using norv::backend::Operation;

// Ann (signed in) and Bob on one embedded backend; the note screen is Ann's.
class NoteCommunityTest : public NoteScreenViewFixture {
protected:
    // The sink is set after loading has finished, so messages holds what the screen reports from
    // then on. Notes and requests that a test wants loaded with the screen must be stored before
    // this call.
    NoteScreen& openScreen() {
        NoteScreen& s = open();
        EXPECT_TRUE(waitLoaded());
        s.state().setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
        return s;
    }
    // These accessors dereference the fixture's screen, so they can be used once openScreen() has
    // run and not before.
    NoteScreenState& state() const { return screen->state(); }
    NoteCommunityActions& community() const { return *screen->community(); }
    NoteActionColumn& column() const { return *community().column(); }
    norv::richtext::RichTextController& editor() const { return *state().controller(); }

    // Opens one of Ann's notes from the sidebar, or another user's shared note as a link does.
    void show(const QString& noteId) {
        // An index of -1 means the note is not in the state's own list, as with Bob's shared note,
        // and selecting by index is then impossible.
        const qint64 at = state().noteIndexOf(noteId);
        if (at != -1)
            wait(state().selectNote(at));
        else
            wait(state().navigateToNote(noteId));
        // A failed ASSERT in a void helper returns from the helper alone. The calling test goes
        // on, so a wrong note here shows up as further failures below it.
        ASSERT_EQ(state().openNoteId(), noteId);
    }

    // A shared note of Bob's, made while he is signed in; Ann is signed in again afterwards.
    QString bobsSharedNote(const QString& title, const QString& text = {}) {
        // The signed-in user decides whose note is created, so the switch to Bob comes before
        // addNote and the switch back to Ann after it. Leaving Bob signed in would make the screen
        // his.
        signIn(QStringLiteral("bob@example.com"));
        const QString id = addNote(title, std::nullopt, true, text);
        signIn(QStringLiteral("ann@example.com"));
        return id;
    }

    // Bob proposes `count` requests on Ann's note; Ann is signed in afterwards.
    QStringList bobProposes(const QString& noteId, int count) {
        // The ids come back in the order of creation, which lets a caller close a chosen part of
        // them by index. A count of 0 gives an empty list but still ends with Ann signed in.
        signIn(QStringLiteral("bob@example.com"));
        QStringList ids;
        for (int i = 0; i < count; ++i) ids.append(addMergeRequest(noteId));
        signIn(QStringLiteral("ann@example.com"));
        return ids;
    }
    // Goes through the repository and not the screen, so an open screen has to learn of the change
    // by itself.
    void setStatus(const QString& requestId, const QString& status) {
        wait(repo()->updateMergeRequestStatus(requestId, status));
    }

    // Reads the row from the backend instead of the screen's state, so a flag changed on screen
    // but not yet written cannot pass for a stored one.
    QJsonObject storedNote(const QString& noteId) {
        return wait(backend().from(QStringLiteral("notes")).select().eq("id", noteId).single().execute())
            .toObject();
    }
    QJsonArray rows(const QString& table) { return wait(backend().from(table).select().execute()).toArray(); }

    // Both the text and the error flag must match: with the default, the same text reported as an
    // error does not count.
    bool said(const QString& text, bool error = false) const {
        return messages.contains(std::pair<QString, bool>(text, error));
    }
    // For messages that end in error details that vary. The error flag is not looked at, so a test
    // that cares checks it separately.
    bool saidStarting(const QString& prefix) const {
        for (const auto& [text, error] : messages)
            if (text.startsWith(prefix)) return true;
        return false;
    }

    // isHidden() reads the button's own flag and not that of its parents, so the check is about
    // the column's choice of buttons. click() on a hidden button would still emit its signal,
    // hence the assertion before it.
    void clickButton(const QString& tag) {
        NoteActionButton* button = column().button(tag);
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->isHidden()) << tag.toStdString();
        button->click();
    }
    void clickPill() { QTest::mouseClick(community().pill(), Qt::LeftButton); }
    // Looked up by object name at each call, so no pointer is kept to a tile that may have been
    // replaced since. The result is null while there is no such tile.
    NoteStatItem* likesTile() const {
        return screen->editorFrame()->headerRow()->findChild<NoteStatItem*>(QStringLiteral("likesTile"));
    }

    // Text and error flag in order of arrival. Nothing empties the list between steps, so a test
    // that expects the same message twice has to clear it in between.
    QList<std::pair<QString, bool>> messages;
};

// --- The button column by role and state ---

struct ColumnCase {
    // Labels the case and describes its setup; the test body does not read it.
    const char* name;
    bool reader;  // the note is Bob's, seen by Ann
    bool shared;
    bool forkMode;     // the fork button was pressed
    int open;          // open requests on the note
    int closed;        // rejected ones
    const char* tags;  // shown top to bottom, space separated
};

// Rows differ in one or two conditions at a time. Two open requests and one rejected give the
// owner the merge button with a badge of 2, while two rejected ones alone give no merge button. A
// reader gets no merge button even with a request open.
const ColumnCase kColumnCases[] = {
    {"owner private", false, false, false, 0, 0, "commandHelpButton"},
    {"owner shared", false, true, false, 0, 0,
     "forkButton commentButton historyButton donationButton commandHelpButton"},
    {"owner shared with only rejected requests", false, true, false, 0, 2,
     "forkButton commentButton historyButton donationButton commandHelpButton"},
    {"owner shared with open requests", false, true, false, 2, 1,
     "mergeButton forkButton commentButton historyButton donationButton commandHelpButton"},
    {"owner in fork mode with open requests", false, true, true, 1, 0,
     "mergeRequestButton mergeButton forkButton commentButton historyButton donationButton "
     "commandHelpButton"},
    {"reader shared with open requests", true, true, false, 1, 0,
     "forkButton commentButton historyButton donationButton commandHelpButton"},
    {"reader in fork mode", true, true, true, 0, 0,
     "mergeRequestButton forkButton commentButton historyButton donationButton commandHelpButton"},
};

// Joins the community fixture with the table's parameter, so each row runs on a fixture of its
// own.
class NoteActionColumnCases : public NoteCommunityTest, public ::testing::WithParamInterface<ColumnCase> {};

// Builds the note and its requests for the row, opens it as Ann and compares the visible buttons,
// their order included, with the expected list.
TEST_P(NoteActionColumnCases, ShowsTheButtonsOfTheRoleAndState) {
    const ColumnCase& c = GetParam();
    QString noteId;
    if (c.reader) {
        noteId = bobsSharedNote(QStringLiteral("Bob's"));
        // Requests on Bob's note come from Ann.
        for (int i = 0; i < c.open; ++i) addMergeRequest(noteId);
    } else {
        noteId = addNote(QStringLiteral("Mine"), std::nullopt, c.shared);
        // Open and closed requests are made together and told apart by index. With 2 open and 1
        // closed there are three ids; the loop starts at 2 and rejects the last one alone.
        const QStringList ids = bobProposes(noteId, c.open + c.closed);
        for (int i = c.open; i < ids.size(); ++i) setStatus(ids[i], QStringLiteral("rejected"));
    }
    openScreen();
    show(noteId);
    // Fork mode is entered through the button, so the note has to be open by now. The rows that
    // ask for it are shared notes, where the button is shown.
    if (c.forkMode) clickButton(QStringLiteral("forkButton"));
    const QStringList expected = QString::fromLatin1(c.tags).split(u' ');
    // The set of buttons can change after the note is open, as the open requests become known, so
    // the comparison is repeated until it holds. The tags seen last are printed on failure.
    EXPECT_TRUE(waitUntil([&] { return column().shownTags() == expected; }))
        << column().shownTags().join(u' ').toStdString();
    // The badge is checked on the button even when it is hidden: for a reader it stays 0 though
    // the row may have an open request.
    EXPECT_EQ(column().button(QStringLiteral("mergeButton"))->badgeCount(), c.reader ? 0 : c.open);
    // The owner alone has the visibility pill.
    EXPECT_EQ(!community().visibilitySection()->isHidden(), !c.reader);
}

INSTANTIATE_TEST_SUITE_P(NotesWorkspace, NoteActionColumnCases, ::testing::ValuesIn(kColumnCases),
                         norv::test::CaseName());

TEST_F(NoteCommunityTest, ButtonsCarryTheirTooltipsAndMovePastTheChatPanel) {
    const QString noteId = addNote(QStringLiteral("Mine"), std::nullopt, true);
    NoteScreen& s = openScreen();
    show(noteId);
    const std::pair<const char*, const char*> tooltips[] = {
        {"mergeRequestButton", "Create Merge Request"},
        {"mergeButton", "Merge Requests"},
        {"forkButton", "create Fork"},
        {"commentButton", "Comments"},
        {"historyButton", "History"},
        {"donationButton", "Donate"},
        {"commandHelpButton", "Command Help"},
    };
    // Tooltips are read from hidden buttons as well; mergeRequestButton is not shown for this
    // note, which is neither forked nor has requests.
    for (const auto& [tag, tooltip] : tooltips)
        EXPECT_EQ(column().button(QString::fromLatin1(tag))->toolTip(), QString::fromLatin1(tooltip)) << tag;
    ASSERT_TRUE(column().isVisible());
    // QRect::right() is left + width - 1, so the last pixel column of the screen is width - 1. In
    // a screen 1000 wide with a margin of 16, the expected value is 983.
    EXPECT_EQ(column().geometry().right(), s.width() - 1 - theme::size::fabMargin);
    // Opening the panel moves the column left by the panel's rounded width and a gap of 20. The
    // position is checked at once, so the move has to happen within the call.
    s.toggleCommentsPanel();
    EXPECT_EQ(column().geometry().right(),
              s.width() - 1 - theme::size::fabMargin - qRound(state().chatPanelWidth) - 20);
    // Nothing open: no column.
    s.toggleCommentsPanel();
    // The second toggle closes the panel again, so that the graph view alone accounts for the
    // column going away.
    wait(s.toggleGraphView());
    EXPECT_FALSE(column().isVisible());
}

// --- Share toggle ---

TEST_F(NoteCommunityTest, SharingMakesTheNoteForkableAndReadOnlyAndPrivateEndsForkMode) {
    const QString noteId = addNote(QStringLiteral("Mine"));
    openScreen();
    show(noteId);
    NoteVisibilityPill* pill = community().pill();
    ASSERT_TRUE(community().visibilitySection()->isVisible());
    EXPECT_EQ(pill->label(), QStringLiteral("Private"));
    EXPECT_TRUE(community().separator()->isHidden());
    EXPECT_FALSE(editor().readOnly());

    // The stored flag and the message are waited for one after the other, since the write can be
    // visible in the backend before the screen has reported it.
    clickPill();
    ASSERT_TRUE(waitUntil([&] { return storedNote(noteId).value("is_shared").toBool(); }));
    ASSERT_TRUE(waitUntil([&] {
        return said(
            QStringLiteral("노트가 공개모드로 변경되었습니다. 노트를 수정하려면 Fork를 생성해주세요."));
    }));
    EXPECT_TRUE(storedNote(noteId).value("can_fork").toBool());
    EXPECT_TRUE(state().openNote()->shared && state().openNote()->forkable);
    EXPECT_TRUE(editor().readOnly());
    EXPECT_EQ(pill->label(), QStringLiteral("Public"));
    EXPECT_FALSE(community().separator()->isHidden());
    // The icon grows and the label fades over 200 ms.
    EXPECT_EQ(pill->animation()->duration(), 200);
    // The label has already changed at this point; progress reaches 1.0 when the animation has run
    // to its end.
    EXPECT_TRUE(waitUntil([&] { return pill->progress() == 1.0; }));

    // A shared note is read-only even for its creator, and fork mode lifts that. Here the editor
    // must be editable as soon as the click returns.
    clickButton(QStringLiteral("forkButton"));
    EXPECT_FALSE(editor().readOnly());
    EXPECT_TRUE(said(
        QStringLiteral("수정 모드로 전환되었습니다. Merge Request를 통해 변경사항을 제출할 수 있습니다.")));
    // Going private while in fork mode has to drop the fork flag as well. The editor stays
    // editable, but now because the note is private.
    clickPill();
    ASSERT_TRUE(waitUntil([&] { return !storedNote(noteId).value("is_shared").toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return !state().openNote()->shared; }));
    EXPECT_FALSE(storedNote(noteId).value("can_fork").toBool());
    EXPECT_FALSE(state().noteForkStates.stateOf(noteId).forked);
    EXPECT_FALSE(editor().readOnly());
    EXPECT_EQ(pill->label(), QStringLiteral("Private"));
}

// Starts from a shared note in fork mode, so a refused change to private has three things to bring
// back: the flags, the fork state and the editable editor.
TEST_F(NoteCommunityTest, AFailedToggleRestoresTheFlagsForkModeAndReadOnlyState) {
    const QString noteId = addNote(QStringLiteral("Mine"), std::nullopt, true);
    openScreen();
    show(noteId);
    clickButton(QStringLiteral("forkButton"));
    ASSERT_FALSE(editor().readOnly());
    // Kept from before the click and compared afterwards, so the test depends on the flag being
    // restored and not on which value the stored note started with.
    const bool forkable = state().openNote()->forkable;
    // Refusing updates on this one table leaves reads working, so the screen can still load and
    // the stored row can still be fetched.
    tables->table = QStringLiteral("notes");
    tables->operation = Operation::Update;
    tables->refuse = true;
    clickPill();
    ASSERT_TRUE(
        waitUntil([&] { return saidStarting(QStringLiteral("공유 상태 변경 중 오류가 발생했습니다: ")); }));
    EXPECT_TRUE(messages.last().second);
    EXPECT_TRUE(state().openNote()->shared);
    EXPECT_EQ(state().openNote()->forkable, forkable);
    EXPECT_TRUE(state().noteForkStates.stateOf(noteId).forked);
    EXPECT_FALSE(editor().readOnly());
    EXPECT_EQ(community().pill()->label(), QStringLiteral("Public"));

    // Sharing that fails leaves the note private and editable.
    tables->refuse = false;
    // With refusals off, this click succeeds and makes the note private. That is the starting
    // point for the second failure, in the other direction.
    clickPill();
    ASSERT_TRUE(waitUntil([&] { return !storedNote(noteId).value("is_shared").toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return !state().openNote()->shared; }));
    // The first failure's message has the same prefix and would satisfy the next wait at once,
    // before the second click had been refused.
    messages.clear();
    tables->refuse = true;
    clickPill();
    ASSERT_TRUE(
        waitUntil([&] { return saidStarting(QStringLiteral("공유 상태 변경 중 오류가 발생했습니다: ")); }));
    EXPECT_FALSE(state().openNote()->shared);
    EXPECT_FALSE(state().openNote()->forkable);
    EXPECT_FALSE(editor().readOnly());
    EXPECT_FALSE(
        said(QStringLiteral("노트가 공개모드로 변경되었습니다. 노트를 수정하려면 Fork를 생성해주세요.")));
}

// A toggle first saves pending edits and goes no further when that save fails. The share error
// must therefore be absent, and the note must stay private and editable.
TEST_F(NoteCommunityTest, NoToggleWhenTheSaveBeforeItFails) {
    const QString noteId = addNote(QStringLiteral("Mine"));
    openScreen();
    show(noteId);
    // Leaves an unsaved edit behind. Without it the first write on notes could be the toggle's
    // own, and a different failure would be tested.
    editor().replaceText(0, 0, QStringLiteral("unsaved "));
    tables->table = QStringLiteral("notes");
    tables->operation = Operation::Update;
    tables->refuse = true;
    const int updatesBefore = tables->requests.value(QStringLiteral("notes"));
    clickPill();
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    // The message can arrive while the save is still winding down, so the flags are read after
    // isSaving has gone back to false.
    ASSERT_TRUE(waitUntil([&] { return state().isSaving == false; }));
    EXPECT_FALSE(state().openNote()->shared);
    EXPECT_FALSE(editor().readOnly());
    EXPECT_FALSE(saidStarting(QStringLiteral("공유 상태 변경 중 오류가 발생했습니다: ")));
    // The save's own write was the only one tried.
    tables->refuse = false;
    EXPECT_FALSE(storedNote(noteId).value("is_shared").toBool());
    EXPECT_GE(tables->requests.value(QStringLiteral("notes")), updatesBefore + 1);
}

// --- Likes ---

TEST_F(NoteCommunityTest, TheLikesTileLikesAndUnlikesWithTheCountReadAgain) {
    const QString noteId = bobsSharedNote(QStringLiteral("Bob's"));
    openScreen();
    show(noteId);
    ASSERT_NE(likesTile(), nullptr);
    EXPECT_EQ(likesTile()->valueText(), QStringLiteral("0"));
    QTest::mouseClick(likesTile(), Qt::LeftButton);
    // The state is waited for first and the tile second, because the tile's text follows the
    // state. The tile may be absent for a moment, hence the null test in the wait.
    ASSERT_TRUE(waitUntil([&] { return state().openNote()->likesCount == 1; }));
    ASSERT_TRUE(waitUntil([&] { return likesTile() && likesTile()->valueText() == QStringLiteral("1"); }));
    EXPECT_EQ(rows(QStringLiteral("note_likes")).size(), 1);
    // The same click takes the like back: the row is removed, and the count returns to 0.
    QTest::mouseClick(likesTile(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state().openNote()->likesCount == 0; }));
    EXPECT_TRUE(rows(QStringLiteral("note_likes")).isEmpty());
}

// --- Read-only rule on selection ---

TEST_F(NoteCommunityTest, SelectingAgainInForkModeEditsOnlyTheCreatorsNote) {
    // Fork state is kept per note and survives a change of selection, but the read-only rule is
    // worked out again at each selection. For the creator fork mode keeps the note editable; for
    // another user's note it does not, although the note is still marked as forked.
    const QString mine = addNote(QStringLiteral("Mine"), std::nullopt, true);
    const QString other = addNote(QStringLiteral("Other"));
    const QString bobs = bobsSharedNote(QStringLiteral("Bob's"));
    openScreen();

    show(mine);
    EXPECT_TRUE(editor().readOnly());
    clickButton(QStringLiteral("forkButton"));
    EXPECT_FALSE(editor().readOnly());
    show(other);
    show(mine);
    EXPECT_FALSE(editor().readOnly()) << "the creator's note in fork mode stays editable";

    show(bobs);
    EXPECT_TRUE(editor().readOnly());
    clickButton(QStringLiteral("forkButton"));
    EXPECT_FALSE(editor().readOnly()) << "the fork button edits anyone's note";
    show(other);
    show(bobs);
    EXPECT_TRUE(state().noteForkStates.stateOf(bobs).forked);
    EXPECT_TRUE(editor().readOnly()) << "selected again, another's note is read-only";
}

// --- Merge request creation ---

TEST_F(NoteCommunityTest, ARequestStoresBothCopiesAndKeepsAnEmptyTitle) {
    const QString noteId = bobsSharedNote(QStringLiteral("Plan"), QStringLiteral("first line"));
    openScreen();
    show(noteId);
    clickButton(QStringLiteral("forkButton"));
    // Replacing zero characters at position 0 inserts in front of the stored text. The document
    // becomes "Better plan", then "first line", and the edited copy takes its title from that new
    // first line.
    editor().replaceText(0, 0, QStringLiteral("Better plan\n"));
    clickButton(QStringLiteral("mergeRequestButton"));
    // The real dialog: an empty title and a description.
    CreateMergeRequestDialog* dialog = nullptr;
    // The dialog appears some time after the click, so all widgets of the application are searched
    // until a visible one of this type turns up.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if ((dialog = qobject_cast<CreateMergeRequestDialog*>(w)) && dialog->isVisible()) return true;
        return false;
    }));
    dialog->titleField()->setText(QString());
    // The description takes several lines: Enter breaks a line there, and the field grows up to three.
    GrowingTextField* description = dialog->descriptionField();
    using norv::test::typeText;
    description->setFocus();
    EXPECT_EQ(description->shownLines(), 1);
    typeText(description, QStringLiteral("clearer"));
    for (int line = 2; line <= 4; ++line) {
        QTest::keyClick(description, Qt::Key_Return);
        typeText(description, QStringLiteral("line %1").arg(line));
        EXPECT_EQ(description->shownLines(), std::min(line, 3));
    }
    // Return was pressed three times in the field, and none of them may have submitted the dialog.
    EXPECT_TRUE(dialog->isVisible());
    dialog->button(QStringLiteral("저장"))->click();
    ASSERT_TRUE(waitUntil([&] { return said(QStringLiteral("Merge Request가 생성되었습니다.")); }));

    const QJsonArray requests = rows(QStringLiteral("merge_requests"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests[0].toObject();
    // The title field was emptied, and an empty title is stored as it is. The default applies when
    // the key is missing, which another test covers.
    EXPECT_EQ(request.value("title").toString(), QString());
    EXPECT_EQ(request.value("description").toString(), QStringLiteral("clearer\nline 2\nline 3\nline 4"));
    EXPECT_EQ(request.value("creator_id").toString(), ann);
    EXPECT_EQ(request.value("status").toString(), QStringLiteral("open"));
    // Fetches one of the two stored copies by the id the request holds under the given key.
    const auto fork = [&](const char* key) {
        return wait(backend()
                        .from(QStringLiteral("note_forks"))
                        .select()
                        .eq("id", request.value(QLatin1StringView(key)).toString())
                        .single()
                        .execute())
            .toObject();
    };
    // This copy holds the note as it was before the edit, so the request carries its own base for
    // comparison even if the note changes later.
    const QJsonObject previous = fork("previous_version_note_id");
    EXPECT_EQ(previous.value("title").toString(), QStringLiteral("Plan"));
    EXPECT_EQ(previous.value("content").toArray(), (QJsonArray{QJsonObject{{"insert", "first line\n"}}}));
    EXPECT_TRUE(previous.value("folder_id").isNull());
    const QJsonObject edited = fork("forked_note_id");
    EXPECT_EQ(edited.value("title").toString(), QStringLiteral("Better plan"));
    EXPECT_EQ(edited.value("content").toArray(),
              (QJsonArray{QJsonObject{{"insert", "Better plan\nfirst line\n"}}}));
    EXPECT_EQ(edited.value("creator_id").toString(), ann);
    // Fork mode is over: the note as stored, read-only.
    EXPECT_FALSE(state().noteForkStates.stateOf(noteId).forked);
    EXPECT_TRUE(editor().readOnly());
    EXPECT_EQ(editor().document().toJson(), (QJsonArray{QJsonObject{{"insert", "first line\n"}}}));
    EXPECT_TRUE(column().button(QStringLiteral("mergeRequestButton"))->isHidden());
    // Bob's note itself is untouched.
    EXPECT_EQ(storedNote(noteId).value("content").toArray(),
              (QJsonArray{QJsonObject{{"insert", "first line\n"}}}));
}

// An answer without keys gets the default title and description, unlike an answer whose title is
// present but empty.
TEST_F(NoteCommunityTest, DefaultsStandOnlyForMissingKeys) {
    const QString noteId = bobsSharedNote(QStringLiteral("Plan"));
    openScreen();
    show(noteId);
    // Replaces the dialog with a coroutine that answers at once; an empty map counts as confirmed,
    // whereas std::nullopt counts as cancelled.
    community().askMergeRequest = [](QWidget*) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
        co_return QMap<QString, QString>{};
    };
    clickButton(QStringLiteral("forkButton"));
    clickButton(QStringLiteral("mergeRequestButton"));
    ASSERT_TRUE(waitUntil([&] { return said(QStringLiteral("Merge Request가 생성되었습니다.")); }));
    const QJsonObject request = rows(QStringLiteral("merge_requests"))[0].toObject();
    EXPECT_EQ(request.value("title").toString(), QStringLiteral("Untitled"));
    EXPECT_EQ(request.value("description").toString(), QStringLiteral("No description provided"));

    // A cancelled dialog stores nothing and keeps fork mode.
    community().askMergeRequest = [](QWidget*) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
        co_return std::nullopt;
    };
    // The request made above ended fork mode, so it is entered again before the cancelled attempt.
    clickButton(QStringLiteral("forkButton"));
    // Awaited directly instead of clicked: a cancel gives no message to wait for, and the row
    // count means something only after the whole attempt has ended.
    wait(community().startMergeRequest());
    EXPECT_EQ(rows(QStringLiteral("merge_requests")).size(), 1);
    EXPECT_TRUE(state().noteForkStates.stateOf(noteId).forked);
}

TEST_F(NoteCommunityTest, PicturesInsertedWhileForkingGoToTheRequestersOwnFolderFirst) {
    const QString noteId = bobsSharedNote(QStringLiteral("Plan"), QStringLiteral("first line"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("inserted.png"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    // Registers the file as a picture the user inserted, which has to be done before the edited
    // note is sent.
    rememberInsertedImage(path);
    openScreen();
    show(noteId);
    community().askMergeRequest = [](QWidget*) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
        co_return QMap<QString, QString>{{QStringLiteral("title"), QStringLiteral("t")},
                                         {QStringLiteral("description"), QStringLiteral("d")}};
    };
    clickButton(QStringLiteral("forkButton"));
    // Inserted at position 0, the picture becomes the first operation of the document, so it is
    // found at content[0] later, with an object under "insert" in place of a string.
    editor().replaceText(0, 0, norv::richtext::Embed{QStringLiteral("image"), path});
    clickButton(QStringLiteral("mergeRequestButton"));
    ASSERT_TRUE(waitUntil([&] { return said(QStringLiteral("Merge Request가 생성되었습니다.")); }));
    const QJsonObject request = rows(QStringLiteral("merge_requests"))[0].toObject();
    const QJsonArray content = wait(backend()
                                        .from(QStringLiteral("note_forks"))
                                        .select()
                                        .eq("id", request.value("forked_note_id").toString())
                                        .single()
                                        .execute())
                                   .toObject()
                                   .value("content")
                                   .toArray();
    const QString stored = content[0].toObject().value("insert").toObject().value("image").toString();
    EXPECT_NE(stored, path);
    // The copy refers to an uploaded picture and not to the local path, and its folder carries
    // Ann's id although the note is Bob's.
    EXPECT_TRUE(stored.contains(QStringLiteral("/note-images/") + ann + u'/')) << stored.toStdString();
}

TEST_F(NoteCommunityTest, TheCommentDialogHoldsTheNotesThreadAndCloses) {
    const QString noteId = bobsSharedNote(QStringLiteral("Plan"));
    NoteScreen& s = openScreen();
    show(noteId);
    clickButton(QStringLiteral("commentButton"));
    auto* layer = s.window()->findChild<OverlayLayer*>(QStringLiteral("noteCommentDialog"));
    ASSERT_NE(layer, nullptr);
    QWidget* panel = layer->findChild<QWidget*>(QStringLiteral("noteCommentPanel"));
    ASSERT_NE(panel, nullptr);
    // The sizes use integer division: a layer of 1001 by 800 gives a panel of 600 by 560.
    EXPECT_EQ(panel->width(), layer->width() * 6 / 10);
    EXPECT_EQ(panel->height(), layer->height() * 7 / 10);
    EXPECT_EQ(layer->findChild<QLabel*>(QStringLiteral("noteCommentTitle"))->text(),
              QStringLiteral("Comments"));
    auto* section = panel->findChild<NoteCommentSection*>();
    ASSERT_NE(section, nullptr);
    // The thread is the note's: a comment sent here is stored on it, by Ann.
    section->field()->setText(QStringLiteral("nice"));
    section->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rows(QStringLiteral("note_comments")).size() == 1; }));
    const QJsonObject comment = rows(QStringLiteral("note_comments"))[0].toObject();
    EXPECT_EQ(comment.value("note_id").toString(), noteId);
    EXPECT_EQ(comment.value("creator_id").toString(), ann);
    // QPointer turns null when the object is destroyed, so the wait below proves the layer was
    // deleted and not merely hidden.
    const QPointer<OverlayLayer> held(layer);
    layer->findChild<QToolButton*>(QStringLiteral("noteCommentClose"))->click();
    EXPECT_TRUE(waitUntil([&] { return !held; }));

    clickButton(QStringLiteral("commandHelpButton"));
    auto* help = s.window()->findChild<OverlayLayer*>(QStringLiteral("commandHelpDialog"));
    ASSERT_NE(help, nullptr);
    QWidget* helpPanel = help->findChild<QWidget*>(QStringLiteral("commandHelpPanel"));
    // The panel is 600 by 600 but never larger than its layer: in a layer 500 high it would be 600
    // by 500, given enough width.
    EXPECT_EQ(helpPanel->size(), QSize(std::min(600, help->width()), std::min(600, help->height())));
    EXPECT_NE(helpPanel->findChild<NoteNotifi*>(), nullptr);
}

struct ForkFailureCase {
    const char* name;
    int insertsLetThrough;  // fork copies stored before the refusal
    const char* message;
};

// The previous version is stored before the edited copy. Letting 0 inserts through therefore makes
// the first one fail, and letting 1 through makes the second one fail, each with its own message.
const ForkFailureCase kForkFailures[] = {
    {"previous version", 0, "Merge Request 생성 중 오류가 발생했습니다: Failed to save original version"},
    {"edited copy", 1, "Merge Request 생성 중 오류가 발생했습니다: Failed to save forked version"},
};

// Runs each row of the failure table on a fixture of its own.
class ForkFailureCases : public NoteCommunityTest, public ::testing::WithParamInterface<ForkFailureCase> {};

TEST_P(ForkFailureCases, EachFailedCopyIsShownAndNoRequestMade) {
    const QString noteId = bobsSharedNote(QStringLiteral("Plan"));
    openScreen();
    show(noteId);
    community().askMergeRequest = [](QWidget*) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
        co_return QMap<QString, QString>{{QStringLiteral("title"), QStringLiteral("t")},
                                         {QStringLiteral("description"), QStringLiteral("d")}};
    };
    clickButton(QStringLiteral("forkButton"));
    // The refusal is set up after the note is open and forked, so it can hit nothing but the
    // copies. The allowed count lets that many inserts pass before the rest are refused.
    tables->table = QStringLiteral("note_forks");
    tables->operation = Operation::Insert;
    tables->allowed = GetParam().insertsLetThrough;
    tables->refuse = true;
    clickButton(QStringLiteral("mergeRequestButton"));
    ASSERT_TRUE(waitUntil([&] { return said(QString::fromUtf8(GetParam().message), true); }));
    tables->refuse = false;
    EXPECT_TRUE(rows(QStringLiteral("merge_requests")).isEmpty());
    // A copy stored before the failure is not taken back: the second case leaves one row in
    // note_forks and still no request.
    EXPECT_EQ(rows(QStringLiteral("note_forks")).size(), GetParam().insertsLetThrough);
    // Fork mode outlives the failure, so the edits stay in an editable note.
    EXPECT_TRUE(state().noteForkStates.stateOf(noteId).forked);
    EXPECT_FALSE(editor().readOnly());
}

INSTANTIATE_TEST_SUITE_P(NotesWorkspace, ForkFailureCases, ::testing::ValuesIn(kForkFailures),
                         norv::test::CaseName());

// --- The owner's open requests ---

TEST_F(NoteCommunityTest, TheBadgeCountsOpenRequestsAndGoesWithTheLast) {
    const QString noteId = addNote(QStringLiteral("Mine"), std::nullopt, true);
    const QStringList ids = bobProposes(noteId, 2);
    openScreen();
    show(noteId);
    NoteActionButton* merge = column().button(QStringLiteral("mergeButton"));
    // Hidden state and count are waited for together, because the button may exist before the
    // requests have been read.
    ASSERT_TRUE(waitUntil([&] { return !merge->isHidden() && merge->badgeCount() == 2; }));
    // The status is changed behind the screen's back, and the badge must follow without the note
    // being opened again. Rejected and merged both take a request out of the count, which goes
    // from 2 to 1 and then hides the button.
    setStatus(ids[0], QStringLiteral("rejected"));
    ASSERT_TRUE(waitUntil([&] { return merge->badgeCount() == 1; }));
    setStatus(ids[1], QStringLiteral("merged"));
    ASSERT_TRUE(waitUntil([&] { return merge->isHidden(); }));
}

TEST_F(NoteCommunityTest, ReturningAfterAnApprovalOpensTheMergedNoteUnderTheRule) {
    const QString noteId = addNote(QStringLiteral("Merged"), std::nullopt, true);
    // Enough notes after it that the sidebar scrolls.
    for (int i = 0; i < 60; ++i) addNote(QStringLiteral("Note %1").arg(i, 2, 10, QChar(u'0')));
    const QString last = addNote(QStringLiteral("Zeta"));
    const QString requestId = bobProposes(noteId, 1).first();
    openScreen();
    show(noteId);
    ASSERT_TRUE(waitUntil([&] { return !column().button(QStringLiteral("mergeButton"))->isHidden(); }));
    QString asked;
    // Stands in for the request list: it approves the request, moves to another note and reports
    // the approval. The id is taken by value because it is used again after the coroutine has been
    // suspended, and the locals captured by reference outlive it, since the test waits for the
    // outcome.
    community().openRequestList = [&](QString id, bool history) -> QCoro::Task<QVariant> {
        asked = id + (history ? QStringLiteral(" history") : QStringLiteral(" open"));
        auto accepting = norv::container().notifier(noteProvider).acceptMergeRequest(requestId, ann);
        co_await accepting;
        // The owner went on to another note while the list was up.
        auto selecting = state().selectNote(state().noteIndexOf(last));
        co_await selecting;
        // Scrolling to the end moves the sidebar away from the merged note's entry, so that the
        // return has something to scroll back to.
        NoteTreeView* view = screen->tree()->view();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        // The returned map tells the screen that a request was approved and which note to open
        // again. Without it the screen would stay on the note chosen above.
        co_return QVariantMap{{QStringLiteral("approved"), true}, {QStringLiteral("noteId"), id}};
    };
    clickButton(QStringLiteral("mergeButton"));
    // The id alone could match while the old title is still loaded, so the wait also asks for the
    // merged title.
    ASSERT_TRUE(
        waitUntil([&] { return state().openNoteId() == noteId && state().openNote()->title == "copy"; }));
    EXPECT_EQ(asked, noteId + QStringLiteral(" open"));
    EXPECT_EQ(state().openNote()->title, QStringLiteral("copy"));
    EXPECT_EQ(editor().document().toJson(), (QJsonArray{QJsonObject{{"insert", "copy\n"}}}));
    EXPECT_TRUE(editor().readOnly());
    // The sidebar scrolls its entry into view over 300 ms.
    NoteTreeView* view = screen->tree()->view();
    // Taken after the merge has shown up, since a QModelIndex is good only until the model changes
    // and must not be kept from before.
    const QModelIndex entry = screen->tree()->model()->itemIndex(NoteTreeModel::Kind::Note, noteId);
    ASSERT_NE(community().revealAnimation(), nullptr);
    EXPECT_EQ(community().revealAnimation()->duration(), 300);
    // Waits until the animation has stopped and the whole entry lies inside the viewport; passing
    // through view on the way is not enough.
    ASSERT_TRUE(waitUntil([&] {
        const QRect r = view->visualRect(entry);
        return community().revealAnimation()->state() == QAbstractAnimation::Stopped && r.top() >= 0 &&
               r.bottom() <= view->viewport()->height();
    }));
}

TEST_F(NoteCommunityTest, ReturningAfterAnApprovalKeepsTheOwnersForkModeEditable) {
    const QString noteId = addNote(QStringLiteral("Merged"), std::nullopt, true);
    const QString requestId = bobProposes(noteId, 1).first();
    openScreen();
    show(noteId);
    // Fork mode is entered before the approval. The merged text must replace the document, yet the
    // creator's note stays editable as it does on an ordinary selection.
    clickButton(QStringLiteral("forkButton"));
    ASSERT_TRUE(waitUntil([&] { return !column().button(QStringLiteral("mergeButton"))->isHidden(); }));
    // This list approves without leaving the note, so the screen has to reload a note that is
    // already open.
    community().openRequestList = [&](QString id, bool) -> QCoro::Task<QVariant> {
        auto accepting = norv::container().notifier(noteProvider).acceptMergeRequest(requestId, ann);
        co_await accepting;
        co_return QVariantMap{{QStringLiteral("approved"), true}, {QStringLiteral("noteId"), id}};
    };
    clickButton(QStringLiteral("mergeButton"));
    ASSERT_TRUE(waitUntil([&] {
        return editor().document().toJson() == QJsonArray{QJsonObject{{"insert", "copy\n"}}};
    }));
    EXPECT_FALSE(editor().readOnly());

    // A list closed without an approval changes nothing; the history's result is ignored.
    community().openRequestList = [](QString, bool) -> QCoro::Task<QVariant> { co_return QVariant(); };
    wait(community().openRequests());
    community().openHistory();
    EXPECT_EQ(state().openNoteId(), noteId);
}

}  // namespace
}  // namespace app::test
