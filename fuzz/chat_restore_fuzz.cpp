// Answers and stored chat rows come from outside: the model's text is split into reasoning and answer,
// rewritten for showing and made a room title, and a room is restored from whatever rows the backend
// holds. The first byte picks the part: an answer text (bit 0 clear) or a JSON array of rows (set).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "app/features/command/models/llm_chat_model.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/services/chat_text.h"
#include "fuzz/fuzz_check.h"
#include "platform/llm/conversation_buffer_memory.h"

namespace {

void checkAnswerText(const QString& text) {
    using namespace app::chat_text;
    const ThinkingSplit split = parseThinkingContent(text);
    if (split.thinking.isEmpty()) NORV_FUZZ_CHECK(split.normal == text);
    NORV_FUZZ_CHECK(!split.normal.contains(QStringLiteral("\n\n\n")) || split.thinking.isEmpty());

    const QString shown = processSourceText(text, [](const QString& url) { return QUrl(url).host(); });
    // Only links and table line breaks are rewritten.
    if (!text.contains(u'|') && !text.contains(QStringLiteral("[🔗"))) NORV_FUZZ_CHECK(shown == text);

    const QString title = roomTitle(text);
    NORV_FUZZ_CHECK(title.size() <= 43);
    NORV_FUZZ_CHECK(!title.contains(u'\n'));
    if (title.endsWith(QStringLiteral("...")) && title.size() > 3 && text.trimmed().size() > 40)
        NORV_FUZZ_CHECK(!title.at(title.size() - 4).isHighSurrogate());
}

void checkRows(const QByteArray& json) {
    using namespace app;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    QList<LlmChatMessageModel> rows;
    for (const QJsonValue& value : array) {
        try {
            rows.append(LlmChatMessageModel::fromJson(value.toObject()));
        } catch (const LlmChatFormatError&) {
            // a row the reader refuses is left out, as a repository read would
        }
    }
    const QList<LlmChatMessageModel> sorted = chat_restore::sortedByCreation(rows);
    NORV_FUZZ_CHECK(sorted.size() == rows.size());
    const QStringList ids = chat_restore::referencedNoteIds(sorted);
    NORV_FUZZ_CHECK(ids.size() == QSet<QString>(ids.begin(), ids.end()).size());

    QHash<QString, NoteReference> notes;
    for (qsizetype i = 0; i < ids.size(); i += 2) {
        NoteReference note;
        note.id = ids[i];
        notes.insert(note.id, note);
    }
    const QList<ChatEntry> entries = chat_restore::entriesFromRows(sorted, notes);
    NORV_FUZZ_CHECK(entries.size() == sorted.size());
    qsizetype humans = 0;
    for (const ChatEntry& entry : entries) {
        if (entry.isHuman()) {
            ++humans;
            NORV_FUZZ_CHECK(!entry.urlData && !entry.noteData);
        } else if (entry.noteData) {
            NORV_FUZZ_CHECK(entry.noteData->notes.size() <= notes.size() * 64);
        }
    }
    const QList<chat_restore::Exchange> fromRows = chat_restore::pairExchanges(sorted);
    NORV_FUZZ_CHECK(fromRows.size() <= humans);
    norv::llm::ConversationBufferMemory memory;
    chat_restore::refill(memory, fromRows);
    NORV_FUZZ_CHECK(memory.messages().size() == 2 * fromRows.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        checkRows(rest);
    else
        checkAnswerText(QString::fromUtf8(rest));
    return 0;
}
