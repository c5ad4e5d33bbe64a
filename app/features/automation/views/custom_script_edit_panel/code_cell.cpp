/*
 * Answers the cell's pip questions by forwarding to free functions; the `app::` prefix keeps each
 * method from calling itself.
 */
#include "app/features/automation/views/custom_script_edit_panel/code_cell.h"

#include "app/features/automation/services/cell_run_rules.h"

namespace app {

bool CodeCell::isPipCommand(const QString& code) {
    return app::isPipCommand(code);
}

std::optional<QString> CodeCell::extractPackageName(const QString& code) {
    return app::extractPackageName(code);
}

}  // namespace app
