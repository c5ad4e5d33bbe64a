/*
 * Checks that the grey hint texts the editor shows on empty heading and list lines stay out of
 * what is written, while the editor keeps showing them. The tests load one fixed document with two
 * hints into the open note, write it out and read the result back as compact JSON. Saves, fork
 * content and temporary copies are covered. The note has to be open before the document is set,
 * since the editor belongs to the open note.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <optional>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "tests/app/notes/note_save_test_fixture.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// The `placeholder` attribute sits on the run itself, so a hint is told from typed text by its
// attributes and not by its wording.
QJsonObject hintRun(const QString& text) {
    return QJsonObject{{"insert", text},
                       {"attributes", QJsonObject{{"color", "#9E9E9E"}, {"placeholder", true}}}};
}
QJsonObject plainRun(const QString& text, QJsonObject attributes = {}) {
    QJsonObject run{{"insert", text}};
    // An empty `attributes` object is left out, so a run without formatting is just its `insert`.
    if (!attributes.isEmpty()) run.insert(QStringLiteral("attributes"), attributes);
    return run;
}
// QJsonObject keeps its keys sorted, so equal arrays give equal strings and the tests can compare
// text.
QString compactOps(const QJsonArray& ops) {
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}
// Looks for the texts as well as the attribute: a hint that lost its attribute but was kept as
// ordinary text still counts.
bool holdsHints(const QString& json) {
    return json.contains(QStringLiteral("placeholder")) || json.contains(QStringLiteral("제목 1")) ||
           json.contains(QStringLiteral("리스트 항목"));
}

class SlashPlaceholderSaveTest : public NoteSaveFixture {
protected:
    // "Plan", a heading line holding the hint "제목 1", "body", a bullet line holding "리스트 항목".
    static QJsonArray withTwoHints() {
        // Offsets with the hints: "Plan\n" fills 0-4, the first hint 5-8, its newline 9, "body\n"
        // 10-14, the second hint 15-20 and its newline 21.
        return {
            plainRun("Plan\n"), hintRun(QStringLiteral("제목 1")),      plainRun("\n", {{"header", 1}}),
            plainRun("body\n"), hintRun(QStringLiteral("리스트 항목")), plainRun("\n", {{"list", "bullet"}})};
    }
    void showTwoHints() {
        // Offset 14 is the end of "body", just before its newline, so the caret touches neither
        // hint.
        editor().setDocument(rt::Document::fromJson(withTwoHints()), rt::TextSelection::collapsed(14));
    }
};

// A save stores the note without its hints; the editor shows both again where they stood, the second one
// shifted right by the length of the first.
TEST_F(SlashPlaceholderSaveTest, SavingTwoHintsStoresNeitherAndBothComeBack) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    // Kept to show that the save leaves the same controller in place instead of building a new
    // one.
    const rt::RichTextController* before = &editor();
    showTwoHints();
    const QString shownBefore = compactOps(editor().document().toJson());

    wait(s.saveNote());
    const QJsonArray stored = storedNote(plan).value(QStringLiteral("content")).toArray();
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n\nbody\n\n"));
    EXPECT_FALSE(holdsHints(compactOps(stored)));
    // The text remembered as last saved is the one without hints; later saves can then see that
    // hints alone are no change.
    EXPECT_EQ(s.lastSavedContent, compactOps(stored));

    EXPECT_EQ(&editor(), before);
    EXPECT_EQ(compactOps(editor().document().toJson()), shownBefore);
    const QList<SlashPlaceholderInfo> shown =
        NoteScreenState::collectSlashPlaceholdersFromDelta(editor().document().toDelta());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].offset, 5);
    // In the stored text "Plan\n\nbody\n\n" the second empty line is at 11; the first hint's 4
    // characters move it to 15.
    EXPECT_EQ(shown[1].offset, 11 + 4);
    EXPECT_EQ(s.placeholderLines, (QSet<qint64>{5, 15}));
    EXPECT_EQ(editor().selection(), rt::TextSelection::collapsed(14));
    // The hints stay until the caret touches one.
    s.handleSlashPlaceholderInteraction();
    EXPECT_EQ(compactOps(editor().document().toJson()), shownBefore);

    // Nothing changed but the hints: another save writes nothing.
    refuseNoteUpdates(true);
    // With updates refused, an attempted write would throw here or leave a message.
    wait(s.saveNote());
    refuseNoteUpdates(false);
    EXPECT_TRUE(messages.isEmpty());
}

// Every way a note's content leaves the editor leaves its hints behind.
TEST_F(SlashPlaceholderSaveTest, HintsNeverReachARowAForkOrATemporaryCopy) {
    struct Case {
        const char* what;
        bool shared;  // the note is shared and edited in fork mode
        // Writes the content out and gives what was written.
        std::function<QString(NoteScreenState&, const QString& id)> write;
    };
    const QList<Case> cases{
        {"save", false,
         [this](NoteScreenState& s, const QString& id) {
             wait(s.saveNote());
             return compactOps(storedNote(id).value(QStringLiteral("content")).toArray());
         }},
        {"light save before a link opens another note", false,
         [this](NoteScreenState& s, const QString& id) {
             wait(s.persistNoteIfDirty());
             return compactOps(storedNote(id).value(QStringLiteral("content")).toArray());
         }},
        {"fork-mode save", true,
         [](NoteScreenState& s, const QString& id) {
             wait(s.saveNote());
             // A missing fork content becomes an empty array, which then fails the check for
             // "Edited Plan".
             return compactOps(s.noteForkStates.stateOf(id).tempContent.value_or(QJsonArray()));
         }},
        {"fork row made from the editor's content", true,
         [this](NoteScreenState& s, const QString& id) {
             NoteModel fork = s.notes[s.noteIndexOf(id)];
             // The content comes straight from the editor, with no save method in between, so the
             // hints must be gone by the time the fork row is read back.
             fork.content = editor().document().toJson();
             const std::optional<QString> forkId = wait(repo()->createFork(fork, me(), id));
             // The fallback contains "placeholder", which `holdsHints` reports, so a fork that was
             // not created cannot pass as one without hints.
             return forkId ? compactOps(wait(repo()->getForkNote(*forkId)).content)
                           : QStringLiteral("placeholder");
         }},
        {"temporary copy", false,
         [](NoteScreenState& s, const QString& id) {
             wait(s.saveTempNoteImmediately());
             return copyOf(id).value_or(QStringLiteral("placeholder"));
         }},
        {"temporary copy after a refused save", false,
         [this](NoteScreenState& s, const QString& id) {
             refuseNoteUpdates(true);
             // The refused save is expected to throw; only the copy it leaves behind matters here.
             try {
                 wait(s.saveNote());
             } catch (const NoteSaveError&) {
             }
             refuseNoteUpdates(false);
             return copyOf(id).value_or(QStringLiteral("placeholder"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = addNote(QStringLiteral("Plan"), std::nullopt, c.shared);
        NoteScreenState& s = start();
        ASSERT_TRUE(waitLoaded());
        // Fork mode is set before the note opens, and needs the loaded list to find the note's
        // content.
        if (c.shared) s.noteForkStates.update(id, true, s.notes[s.noteIndexOf(id)].content);
        wait(s.navigateToNote(id));
        ASSERT_FALSE(editor().readOnly());
        showTwoHints();
        // A real edit, because hints alone do not make the note differ from its row. It also moves
        // both hints by 7, from 5 and 15 to 12 and 22, so they are not at their first offsets when
        // written out.
        editor().replaceText(0, 0, QStringLiteral("Edited "));
        const QString written = c.write(s, id);
        EXPECT_TRUE(written.contains(QStringLiteral("Edited Plan"))) << written.toStdString();
        EXPECT_FALSE(holdsHints(written)) << written.toStdString();
        // The state goes before its note is deleted, and the next case starts with a new one; `s`
        // must not be used after this.
        state.reset();
        wait(repo()->deleteNote(id, ann));
    }
}

// A copy holds what a save would store: a note that differs from its row only by hints gets none, and an
// edit's copy is the row its save writes.
TEST_F(SlashPlaceholderSaveTest, ACopyHoldsWhatASaveStoresWithoutTheHints) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    showTwoHints();
    // This save puts "body" and the empty lines into the row, leaving the hints as the only
    // difference.
    wait(s.saveNote());
    wait(s.saveTempNoteImmediately());
    EXPECT_FALSE(copyOf(plan).has_value());
    s.controller()->replaceText(0, 0, QStringLiteral("My "));
    wait(s.saveTempNoteImmediately());
    // Read before the next save, since a save that succeeds drops the copy.
    const std::optional<QString> copied = copyOf(plan);
    ASSERT_TRUE(copied.has_value());
    wait(s.saveNote());
    EXPECT_EQ(*copied, compactOps(storedNote(plan).value(QStringLiteral("content")).toArray()));
}

}  // namespace
}  // namespace app::test
