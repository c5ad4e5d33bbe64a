/*
 * Fills a CommandSidePanels with lambdas that build and drive the spaces' widgets, so the chat
 * screen works through function members alone. Making the set first installs the stored-note
 * viewer; a widget is then built only when its lambda is called, and gets the close or toggle
 * callback passed in. Data also flows the other way: a watch on the spaces provider reports space
 * ids to the caller's callback.
 */
#include "app/command_panels_bridge.h"

#include <QPointer>

#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/note_content_dialog.h"
#include "app/features/command/views/spaces/note_references_panel.h"
#include "app/features/command/views/spaces/side_panels.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/url_references_panel.h"
#include "app/space_notes_bridge.h"
#include "platform/async/await.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// A note stored in a space opens read-only in the space-note viewer; the wait ends when it closes.
QCoro::Task<void> viewStoredNote(QWidget* over, QString fileId, QString fileName) {
    // Closing deletes the dialog, and so does destroying its parent `over`, so it is held by a
    // guarded pointer and not touched after the wait.
    const QPointer<NoteContentDialog> dialog(
        new NoteContentDialog(std::move(fileId), std::move(fileName), makeSpaceNotesAccess(), over));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto closing = norv::dialogAnswer(dialog.data());
    dialog->open();
    co_await closing;
}

}  // namespace

CommandSidePanels makeCommandSidePanels() {
    // The initializer of a local static runs once, even with several threads calling, so later
    // calls make new panels without installing the viewer again.
    static const bool viewerInstalled = [] {
        setStoredNoteViewer(&viewStoredNote);
        return true;
    }();
    Q_UNUSED(viewerInstalled);
    CommandSidePanels panels;
    panels.pickSpaces = [](QWidget* over) { return SpaceScreenDialog::pick(makeSpaceNotesAccess(), over); };
    // No parent is passed to the panels built here and below, so the caller must put them in its
    // own widget tree or delete them.
    panels.urlReferences = [](const ChatResponse& links, std::function<void()> close) -> QWidget* {
        return new UrlReferencesPanel(links, std::move(close));
    };
    panels.noteReferences = [](const QList<NoteReference>& notes, std::function<void()> close) -> QWidget* {
        return new NoteReferencesPanel(notes, std::move(close), makeSpaceNotesAccess());
    };
    panels.spaceFiles = [](const QStringList& spaceIds, bool collapsed,
                           std::function<void()> toggle) -> QWidget* {
        return new SpaceFilesPanel(spaceIds, collapsed, std::move(toggle));
    };
    panels.webContent = [](bool collapsed, std::function<void()> toggle) -> QWidget* {
        return new WebContentPanel(collapsed, std::move(toggle));
    };
    panels.setCollapsed = [](QWidget* panel, bool collapsed) {
        // The panel arrives as a plain QWidget: null, or a widget that is no WebSourcePanel, fails
        // the cast and is left as it is.
        if (auto* sourcePanel = qobject_cast<WebSourcePanel*>(panel)) sourcePanel->setCollapsed(collapsed);
    };
    panels.watchSpaces = [](QObject* owner, std::function<void(const QStringList&)> listed) {
        return norv::watch(owner, spacesStreamProvider,
                           [listed = std::move(listed)](const norv::AsyncValue<QList<SpaceModel>>& spaces) {
                               // Only a list read whole tells which spaces are gone.
                               if (!spaces.hasValue() || spaces.hasError() || spaces.isLoading()) return;
                               // An empty list that was read whole is still reported, as no ids; a
                               // reload or a failure reports nothing, so the ids reported last
                               // stand.
                               QStringList ids;
                               for (const SpaceModel& space : spaces.value()) ids.append(space.id);
                               listed(ids);
                           });
    };
    return panels;
}

}  // namespace app
