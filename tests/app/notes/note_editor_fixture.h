/*
 * Gives editor tests a visible screen with a single note open: open() seeds the note, builds the
 * screen and fills the editor through setContent(), and it must run before any accessor, since
 * they all read through the screen.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_screen_fixture.h"

namespace app::test {

// A shown note screen with one note open in its editor, editable.
class NoteEditorFixture : public NoteScreenFixture {
protected:
    void TearDown() override {
        // Destroyed here and not with the members, so that the screen is gone before the base
        // fixture is torn down.
        screen.reset();
        NoteScreenFixture::TearDown();
    }

    // The screen with one note open, its document editable and replaced by `content`.
    NoteEditorFrame& open(const QJsonArray& content = {QJsonObject{{"insert", "hello world\n"}}}) {
        addNote(QStringLiteral("first"));
        screen = std::make_unique<NoteScreen>();
        screen->resize(1200, 800);
        screen->show();
        NoteScreenState& s = screen->state();
        // selectNote(0) needs the note in the list, which fills after construction.
        EXPECT_TRUE(waitUntil([&] { return s.notes.size() == 1; }));
        wait(s.selectNote(0));
        setContent(content);
        return *screen->editorFrame();
    }

    // Makes the document editable on each call, so a test that wants a read-only note must set
    // that afterwards.
    void setContent(const QJsonArray& content,
                    norv::richtext::TextSelection selection = norv::richtext::TextSelection::collapsed(0)) {
        controller()->setReadOnly(false);
        controller()->setDocument(norv::richtext::Document::fromJson(content), selection);
    }

    norv::richtext::RichTextController* controller() const { return screen->state().controller(); }
    NoteScreenState& state() const { return screen->state(); }
    norv::richtext::RichTextEditor* editor() const { return screen->editorFrame()->editor(); }

    std::unique_ptr<NoteScreen> screen;
};

}  // namespace app::test
