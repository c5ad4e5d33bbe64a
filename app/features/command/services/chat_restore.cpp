/*
 * Converts stored chat rows into displayed entries and into the question and answer pairs that
 * fill the model's memory, and builds new rows for storing. The functions share no state, so the
 * caller passes results along: ids from referencedNoteIds serve to gather the notes that
 * entriesFromRows looks up, and pairs from pairExchanges go to refill. Pairing relies on the order
 * of its input, which sortedByCreation can put in order of time.
 */
#include "app/features/command/services/chat_restore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "platform/llm/conversation_buffer_memory.h"

namespace app::chat_restore {

namespace {

// These texts are both written to rows and compared with them. Were one changed, pairExchanges
// would drop rows stored with the old text.
const QString kHuman = QStringLiteral("Human");
const QString kAi = QStringLiteral("AI");

// Only a question followed by an answer makes a pair. The sequence Q1, Q2, A1, A2, Q3 gives just
// (Q2, A1): Q2 replaces the unanswered Q1, A2 has no question left, and Q3 has no answer yet.
template <typename Item, typename IsHuman, typename Text>
QList<Exchange> pair(const QList<Item>& items, IsHuman isHuman, Text text) {
    QList<Exchange> exchanges;
    std::optional<QString> pending;
    for (const Item& item : items) {
        if (isHuman(item)) {
            pending = text(item);
        } else if (pending) {
            exchanges.append({*pending, text(item)});
            pending.reset();
        }
    }
    return exchanges;
}

// A missing field becomes an empty string, and each stored element gives one entry.
QList<UrlInfo> urlInfos(const QJsonArray& stored) {
    QList<UrlInfo> infos;
    for (const QJsonValue& value : stored) {
        const QJsonObject map = value.toObject();
        infos.append({map.value(QStringLiteral("title")).toString(),
                      map.value(QStringLiteral("url")).toString(),
                      map.value(QStringLiteral("snippet")).toString()});
    }
    return infos;
}

}  // namespace

// Filtering comes first because pair() takes anything not human as an answer. Q1, a failed answer,
// Q2, A2 gives (Q2, A2), not Q1 with the error text.
QList<Exchange> pairExchanges(const QList<ChatEntry>& entries) {
    QList<ChatEntry> shown;
    for (const ChatEntry& entry : entries)
        if (!entry.failed && !entry.isSystem()) shown.append(entry);
    return pair(
        shown, [](const ChatEntry& entry) { return entry.isHuman(); },
        [](const ChatEntry& entry) { return entry.text; });
}

QList<Exchange> pairExchanges(const QList<LlmChatMessageModel>& rows) {
    QList<LlmChatMessageModel> known;
    for (const LlmChatMessageModel& row : rows)
        if (row.role == kHuman || row.role == kAi) known.append(row);
    return pair(
        known, [](const LlmChatMessageModel& row) { return row.role == kHuman; },
        [](const LlmChatMessageModel& row) { return row.content; });
}

void refill(norv::llm::ConversationBufferMemory& memory, const QList<Exchange>& exchanges) {
    // Cleared first, so that refilling replaces the memory instead of repeating exchanges.
    memory.clear();
    for (const Exchange& exchange : exchanges) memory.saveContext(exchange.input, exchange.output);
}

QList<LlmChatMessageModel> sortedByCreation(QList<LlmChatMessageModel> rows) {
    // The sort is stable, so rows with equal times keep the order they came in.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const LlmChatMessageModel& a, const LlmChatMessageModel& b) { return a.createdAt < b.createdAt; });
    return rows;
}

// Ids come in order of first mention: the list keeps that order and the set drops repeats.
QStringList referencedNoteIds(const QList<LlmChatMessageModel>& rows) {
    QStringList ids;
    QSet<QString> seen;
    for (const LlmChatMessageModel& row : rows) {
        if (row.role != kAi || !row.referencedNotes) continue;
        for (const QJsonValue& value : *row.referencedNotes) {
            const QString id = value.toObject().value(QStringLiteral("id")).toString();
            if (id.isEmpty() || seen.contains(id)) continue;
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

QList<ChatEntry> entriesFromRows(const QList<LlmChatMessageModel>& rows,
                                 const QHash<QString, NoteReference>& notes) {
    QList<ChatEntry> entries;
    for (const LlmChatMessageModel& row : rows) {
        // Any role other than "Human" is shown as an AI entry, so every row gives one entry.
        ChatEntry entry = row.role == kHuman ? ChatEntry::human(row.content) : ChatEntry::ai(row.content);
        if (!entry.isHuman()) {
            // One of the two lists is enough, and the absent one becomes empty.
            if (row.referencedUrls || row.searchResultUrls)
                entry.urlData = ChatResponse{urlInfos(row.referencedUrls.value_or(QJsonArray())),
                                             urlInfos(row.searchResultUrls.value_or(QJsonArray()))};
            if (row.referencedNotes) {
                ChatResponseWithNotes noteData{row.content, {}};
                for (const QJsonValue& value : *row.referencedNotes) {
                    // A note absent from `notes` is left out. The entry still gets its note data,
                    // even with no notes in it.
                    const auto found =
                        notes.constFind(value.toObject().value(QStringLiteral("id")).toString());
                    if (found != notes.constEnd()) noteData.notes.append(*found);
                }
                entry.noteData = noteData;
            }
        }
        entries.append(entry);
    }
    return entries;
}

LlmChatMessageModel questionRow(const QString& chatId, const QString& userId, const QString& question) {
    LlmChatMessageModel row;
    row.chatId = chatId;
    row.userId = userId;
    row.role = kHuman;
    row.content = question;
    return row;
}

LlmChatMessageModel answerRow(const QString& chatId, const QString& userId, const QString& answer,
                              const std::optional<ChatResponseWithNotes>& noteData) {
    LlmChatMessageModel row = questionRow(chatId, userId, answer);
    row.role = kAi;
    // An answer with note data but no notes stores an empty array, while one without note data
    // leaves the field unset. entriesFromRows keeps that difference.
    if (noteData) {
        QJsonArray stored;
        for (const NoteReference& note : noteData->notes) stored.append(note.toStoredJson());
        row.referencedNotes = stored;
    }
    return row;
}

}  // namespace app::chat_restore
