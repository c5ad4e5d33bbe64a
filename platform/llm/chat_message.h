#pragma once

#include <QList>
#include <QString>

namespace norv::llm {

// Who said a message of a conversation.
enum class ChatRole { System, Human, AI };

// One message of a prompt or of a conversation's history: a role and plain text.
struct ChatMessage {
    ChatRole role = ChatRole::Human;
    QString content;

    static ChatMessage system(QString content) { return {ChatRole::System, std::move(content)}; }
    static ChatMessage human(QString content) { return {ChatRole::Human, std::move(content)}; }
    static ChatMessage ai(QString content) { return {ChatRole::AI, std::move(content)}; }

    bool operator==(const ChatMessage&) const = default;
};

using ChatMessages = QList<ChatMessage>;

// "system", "human" or "ai": for console lines that print a prompt.
QString roleName(ChatRole role);

// The messages as "<role>: <content>" lines, for console lines that print a prompt.
QString describeMessages(const ChatMessages& messages);

}  // namespace norv::llm
