#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/backend_time.h"
#include "platform/llm/chat_message.h"
#include "platform/llm/conversation_buffer_memory.h"

namespace app {

// A note as the ranking prompt writes it out.
struct RankedNoteText {
    QString id;
    QString title;
    QJsonArray content;
    BackendTime createdAt;
};

// A query decomposition as the model answered it.
struct MultiQueryResult {
    QStringList queries;
    QString strategy = QStringLiteral("single");  // "single" or "multiple"
    QString reasoning;

    bool operator==(const MultiQueryResult&) const = default;
};

// Which prompt wording a model gets, by its display name.
enum class PromptFamily { Default, Claude, Gemini };

// Builds the fixed two-message prompts of the note-grounded answers and of the query decomposition, reads
// the models' structured answers back, and makes the conversation memory of the chat views. Keeps no state.
class ChatInitializationService {
public:
    ChatInitializationService() = delete;

    // An empty memory that hands its exchanges back as chat messages under "history".
    static norv::llm::ConversationBufferMemory initializeMemory();

    // [system, human].
    static norv::llm::ChatMessages getKeywordExtractionMessages(const QString& question,
                                                                const QString& modelName);
    // The "keywords" of the JSON object in the answer; when the object cannot be read, the answer split at
    // commas. No braces at all: nothing. Never throws.
    static QStringList parseKeywords(const QString& answer);

    // Default family [human, system]; the others [system, human].
    static norv::llm::ChatMessages getRankingMessages(const QString& question,
                                                      const QList<RankedNoteText>& notes,
                                                      const QString& modelName);
    // The same for the notes workspace's notes (anything with an optional id, a title, a content that reads
    // as a list of operations and a creation time).
    template <typename Note>
    static norv::llm::ChatMessages getRankingMessages(const QString& question, const QList<Note>& notes,
                                                      const QString& modelName) {
        QList<RankedNoteText> texts;
        texts.reserve(notes.size());
        for (const Note& note : notes)
            texts.append({note.id.value_or(QString()), note.title, QJsonArray(note.content), note.createdAt});
        return getRankingMessages(question, texts, modelName);
    }
    // Default family [human, system]; the others [system, human].
    static norv::llm::ChatMessages getResponseGenerationMessages(const QString& question,
                                                                 const QString& context,
                                                                 const QString& modelName);
    // [system, human].
    static norv::llm::ChatMessages getMultiQueryDecompositionMessages(const QString& question,
                                                                      const QString& modelName);
    // The JSON object in the answer; on any failure the trimmed answer as the one query. Never throws.
    static MultiQueryResult parseMultiQueryResult(const QString& answer);

    static PromptFamily familyOf(const QString& modelName);

    // A note's stored operations written out as text: "[{insert: ..., attributes: {...}}, ...]", "insert"
    // first in each operation, texts unquoted.
    static QString contentText(const QJsonArray& content);
    // "2026-01-02 03:04:05.678" (six fraction digits when the time read had microseconds), "Z" for UTC.
    static QString timeText(const BackendTime& time);
};

}  // namespace app
