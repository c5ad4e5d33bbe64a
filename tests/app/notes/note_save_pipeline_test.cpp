#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <functional>
#include <optional>

#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/async/background.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "tests/app/notes/note_save_test_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using norv::richtext::Attributes;
using norv::richtext::Delta;
using norv::richtext::Document;

const QString kDuplicateMessage =
    QStringLiteral("같은 레벨에 동일한 노트 제목이 있습니다. 제목 변경이 취소됩니다.");
const QString kFailedPrefix = QStringLiteral("노트 저장 중 오류가 발생했습니다: ");

Attributes placeholder(const QJsonValue& mark = true) {
    return Attributes{{QStringLiteral("placeholder"), mark},
                      {QStringLiteral("color"), QStringLiteral("#999")}};
}

QString linkText(const QString& id, const QString& title) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"title", title}}).toJson(QJsonDocument::Compact));
}

// Runs a save and records how it ended: done, failed, and the content remembered as saved at that moment.
struct PipelineOutcome {
    bool done = false;
    bool failed = false;
    QString savedAtEnd;
};

QCoro::Task<void> pipelineSave(NoteScreenState* state, PipelineOutcome* outcome) {
    try {
        co_await state->saveNote();
    } catch (const NoteSaveError&) {
        outcome->failed = true;
    }
    outcome->savedAtEnd = state->lastSavedContent;
    outcome->done = true;
}

QCoro::Task<void> pipelineNavigate(NoteScreenState* state, QString noteId, bool* done) {
    co_await state->navigateToNote(noteId);
    *done = true;
}

class NoteSavePipelineTest : public NoteSaveFixture {};

// One pass over the open note, case by case: what the editor holds, what the row holds afterwards.
TEST_F(NoteSavePipelineTest, APassWritesOnlyWhatChangedUnderTheTitleOfItsFirstLine) {
    struct Case {
        const char* name;
        // Sets up the editor of the open note "Plan" (content "Plan\n"); a folder note "Taken" and a
        // top-level note "Taken" exist beside it.
        std::function<void(norv::richtext::RichTextController&)> edit;
        bool written;
        QString title;  // of the row afterwards
        QString text;   // of the row afterwards
        bool duplicate;
    };
    const QList<Case> cases{
        {"unchanged content makes no request", [](auto&) {}, false, "Plan", "Plan\n", false},
        {"placeholder text alone makes no request",
         [](auto& c) {
             c.compose(Delta().retain(4).insert(QStringLiteral(" type / for commands"), placeholder()));
         },
         false, "Plan", "Plan\n", false},
        {"the first line names the note",
         [](auto& c) { c.replaceText(0, 4, QStringLiteral("  Trip  \nday one")); }, true, "Trip",
         "  Trip  \nday one\n", false},
        {"an empty first line is Untitled", [](auto& c) { c.replaceText(0, 4, QStringLiteral("\nbody")); },
         true, "Untitled", "\nbody\n", false},
        {"a first line of spaces is Untitled",
         [](auto& c) { c.replaceText(0, 4, QStringLiteral("   \nbody")); }, true, "Untitled", "   \nbody\n",
         false},
        {"a title another note of the level has keeps the old one",
         [](auto& c) { c.replaceText(0, 4, QStringLiteral("Taken\nmine")); }, true, "Plan", "Taken\nmine\n",
         true},
        {"a placeholder mark that is not true only loses the mark",
         [](auto& c) {
             c.compose(Delta().retain(4).insert(
                 QStringLiteral(" soon"),
                 Attributes{{QStringLiteral("placeholder"), QStringLiteral("yes")}}));
         },
         true, "Plan soon", "Plan soon\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = addFolder(QStringLiteral("box"));
        addNote(QStringLiteral("Taken"), folder);
        const QString plan = addNote(QStringLiteral("Plan"));
        addNote(QStringLiteral("Taken"));
        NoteScreenState& s = startWith(1);
        ASSERT_EQ(s.notes[1].id, plan);
        messages.clear();
        c.edit(editor());
        // A request would fail: a pass that makes none succeeds.
        refuseNoteUpdates(!c.written);
        wait(s.saveNote());
        refuseNoteUpdates(false);
        const QJsonObject row = storedNote(plan);
        EXPECT_EQ(row.value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(storedText(plan), c.text);
        EXPECT_EQ(messages, c.duplicate ? QStringList{kDuplicateMessage} : QStringList{});
        // No placeholder key is ever stored.
        EXPECT_FALSE(
            QJsonDocument(row.value(QStringLiteral("content")).toArray()).toJson().contains("placeholder"));
        if (c.written) {
            EXPECT_EQ(s.notes[1].title, c.title);
            EXPECT_EQ(s.lastSavedContent,
                      QString::fromUtf8(QJsonDocument(row.value(QStringLiteral("content")).toArray())
                                            .toJson(QJsonDocument::Compact)));
        }
        state.reset();
        for (const NoteModel& note : wait(repo()->fetchMyNotes(ann))) wait(repo()->deleteNote(*note.id, ann));
        wait(repo()->deleteFolder(folder, ann));
    }
}

TEST_F(NoteSavePipelineTest, TheSameTitleInAnotherFolderIsAccepted) {
    const QString folder = addFolder(QStringLiteral("box"));
    addNote(QStringLiteral("Taken"), folder);
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(1);
    editor().replaceText(0, 4, QStringLiteral("Taken"));
    wait(s.saveNote());
    EXPECT_EQ(storedNote(plan).value(QStringLiteral("title")).toString(), QStringLiteral("Taken"));
    EXPECT_TRUE(messages.isEmpty());
}

// Requests made while a pass runs force exactly one more pass; every waiting caller is released with the
// loop's end.
TEST_F(NoteSavePipelineTest, RequestsDuringAPassForceOneMorePassThatWaitingCallersShare) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" A"));
    norv::test::ConsoleCapture console;
    auto gate = holdWorker();
    PipelineOutcome first, second, third;
    pipelineSave(&s, &first);
    EXPECT_TRUE(s.isSaving);
    // The pass takes its snapshot and cleans it on the pool before it waits for the held write: the edits
    // below come once it waits there, as a user's next keystrokes would.
    const auto poolIdle = [] { return norv::backgroundPool().activeThreadCount() == 0; };
    for (int settled = 0; settled < 3; ++settled) {
        ASSERT_TRUE(waitUntil(poolIdle));
        ASSERT_TRUE(flushEvents());
    }
    // Edits and two more requests while the first pass waits for the backend.
    editor().replaceText(6, 0, QStringLiteral(" B"));
    pipelineSave(&s, &second);
    pipelineSave(&s, &third);
    EXPECT_TRUE(s.saveRequested);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return first.done && second.done && third.done; }));
    EXPECT_FALSE(first.failed || second.failed || third.failed);
    // Every caller ends after the pass that stored " B".
    for (const PipelineOutcome* outcome : {&first, &second, &third})
        EXPECT_TRUE(outcome->savedAtEnd.contains(QStringLiteral("Plan A B")));
    EXPECT_FALSE(s.isSaving);
    EXPECT_FALSE(s.saveRequested);
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan A B\n"));
    // The edits made during the first pass are still in the editor, which stayed the same.
    EXPECT_EQ(shown(), QStringLiteral("Plan A B\n"));
    // One pass for the first request, one for the others; the copy dropped after each.
    EXPECT_EQ(console.count(QStringLiteral("DEBUG: Starting link relation sync for note: ") + plan), 2);
}

// A failed pass is told to the user, keeps (writes) the temporary copy, and reaches every caller that waits;
// the router's wrapper still completes.
TEST_F(NoteSavePipelineTest, AFailedPassReachesTheStarterAndEveryWaitingCallerAndKeepsTheCopy) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    const QString before = s.lastSavedContent;
    editor().replaceText(4, 0, QStringLiteral(" edited"));
    refuseNoteUpdates(true);
    PipelineOutcome starter, waiter;
    pipelineSave(&s, &starter);
    pipelineSave(&s, &waiter);
    ASSERT_TRUE(waitUntil([&] { return starter.done && waiter.done; }));
    EXPECT_TRUE(starter.failed);
    EXPECT_TRUE(waiter.failed);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(kFailedPrefix));
    EXPECT_TRUE(lastMessageWasError);
    EXPECT_EQ(s.lastSavedContent, before);
    EXPECT_EQ(s.notes[0].content, storedNote(plan).value(QStringLiteral("content")).toArray());
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    EXPECT_TRUE(copyOf(plan)->contains(QStringLiteral("Plan edited")));

    // The router's wrapper reports and completes.
    norv::test::ConsoleCapture console;
    wait(s.saveNoteWrapper());
    EXPECT_EQ(console.startingWith(QStringLiteral("Error saving note via global callback: ")).size(), 1);

    // Once the backend takes it again, the next save stores the edits and drops the copy.
    refuseNoteUpdates(false);
    wait(s.saveNote());
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan edited\n"));
    EXPECT_FALSE(copyOf(plan).has_value());
}

// A note linking A, B and C and a link whose id is no UUID: after B's link goes, exactly its relation goes.
TEST_F(NoteSavePipelineTest, TheCleanUpDeletesExactlyTheRelationWhoseLinkWent) {
    const QString a = addNote(QStringLiteral("A"));
    const QString b = addNote(QStringLiteral("B"));
    const QString c = addNote(QStringLiteral("C"));
    const QString source = addNote(QStringLiteral("Links"));
    for (const QString& target : {a, b, c})
        wait(repo()->createNoteRelation(NoteRelationModel{std::nullopt, source, target, ann}));
    // A relation into the note is none of its links.
    wait(repo()->createNoteRelation(NoteRelationModel{std::nullopt, a, source, ann}));
    NoteScreenState& s = startWith(3);
    Delta links;
    links.insert(QStringLiteral("Links\n"));
    for (const auto& [id, title] : {std::pair{a, QStringLiteral("A")},
                                    {b, QStringLiteral("B")},
                                    {c, QStringLiteral("C")},
                                    {QStringLiteral("not-a-uuid"), QStringLiteral("odd")}}) {
        links.insert(norv::richtext::Embed{QStringLiteral("noteLink"), linkText(id, title)});
        links.insert(QStringLiteral("\n"));
    }
    editor().setDocument(Document(links));
    wait(s.saveNote());
    ASSERT_EQ(wait(repo()->getRelationsNote(source, ann)).size(), 4);

    // B's link (line 3, the embed at position 8) goes.
    const quint64 graphKey = s.graphViewKey;
    norv::test::ConsoleCapture console;
    editor().replaceText(8, 2, QString());
    wait(s.saveNote());
    QStringList left;
    for (const NoteRelationModel& relation : wait(repo()->getRelationsNote(source, ann)))
        left.append(relation.source == source ? relation.target : QStringLiteral("in:") + relation.source);
    left.sort();
    QStringList expected{a, c, QStringLiteral("in:") + a};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(console.count(QStringLiteral("DEBUG: Deleting relation: ")), 1);
    EXPECT_TRUE(
        console.contains(QStringLiteral("DEBUG: Deleting relation: ") + source + QStringLiteral(" -> ") + b));
    EXPECT_TRUE(
        console.contains(QStringLiteral("DEBUG: Note relations synced successfully - deleted 1 relations")));
    // The id that is no UUID is seen and left out.
    EXPECT_TRUE(console.contains(QStringLiteral("DEBUG: Extracted note ID: not-a-uuid")));
    const QStringList valid = console.startingWith(QStringLiteral("DEBUG: Valid UUID links: "));
    ASSERT_FALSE(valid.isEmpty());
    EXPECT_FALSE(valid.last().contains(QStringLiteral("not-a-uuid")));
    EXPECT_NE(s.graphViewKey, graphKey);

    // Saving again without a change deletes nothing (no pass runs at all).
    norv::test::ConsoleCapture again;
    wait(s.saveNote());
    EXPECT_EQ(again.count(QStringLiteral("DEBUG: Deleting relation: ")), 0);
    EXPECT_EQ(wait(repo()->getRelationsNote(source, ann)).size(), 3);
}

// What storing takes out (placeholder text) is put back into the editor at its place, so the selection
// (clamped to the reloaded document) stands where it stood.
TEST_F(NoteSavePipelineTest, TheSelectionStaysAcrossThePlaceholderPutBack) {
    struct Case {
        const char* name;
        norv::richtext::TextSelection selection;
    };
    // "Plan\nx", 12 characters of placeholder text, "\n": 19 long with the text, 7 without. A selection
    // touching the placeholder text would take it away before the save.
    const QList<Case> cases{
        {"inside what stays", {1, 3}},
        {"reversed", {4, 0}},
        {"collapsed before the text", {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString plan = addNote(QStringLiteral("Plan"));
        NoteScreenState& s = startWith(0);
        const norv::richtext::RichTextController* before = &editor();
        editor().setDocument(Document(Delta()
                                          .insert(QStringLiteral("Plan\nx"))
                                          .insert(QStringLiteral("type here..."), placeholder())
                                          .insert(QStringLiteral("\n"))));
        ASSERT_EQ(editor().document().length(), 19);
        const QJsonArray shownBefore = editor().document().toJson();
        editor().updateSelection(c.selection);
        wait(s.saveNote());
        EXPECT_EQ(&editor(), before);
        EXPECT_EQ(editor().document().toJson(), shownBefore);
        EXPECT_EQ(editor().selection(), c.selection);
        EXPECT_EQ(storedText(plan), QStringLiteral("Plan\nx\n"));
        state.reset();
        wait(repo()->deleteNote(plan, ann));
    }
}

// A pass tied to its note and editor: after a switch it writes its own note and leaves the new editor alone.
TEST_F(NoteSavePipelineTest, APassResumingAfterASwitchLeavesTheNewNoteAlone) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString other = addNote(QStringLiteral("Other"), std::nullopt, false, QStringLiteral("Other body"));
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" changed"));
    auto gate = holdWorker();
    PipelineOutcome saved;
    pipelineSave(&s, &saved);
    // A link opens the other note while the pass waits for the backend.
    bool opened = false;
    pipelineNavigate(&s, other, &opened);
    ASSERT_TRUE(waitUntil([&] { return s.selectedNoteIndex == 1 && opened; }));
    const norv::richtext::RichTextController* otherEditor = &editor();
    const QString otherSaved = s.lastSavedContent;
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return saved.done; }));
    EXPECT_FALSE(saved.failed);
    settleBackend();
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan changed\n"));
    EXPECT_EQ(s.notes[0].title, QStringLiteral("Plan changed"));
    EXPECT_EQ(s.selectedNoteIndex, 1);
    EXPECT_EQ(&editor(), otherEditor);
    EXPECT_EQ(shown(), QStringLiteral("Other body\n"));
    EXPECT_EQ(s.lastSavedContent, otherSaved);
    EXPECT_EQ(storedText(other), QStringLiteral("Other body\n"));
}

// Fork mode: the shared note's row and its list entry (the merge base) stay; the edits live in the fork
// state and the temporary copy.
TEST_F(NoteSavePipelineTest, AForkNeverWritesTheSharedRowNorItsListEntry) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addNote(QStringLiteral("Bob's"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString own = addNote(QStringLiteral("Mine"), std::nullopt, true);
    const QString plain = addNote(QStringLiteral("Plain"));
    for (const QString& id : {own, bobs}) {
        SCOPED_TRACE(id.toStdString());
        NoteScreenState& s = start();
        ASSERT_TRUE(waitLoaded());
        const QJsonObject rowBefore = storedNote(id);
        wait(s.navigateToNote(id));
        const qint64 at = s.noteIndexOf(id);
        ASSERT_NE(at, -1);
        const QJsonArray base = s.notes[at].content;
        // Outside fork mode a shared note is read-only and a save writes nothing.
        EXPECT_TRUE(editor().readOnly());
        s.noteForkStates.update(id, true, base);
        wait(s.navigateToNote(id));
        EXPECT_FALSE(editor().readOnly());
        editor().replaceText(0, 0, QStringLiteral("Proposed "));
        wait(s.saveTempNoteImmediately());
        wait(s.saveNote());
        EXPECT_EQ(storedNote(id), rowBefore);
        EXPECT_EQ(s.notes[at].content, base);
        EXPECT_EQ(s.notes[at].title, rowBefore.value(QStringLiteral("title")).toString());
        const NoteForkState fork = s.noteForkStates.stateOf(id);
        ASSERT_TRUE(fork.tempContent.has_value());
        EXPECT_TRUE(QJsonDocument(*fork.tempContent).toJson().contains("Proposed "));
        // The copy stays: it is where the fork's edits survive the screen.
        ASSERT_TRUE(copyOf(id).has_value());
        EXPECT_TRUE(copyOf(id)->contains(QStringLiteral("Proposed ")));

        // The light save of a link keeps them in the fork too, and coming back shows them.
        editor().replaceText(0, 0, QStringLiteral("More "));
        wait(s.navigateToNote(plain));
        ASSERT_TRUE(waitUntil([&] {
            return QJsonDocument(*s.noteForkStates.stateOf(id).tempContent)
                .toJson()
                .contains("More Proposed ");
        }));
        wait(s.navigateToNote(id));
        EXPECT_TRUE(shown().startsWith(QStringLiteral("More Proposed ")));
        settleBackend();
        EXPECT_EQ(storedNote(id), rowBefore);
        state.reset();
    }
}

// Saving a note prints its steps, never its body: neither the save pass nor the temporary copy shows
// what the note says.
TEST_F(NoteSavePipelineTest, ASavePrintsNothingOfTheNoteBody) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    norv::test::ConsoleCapture console;
    editor().replaceText(4, 0, QStringLiteral("\nmeet Kim at the quiet harbour"));
    wait(s.saveTempNoteImmediately());
    wait(s.saveNote());
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\nmeet Kim at the quiet harbour\n"));
    EXPECT_TRUE(console.contains(QStringLiteral("DEBUG: Starting link relation sync for note: ") + plan));
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("quiet harbour"))) << line.toStdString();
}

}  // namespace
}  // namespace app::test
