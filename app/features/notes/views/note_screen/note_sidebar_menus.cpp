#include "app/features/notes/views/note_screen/note_sidebar_menus.h"

#include <QWidget>

#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

NoteSidebarMenus::NoteSidebarMenus(NoteScreenState& state, QWidget* screen)
    : QObject(screen), state_(state), screen_(screen) {}

NoteSidebarMenus::~NoteSidebarMenus() = default;

void NoteSidebarMenus::showContextMenu(qint64, QPoint) {}

void NoteSidebarMenus::showFolderContextMenu(qint64, QPoint) {}

void NoteSidebarMenus::removeOverlay() {}

QCoro::Task<void> NoteSidebarMenus::deleteNote(qint64) {
    co_return;
}

QCoro::Task<void> NoteSidebarMenus::deleteFolder(qint64) {
    co_return;
}

void NoteSidebarMenus::renameFolder(qint64) {}

void NoteSidebarMenus::showCreateFolderDialog(std::optional<QString>) {}

QCoro::Task<void> NoteSidebarMenus::createNewNote() {
    co_return;
}

}  // namespace app
