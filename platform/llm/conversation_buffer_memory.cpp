/*
 * Keeps a conversation as a growing list of messages; both saveContext forms end in the one that
 * appends.
 */
#include "platform/llm/conversation_buffer_memory.h"

namespace norv::llm {

ConversationBufferMemory::ConversationBufferMemory(QString memoryKey, QString inputKey, QString outputKey)
    : memoryKey_(std::move(memoryKey)), inputKey_(std::move(inputKey)), outputKey_(std::move(outputKey)) {}

void ConversationBufferMemory::saveContext(const QMap<QString, QString>& inputs,
                                           const QMap<QString, QString>& outputs) {
    saveContext(inputs.value(inputKey_), outputs.value(outputKey_));
}

void ConversationBufferMemory::saveContext(const QString& input, const QString& output) {
    // Human before AI: two exchanges give human, ai, human, ai.
    messages_.append(ChatMessage::human(input));
    messages_.append(ChatMessage::ai(output));
}

QMap<QString, ChatMessages> ConversationBufferMemory::loadMemoryVariables() const {
    // Returns a copy, so later saves do not change a map already handed out.
    return {{memoryKey_, messages_}};
}

}  // namespace norv::llm
