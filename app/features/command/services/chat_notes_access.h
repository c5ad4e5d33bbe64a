#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/common/models/chat_response_with_notes.h"
#include "app/common/models/note_reference.h"

namespace norv::llm {
class ConversationBufferMemory;
}

namespace app {

// What the chat views need of the notes workspace, which itself uses this feature: the note-grounded
// answer stream and reading the notes stored answers refer to. The application hands the implementation
// in (see app/chat_notes_bridge.h); tests hand in their own over the same repository.
class ChatNotesAccess {
public:
    virtual ~ChatNotesAccess() = default;

    // One step per streamed piece; a failure ends the stream with one step flagged `failed`.
    virtual QCoro::AsyncGenerator<ChatResponseWithNotes> answerFromNotes(
        QString question, QString userId, QString modelName,
        std::shared_ptr<norv::llm::ConversationBufferMemory> memory, bool includeShared,
        std::optional<QString> webContext) = 0;
    // The readable notes among `ids`, in one read; an id that names nothing readable is left out.
    // Failures propagate.
    virtual QCoro::Task<QList<NoteReference>> readNotes(QStringList ids) = 0;
};

}  // namespace app
