// The keyboard in the notes workspace's dialogs: each takes the focus when it opens, so that typing never
// reaches the note behind it; Enter confirms and Escape cancels.
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>

#include "app/common/widgets/dark_dialog.h"
#include "app/features/notes/views/item_search_dropdown.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/menus/link_dialogs.h"
#include "app/features/notes/views/note_screen/menus/note_sidebar_menus.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "platform/channels/messenger.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/app_lifecycle.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// Declared ahead because the case struct's callbacks take the fixture by reference, while the
// fixture is itself parameterized by that struct.
class DialogKeysTest;

// One row of the table. The test runs the fields in their order: open the dialog, type the text,
// press the key, then poll done until it holds or the wait runs out.
struct DialogKeyCase {
    const char* name;
    // Opens the dialog over the screen and gives its outermost widget.
    std::function<QWidget*(DialogKeysTest&)> open;
    // Typed into whatever has the focus once the dialog is up.
    QString typed;
    // Qt::Key_Enter is sent with the keypad modifier, Qt::Key_Return without one, so a row picks
    // which of the two Enter keys it covers.
    Qt::Key key;
    // What the key must have brought about (the dialog's closing aside).
    std::function<bool(DialogKeysTest&)> done;
};

// A shown screen over two notes, one folder and one canvas, with the note "open" selected and
// holding "ab". The rows count on exactly these items: a second folder means one was created, and
// "ske" can match nothing but the canvas.
class DialogKeysTest : public NoteScreenFixture, public ::testing::WithParamInterface<DialogKeyCase> {
public:
    // Seeds the items before the screen exists, so its own loading finds them, then waits for that
    // loading before it touches the editor.
    void SetUp() override {
        NoteScreenFixture::SetUp();
        const QString open = addNote(QStringLiteral("open"));
        target = addNote(QStringLiteral("target"));
        folder = addFolder(QStringLiteral("Work"));
        addCanvas(QStringLiteral("sketch"));
        screen = std::make_unique<NoteScreen>();
        screen->resize(1200, 800);
        screen->show();
        // Keyboard focus needs an active window, so the screen has to be exposed and activated
        // before the focus checks mean anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        screen->activateWindow();
        NoteScreenState& s = state();
        s.setMessageSink([](const QString&, bool) {});
        // The lists fill some time after construction. Looking up a note's index, or renaming
        // folder 0 and canvas 0, needs them complete.
        ASSERT_TRUE(waitUntil([&] {
            return s.notes.size() == 2 && s.folders.size() == 1 && s.canvases.size() == 1 &&
                   s.allAccessibleNotes.size() >= 2;
        }));
        wait(s.selectNote(s.noteIndexOf(open)));
        // Done after the note is selected, so that this text replaces the loaded document and not
        // the other way round. Caret 2 stands between "b" and the line break.
        controller()->setReadOnly(false);
        controller()->setDocument(rt::Document::fromJson(QJsonArray{QJsonObject{{"insert", "ab\n"}}}),
                                  rt::TextSelection::collapsed(2));
        // The editor starts out with the focus, so a dialog that failed to take it would let the
        // typed text land in the note and be noticed.
        editor()->textArea()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return editor()->textArea()->hasFocus(); }));
    }

    // The screen goes while the base fixture is still set up, as its states may still use what the
    // base tears down.
    void TearDown() override {
        screen.reset();
        NoteScreenFixture::TearDown();
    }

    NoteScreenState& state() const { return screen->state(); }
    rt::RichTextController* controller() const { return state().controller(); }
    rt::RichTextEditor* editor() const { return screen->editorFrame()->editor(); }
    QString text() const { return controller()->document().toPlainText(); }

    // Finds the first visible descendant of the screen with this type. Hidden ones are passed
    // over, so a dialog that was built but not opened does not count.
    template <typename Piece>
    Piece* shown() const {
        for (Piece* piece : screen->findChildren<Piece*>())
            if (piece->isVisible()) return piece;
        return nullptr;
    }
    // Waits for the dialog of type Piece and gives it.
    template <typename Piece>
    Piece* awaitShown() {
        Piece* found = nullptr;
        // A timeout is recorded as a failure but does not stop the caller: null comes back, and
        // the test's own assertion on the dialog ends the run.
        EXPECT_TRUE(waitUntil([&] { return (found = shown<Piece>()) != nullptr; }));
        return found;
    }

    // The lifecycle goes last: the states observe it until they are gone.
    norv::Messenger messenger;
    // Members are destroyed in reverse order, so the lifecycle must stay declared after the
    // messenger it points to and before the screen.
    norv::AppLifecycle lifecycle{&messenger};
    std::unique_ptr<NoteScreen> screen;
    QString target;
    QString folder;
};

// isAncestorOf is false for the widget itself, hence the separate comparison. No focus at all
// counts as not held. The dialog must not be null.
bool holds(const QWidget* dialog, const QWidget* focus) {
    return focus && (focus == dialog || dialog->isAncestorOf(focus));
}

// Gives an empty name for an empty list, so polling it while the list is being refilled fails the
// comparison instead of reading past the end.
QString folderName(DialogKeysTest& t) {
    return t.state().folders.isEmpty() ? QString() : t.state().folders.first().name;
}

QString canvasTitle(DialogKeysTest& t) {
    return t.state().canvases.isEmpty() ? QString() : t.state().canvases.first().title;
}

// Position 2 is the caret's place after "ab", which is why a typed "example.com" is expected to
// give "abexample.com".
QWidget* openLinkDialog(DialogKeysTest& t) {
    t.state().showInsertLinkDialog(2);
    return t.awaitShown<InsertLinkDialog>();
}

QWidget* openPicker(DialogKeysTest& t) {
    t.state().showItemSelectionDropdown(2, false);
    return t.awaitShown<ItemPickerDialog>();
}

// The picker as the slash menu's "Link Note (@)" opens it, over "ab/" with the menu open.
QWidget* openPickerFromSlash(DialogKeysTest& t) {
    // The caret at 3 stands just behind the slash. The test later expects "ab" alone, so applying
    // the command must also have taken the slash out.
    t.controller()->setDocument(rt::Document::fromJson(QJsonArray{QJsonObject{{"insert", "ab/\n"}}}),
                                rt::TextSelection::collapsed(3));
    t.state().showSlashCommandMenu(false);
    t.state().applySlashCommand(QStringLiteral("notelink"));
    return t.awaitShown<ItemPickerDialog>();
}

// This toggles, so it opens the panel only because the fixture leaves the search closed.
QWidget* openSearch(DialogKeysTest& t) {
    t.screen->toggleSearch();
    return t.awaitShown<SearchNoteWidget>();
}

QWidget* openCreateFolder(DialogKeysTest& t) {
    t.screen->menus()->showCreateFolderDialog();
    return t.awaitShown<DarkDialog>();
}

QWidget* openRenameFolder(DialogKeysTest& t) {
    t.screen->menus()->renameFolder(0);
    return t.awaitShown<DarkDialog>();
}

QWidget* openRenameCanvas(DialogKeysTest& t) {
    t.screen->menus()->renameCanvas(0);
    return t.awaitShown<DarkDialog>();
}

const auto textIsUnchanged = [](DialogKeysTest& t) { return t.text() == QStringLiteral("ab\n"); };

// The rename rows type just "2" and expect "Work2" and "sketch2": the field must open with the
// present name in it and the typing must add to its end. In the picker rows a size of 5 means two
// characters were added to the three of "ab" and its break.
const DialogKeyCase kCases[] = {
    {"link dialog: Enter inserts the typed address", openLinkDialog, "example.com", Qt::Key_Return,
     [](DialogKeysTest& t) { return t.text() == QStringLiteral("abexample.com\n"); }},
    {"link dialog: Escape inserts nothing", openLinkDialog, "example.com", Qt::Key_Escape, textIsUnchanged},
    {"picker: Enter takes the highlighted row", openPicker, "ta", Qt::Key_Return,
     [](DialogKeysTest& t) { return t.text().size() == 5; }},
    {"picker: Enter takes the only match",
     [](DialogKeysTest& t) -> QWidget* {
         // The cast holds because openPicker gives an ItemPickerDialog or null; null is passed on
         // for the test to report.
         auto* picker = static_cast<ItemPickerDialog*>(openPicker(t));
         if (picker) picker->dropdown()->searchField()->setFocus();
         return picker;
     },
     "ske", Qt::Key_Enter,
     [](DialogKeysTest& t) {
         // Three operations show that the insertion is not plain text, which would have merged
         // with "ab" into a single one.
         return t.text().size() == 5 && t.controller()->document().toJson().size() == 3;
     }},
    {"picker: Escape takes nothing", openPicker, "ta", Qt::Key_Escape, textIsUnchanged},
    {"slash picker: Enter takes the highlighted row", openPickerFromSlash, "ta", Qt::Key_Return,
     [](DialogKeysTest& t) { return t.text().size() == 5; }},
    {"slash picker: Escape takes nothing", openPickerFromSlash, "ta", Qt::Key_Escape, textIsUnchanged},
    {"search panel: Enter opens the only hit", openSearch, "target", Qt::Key_Return,
     [](DialogKeysTest& t) {
         // Another note was open before, so the id proves that the hit was followed. openNote is
         // checked first because it can be null while polling.
         return !t.state().showSearch && t.state().openNote() && t.state().openNote()->id == t.target;
     }},
    {"search panel: Escape closes it", openSearch, "target", Qt::Key_Escape,
     [](DialogKeysTest& t) { return !t.state().showSearch && t.state().openNote()->title == "open"; }},
    {"new folder: Enter creates it", openCreateFolder, "Plans", Qt::Key_Return,
     [](DialogKeysTest& t) { return t.state().folders.size() == 2; }},
    {"new folder: Escape creates none", openCreateFolder, "Plans", Qt::Key_Escape,
     [](DialogKeysTest& t) { return t.state().folders.size() == 1; }},
    {"folder name: Enter saves it", openRenameFolder, "2", Qt::Key_Return,
     [](DialogKeysTest& t) { return folderName(t) == QStringLiteral("Work2"); }},
    {"folder name: Escape keeps it", openRenameFolder, "2", Qt::Key_Escape,
     [](DialogKeysTest& t) { return folderName(t) == QStringLiteral("Work"); }},
    {"canvas name: Enter saves it", openRenameCanvas, "2", Qt::Key_Return,
     [](DialogKeysTest& t) { return canvasTitle(t) == QStringLiteral("sketch2"); }},
    {"canvas name: Escape keeps it", openRenameCanvas, "2", Qt::Key_Escape,
     [](DialogKeysTest& t) { return canvasTitle(t) == QStringLiteral("sketch"); }},
};

TEST_P(DialogKeysTest, TheDialogHoldsTheKeyboardAndAnswersTheKey) {
    const DialogKeyCase& c = GetParam();
    // Guarded, because closing may delete the dialog; the last check accepts a deleted dialog as
    // well as a hidden one.
    const QPointer<QWidget> dialog = c.open(*this);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return holds(dialog, QApplication::focusWidget()); }));
    // Nothing waiting to run takes the focus back.
    ASSERT_TRUE(flushEvents());
    ASSERT_TRUE(holds(dialog, QApplication::focusWidget()));
    norv::test::typeText(QApplication::focusWidget(), c.typed);
    // Nothing typed reached the note behind the dialog.
    EXPECT_EQ(text(), QStringLiteral("ab\n"));
    EXPECT_TRUE(holds(dialog, QApplication::focusWidget()));
    // A search answers a moment after the typing.
    if (qobject_cast<SearchNoteWidget*>(dialog)) {
        // Enter can open the hit only once it is there, so the key waits for the single result.
        ASSERT_TRUE(waitUntil([&] { return state().searchResults.size() == 1; }));
    }
    // The key goes to whichever widget has the focus now, as a real key press would, not to a
    // field picked by the test.
    QTest::keyClick(QApplication::focusWidget(), c.key,
                    c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(waitUntil([&] { return c.done(*this); }));
    EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(NotesWorkspace, DialogKeysTest, ::testing::ValuesIn(kCases), norv::test::CaseName());

}  // namespace
}  // namespace app::test
