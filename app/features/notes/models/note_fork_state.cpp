/*
 * Keeps one fork state per note id, replacing the whole entry on update.
 */
#include "app/features/notes/models/note_fork_state.h"

namespace app {

NoteForkState NoteForkStates::stateOf(const QString& noteId) const {
    return states_.value(noteId);
}

void NoteForkStates::update(const QString& noteId, bool forked, std::optional<QJsonArray> content) {
    NoteForkState next{.forked = forked,
                       .tempContent = content ? std::move(content) : stateOf(noteId).tempContent};
    states_.insert(noteId, std::move(next));
}

}  // namespace app
