#include <QJsonArray>
#include <QVariantMap>
#include <functional>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/state/state.h"
#include "tests/app/notes/note_save_test_fixture.h"

namespace app::test {
namespace {

class NoteSwitchingTest : public NoteSaveFixture {};

// Each way of leaving the open note stores its edits before the next thing shows: the sidebar and a PDF
// wait for the save, a link starts the light save with what the editor held.
TEST_F(NoteSwitchingTest, EverySwitchStoresTheOpenNoteFirst) {
    struct Case {
        const char* name;
        std::function<void(NoteSwitchingTest&, NoteScreenState&)> leave;
        qint64 openAfter;
        bool pdfShown;
    };
    const QList<Case> cases{
        {"another note from the sidebar", [](auto&, NoteScreenState& s) { wait(s.selectNote(1)); }, 1, false},
        {"a link to another note", [](auto&, NoteScreenState& s) { wait(s.navigateToNote(*s.notes[1].id)); },
         1, false},
        {"a PDF", [](auto&, NoteScreenState& s) { wait(s.navigateToPdf(s.pdfDocuments[0])); }, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString plan = addNote(QStringLiteral("Plan"));
        const QString next =
            addNote(QStringLiteral("Next"), std::nullopt, false, QStringLiteral("Next body"));
        addPdf(QStringLiteral("paper.pdf"));
        NoteScreenState& s = startWith(0);
        EXPECT_FALSE(editor().readOnly());
        editor().replaceText(4, 0, QStringLiteral(" edited"));
        c.leave(*this, s);
        // The light save runs beside the switch (its cleaning on a worker thread): the edits arrive in a
        // moment.
        EXPECT_TRUE(waitUntil([&] { return storedText(plan) == QStringLiteral("Plan edited\n"); }));
        EXPECT_TRUE(waitUntil([&] { return s.notes[0].title == QStringLiteral("Plan edited"); }));
        EXPECT_EQ(s.selectedNoteIndex, c.openAfter);
        EXPECT_EQ(s.showPdfViewer, c.pdfShown);
        if (c.openAfter == 1) {
            EXPECT_EQ(shown(), QStringLiteral("Next body\n"));
            EXPECT_EQ(storedText(next), QStringLiteral("Next body\n"));
        }
        state.reset();
        for (const NoteModel& note : wait(repo()->fetchMyNotes(ann))) wait(repo()->deleteNote(*note.id, ann));
    }
}

// A note that cannot be stored stays open where the switch waits for the save; the user has been told.
TEST_F(NoteSwitchingTest, ANoteThatCouldNotBeSavedStaysOpen) {
    addNote(QStringLiteral("Plan"));
    addNote(QStringLiteral("Next"));
    addPdf(QStringLiteral("paper.pdf"));
    NoteScreenState& s = startWith(0);
    const norv::richtext::RichTextController* open = &editor();
    editor().replaceText(4, 0, QStringLiteral(" edited"));
    refuseNoteUpdates(true);
    EXPECT_THROW(wait(s.selectNote(1)), NoteSaveError);
    wait(s.navigateToPdf(s.pdfDocuments[0]));
    EXPECT_EQ(s.selectedNoteIndex, 0);
    EXPECT_FALSE(s.showPdfViewer);
    EXPECT_EQ(&editor(), open);
    EXPECT_EQ(shown(), QStringLiteral("Plan edited\n"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("노트 저장 중 오류가 발생했습니다: ")));
}

// The read-only rule differs between the two ways of opening a note; both show a fork's content.
TEST_F(NoteSwitchingTest, OpeningByPositionOrByIdAppliesItsOwnReadOnlyRule) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addNote(QStringLiteral("Bob's"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString mine = addNote(QStringLiteral("Mine"));
    const QString sharedMine = addNote(QStringLiteral("Shared mine"), std::nullopt, true);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    wait(s.navigateToNote(bobs));
    ASSERT_EQ(s.notes.size(), 3);
    EXPECT_TRUE(editor().readOnly());
    const QJsonArray forkContent{QJsonObject{{"insert", QStringLiteral("Bob's, proposed\n")}}};
    s.noteForkStates.update(bobs, true, forkContent);
    s.noteForkStates.update(sharedMine, true,
                            QJsonArray{QJsonObject{{"insert", QStringLiteral("mine, proposed\n")}}});

    struct Case {
        const char* name;
        QString id;
        bool byId;
        bool readOnly;
        QString text;
    };
    const QList<Case> cases{
        {"a private note from the sidebar", mine, false, false, "Mine\n"},
        {"a shared note of my own in fork mode from the sidebar", sharedMine, false, false,
         "mine, proposed\n"},
        {"someone else's forked note from the sidebar", bobs, false, true, "Bob's, proposed\n"},
        {"someone else's forked note by a link", bobs, true, false, "Bob's, proposed\n"},
        {"a shared note of my own in fork mode by a link", sharedMine, true, false, "mine, proposed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byId)
            wait(s.navigateToNote(c.id));
        else
            wait(s.selectNote(s.noteIndexOf(c.id)));
        EXPECT_EQ(s.notes[s.selectedNoteIndex].id, c.id);
        EXPECT_EQ(editor().readOnly(), c.readOnly);
        EXPECT_EQ(shown(), c.text);
    }
    // A link publishes what the editor shows for the note.
    EXPECT_EQ(norv::container().read(noteLiveContentProvider(sharedMine)), editor().document().toJson());
}

// A link tapped in fork mode ends fork mode, and the fork keeps the text typed in it.
TEST_F(NoteSwitchingTest, ALinkTappedInForkModeKeepsTheForksText) {
    const QString mine = addNote(QStringLiteral("Mine"));
    const QString shared = addNote(QStringLiteral("Shared"), std::nullopt, true);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    s.noteForkStates.update(shared, true, QJsonArray{QJsonObject{{"insert", QStringLiteral("Shared\n")}}});
    wait(s.navigateToNote(shared));
    ASSERT_FALSE(editor().readOnly());
    editor().replaceText(6, 0, QStringLiteral(", proposed"));
    wait(s.handleNoteLinkTap(mine));
    EXPECT_EQ(s.notes[s.selectedNoteIndex].id, mine);
    ASSERT_TRUE(waitUntil([&] {
        const NoteForkState fork = s.noteForkStates.stateOf(shared);
        return fork.tempContent &&
               *fork.tempContent == QJsonArray{QJsonObject{{"insert", QStringLiteral("Shared, proposed\n")}}};
    }));
    EXPECT_FALSE(s.noteForkStates.stateOf(shared).forked);
    // The shared note's row is the merge base and stays as it was.
    EXPECT_EQ(storedText(shared), QStringLiteral("Shared\n"));
}

}  // namespace
}  // namespace app::test
