#include "app/command_panels_bridge.h"

#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/url_references_panel.h"
#include "app/space_notes_bridge.h"

namespace app {

CommandSidePanels makeCommandSidePanels() {
    CommandSidePanels panels;
    panels.pickSpaces = [](QWidget* over) { return SpaceScreenDialog::pick(makeSpaceNotesAccess(), over); };
    panels.urlReferences = [](const ChatResponse& links, std::function<void()> close) -> QWidget* {
        return new UrlReferencesPanel(links, std::move(close));
    };
    return panels;
}

}  // namespace app
