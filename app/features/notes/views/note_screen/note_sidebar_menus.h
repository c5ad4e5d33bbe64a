#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace app {

class NoteScreenState;

// The sidebar's context menus of notes and folders (one open at a time, in a layer over the window),
// the dialogs that create, rename and delete, and what each writes to the backend and changes in the
// screen state.
class NoteSidebarMenus : public QObject {
    Q_OBJECT

public:
    // `screen`: the note screen, over whose window the menus and dialogs open.
    NoteSidebarMenus(NoteScreenState& state, QWidget* screen);
    ~NoteSidebarMenus() override;

    void showContextMenu(qint64 noteIndex, QPoint anchor);
    void showFolderContextMenu(qint64 folderIndex, QPoint anchor);
    // Removes the open menu, if any.
    void removeOverlay();

    QCoro::Task<void> deleteNote(qint64 noteIndex);
    QCoro::Task<void> deleteFolder(qint64 folderIndex);
    void renameFolder(qint64 folderIndex);
    void showCreateFolderDialog(std::optional<QString> parentId = std::nullopt);
    QCoro::Task<void> createNewNote();

private:
    NoteScreenState& state_;
    QPointer<QWidget> screen_;
};

}  // namespace app
