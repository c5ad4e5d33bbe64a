/*
 * Writes chat messages as text, describeMessages putting roleName's word before each content.
 */
#include "platform/llm/chat_message.h"

#include <QStringList>

namespace norv::llm {

QString roleName(ChatRole role) {
    switch (role) {
        case ChatRole::System:
            return QStringLiteral("system");
        case ChatRole::Human:
            return QStringLiteral("human");
        case ChatRole::AI:
            return QStringLiteral("ai");
    }
    // Reached only by a value outside the three roles.
    return QString();
}

QString describeMessages(const ChatMessages& messages) {
    QStringList lines;
    for (const ChatMessage& message : messages)
        lines.append(roleName(message.role) + QStringLiteral(": ") + message.content);
    // Contents go in unescaped, so a message with line feeds spans several lines.
    return lines.join(u'\n');
}

}  // namespace norv::llm
