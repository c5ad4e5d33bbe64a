#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/common/models/chat_response_with_notes.h"
#include "app/features/command/models/chat_entry.h"
#include "app/features/command/models/llm_chat_message_model.h"

namespace norv::llm {
class ConversationBufferMemory;
}

namespace app::chat_restore {

// One question with its answer, as the conversation memory keeps it.
struct Exchange {
    QString input;
    QString output;
    bool operator==(const Exchange&) const = default;
};

// Pairs questions with answers in order: a question waits for the next answer, a later question replaces
// one still waiting, and an answer with no question waiting is left out. Failure reports are left out.
QList<Exchange> pairExchanges(const QList<ChatEntry>& entries);
QList<Exchange> pairExchanges(const QList<LlmChatMessageModel>& rows);
// Clears the memory and saves the exchanges into it, in order.
void refill(norv::llm::ConversationBufferMemory& memory, const QList<Exchange>& exchanges);

// The rows oldest first (stable for equal times).
QList<LlmChatMessageModel> sortedByCreation(QList<LlmChatMessageModel> rows);
// The ids of the notes that the answers among `rows` refer to, each once, in order of first mention.
QStringList referencedNoteIds(const QList<LlmChatMessageModel>& rows);
// The display entries of stored rows, in the order given: the role's text, the source links of an answer
// that stored either list, and the notes of an answer that stored referenced notes, taken from `notes`
// by id in the stored order (a note that is not there, unreadable now, is left out).
QList<ChatEntry> entriesFromRows(const QList<LlmChatMessageModel>& rows,
                                 const QHash<QString, NoteReference>& notes);

// The two rows an exchange stores. The answer row keeps the notes of a note answer as referenced_notes.
LlmChatMessageModel questionRow(const QString& chatId, const QString& userId, const QString& question);
LlmChatMessageModel answerRow(const QString& chatId, const QString& userId, const QString& answer,
                              const std::optional<ChatResponseWithNotes>& noteData);

}  // namespace app::chat_restore
