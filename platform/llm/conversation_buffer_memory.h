#pragma once

#include <QMap>
#include <QString>

#include "platform/llm/chat_message.h"

namespace norv::llm {

// The whole conversation so far, kept in memory: each saved exchange becomes a human and an AI message,
// handed back as a list of messages under the memory key ("history"), ready to go in front of a prompt.
class ConversationBufferMemory {
public:
    static constexpr char kDefaultMemoryKey[] = "history";
    static constexpr char kDefaultInputKey[] = "input";
    static constexpr char kDefaultOutputKey[] = "output";

    explicit ConversationBufferMemory(QString memoryKey = QString::fromLatin1(kDefaultMemoryKey),
                                      QString inputKey = QString::fromLatin1(kDefaultInputKey),
                                      QString outputKey = QString::fromLatin1(kDefaultOutputKey));

    const QString& memoryKey() const { return memoryKey_; }

    // Saves one exchange: the text under the input key of `inputs` as a human message, then the text under
    // the output key of `outputs` as an AI message. A map without its key saves an empty text.
    void saveContext(const QMap<QString, QString>& inputs, const QMap<QString, QString>& outputs);
    // The same with the two texts given directly.
    void saveContext(const QString& input, const QString& output);

    // {memory key: the messages in the order they were saved}.
    QMap<QString, ChatMessages> loadMemoryVariables() const;
    // The messages alone.
    const ChatMessages& messages() const { return messages_; }

    void clear() { messages_.clear(); }

private:
    QString memoryKey_;
    QString inputKey_;
    QString outputKey_;
    ChatMessages messages_;
};

}  // namespace norv::llm
