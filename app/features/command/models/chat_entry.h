#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "app/common/models/chat_response_with_notes.h"
#include "app/common/services/chat_stream_types.h"

namespace app {

// One element of a chat view's display history, oldest first: a question, or an answer with what it drew
// on. An answer's text is empty until its first piece arrives.
struct ChatEntry {
    // System: a display-only line of a view (never stored, never remembered).
    enum class Role { Human, AI, System };

    Role role = Role::Human;
    QString text;
    // Reasoning split off a web answer; empty when there is none.
    QString thinking;
    // The source links of a web answer.
    std::optional<ChatResponse> urlData;
    // The notes a note answer drew on.
    std::optional<ChatResponseWithNotes> noteData;
    // The hits a space answer drew on; kept, not drawn.
    QList<QJsonObject> spaceData;
    // The PDF chunks an answer drew on ("content", "chunk_index"); kept on screen only.
    QList<QJsonObject> pdfData;
    // The text is a failure report, not an answer: shown as such, never stored nor made a title.
    bool failed = false;

    static ChatEntry human(QString text) { return make(Role::Human, std::move(text)); }
    static ChatEntry ai(QString text = {}) { return make(Role::AI, std::move(text)); }
    static ChatEntry system(QString text) { return make(Role::System, std::move(text)); }
    bool isHuman() const { return role == Role::Human; }
    bool isSystem() const { return role == Role::System; }
    // "Human" or "AI", as rows store the role.
    QString roleName() const { return isHuman() ? QStringLiteral("Human") : QStringLiteral("AI"); }

private:
    static ChatEntry make(Role role, QString text) {
        ChatEntry entry;
        entry.role = role;
        entry.text = std::move(text);
        return entry;
    }
};

}  // namespace app
