#pragma once

#include <QSize>
#include <QTest>
#include <QWidget>

#include "app/common/theme.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace app::test {

// A note screen filling `root` (in the light theme, 1300 x 800) as the X server shows it; null when the
// window never came up.
inline NoteScreen* showNoteScreen(QWidget& root, QSize size = QSize(1300, 800)) {
    theme::applyLightTheme(&root);
    auto* screen = new NoteScreen(nullptr, nullptr, &root);
    root.resize(size);
    screen->resize(root.size());
    root.show();
    return QTest::qWaitForWindowExposed(&root) ? screen : nullptr;
}

// The same, with the screen's first note open once the list is in; null when either never happened.
inline NoteScreen* showNoteScreenWithFirstNote(QWidget& root, QSize size = QSize(1300, 800)) {
    NoteScreen* screen = showNoteScreen(root, size);
    if (!screen || !norv::test::waitUntil([&] { return screen->state().notes.size() == 1; })) return nullptr;
    norv::test::wait(screen->state().selectNote(0));
    return screen;
}

}  // namespace app::test
