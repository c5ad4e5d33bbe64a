#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <optional>

namespace app {

// Whether a note is in fork mode on the note screen, and the content it had when fork mode began.
struct NoteForkState {
    bool forked = false;
    std::optional<QJsonArray> tempContent;
};

// The note screen's fork states by note id; lives as long as the screen state.
class NoteForkStates {
public:
    // A note never seen yields a fresh, not forked state; the map is left unchanged.
    NoteForkState stateOf(const QString& noteId) const;
    // Replaces the note's state; without a content the previously recorded one is kept.
    void update(const QString& noteId, bool forked, std::optional<QJsonArray> content = std::nullopt);
    bool contains(const QString& noteId) const { return states_.contains(noteId); }
    qsizetype size() const { return states_.size(); }

private:
    QHash<QString, NoteForkState> states_;
};

}  // namespace app
