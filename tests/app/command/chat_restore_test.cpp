/*
 * Checks how a stored or shown chat is turned back into working data: question and answer pairs
 * for the model's memory, chat entries with their sources and notes, and new rows ready to be
 * stored. Rows go through sortedByCreation, then referencedNoteIds, then entriesFromRows, because
 * the notes have to be looked up by id between the last two. The memory is filled by handing the
 * result of pairExchanges to refill. The tests build their input by hand from two small helpers.
 */
#include "app/features/command/services/chat_restore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include "platform/llm/conversation_buffer_memory.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

using chat_restore::Exchange;

// Starts from questionRow to get the chat and user ids, then overwrites the role, so the helper
// makes answers too. Rows that leave out the second share one creation time, 09:00:00 UTC, so a
// test that sorts has to pass different seconds.
LlmChatMessageModel row(const QString& role, const QString& content, int second = 0) {
    LlmChatMessageModel m = chat_restore::questionRow(QStringLiteral("c1"), QStringLiteral("u1"), content);
    m.role = role;
    m.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0, second), Qt::UTC);
    return m;
}

// Notes differ only in id and title. The fixed creator and the two likes turn up again in the JSON
// expected of an answer row.
NoteReference note(const QString& id, const QString& title) {
    NoteReference reference;
    reference.id = id;
    reference.title = title;
    reference.creatorId = QStringLiteral("u1");
    reference.likesCount = 2;
    return reference;
}

TEST(ChatRestore, PairsQuestionsWithTheNextAnswer) {
    struct Case {
        QList<QString> roles;
        QList<Exchange> exchanges;
    };
    // Each content is the role plus its index, so an expected pair names the rows that were
    // matched. In Human, Human, AI the later question wins, giving Human1 with AI2. An answer
    // without an open question and a question without an answer are dropped, as in the fourth
    // case, where only Human0 and AI1 remain.
    const QList<Case> cases = {
        {{"Human", "AI"}, {{"Human0", "AI1"}}},
        {{"Human", "Human", "AI"}, {{"Human1", "AI2"}}},
        {{"AI", "Human", "AI"}, {{"Human1", "AI2"}}},
        {{"Human", "AI", "AI", "Human"}, {{"Human0", "AI1"}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QList<LlmChatMessageModel> rows;
        QList<ChatEntry> entries;
        for (int i = 0; i < c.roles.size(); ++i) {
            // The same conversation is built as rows and as entries, since pairExchanges takes
            // both and has to give the same pairs.
            rows.append(row(c.roles[i], c.roles[i] + QString::number(i)));
            entries.append(c.roles[i] == "Human" ? ChatEntry::human(rows.last().content)
                                                 : ChatEntry::ai(rows.last().content));
        }
        SCOPED_TRACE(c.roles.join(u',').toStdString());
        EXPECT_EQ(chat_restore::pairExchanges(rows), c.exchanges);
        EXPECT_EQ(chat_restore::pairExchanges(entries), c.exchanges);
    }
}

TEST(ChatRestore, FailureReportsNeverReachTheMemory) {
    ChatEntry failed = ChatEntry::ai(QStringLiteral("Error: down"));
    failed.failed = true;
    const QList<ChatEntry> entries{ChatEntry::human("q"), failed, ChatEntry::human("q2"),
                                   ChatEntry::ai("a2")};
    // The failed reply does not count as the answer to q, and q2 then takes the place of q, so one
    // pair is left.
    EXPECT_EQ(chat_restore::pairExchanges(entries), (QList<Exchange>{{"q2", "a2"}}));

    norv::llm::ConversationBufferMemory memory;
    // The memory starts with an older exchange, so the size of two proves that refill replaces
    // what was there; appending would give four messages.
    memory.saveContext(QStringLiteral("old"), QStringLiteral("old answer"));
    chat_restore::refill(memory, chat_restore::pairExchanges(entries));
    ASSERT_EQ(memory.messages().size(), 2);
    EXPECT_EQ(memory.messages()[0].content, QStringLiteral("q2"));
    EXPECT_EQ(memory.messages()[1].content, QStringLiteral("a2"));
}

TEST(ChatRestore, RebuildsSourcesAndNotesOfStoredAnswers) {
    // The late row comes first in the list but has the highest second, so its place at the end can
    // only come from sorting. The indexes below are those of the unsorted list; after sorting, the
    // order is q, sources, results only, notes, late.
    QList<LlmChatMessageModel> rows{row("AI", "late", 5), row("Human", "q", 1), row("AI", "sources", 2),
                                    row("AI", "results only", 3), row("AI", "notes", 4)};
    rows[2].referencedUrls = QJsonArray{QJsonObject{{"title", "T"}, {"url", "https://a.example"}}};
    // The 7 is not an object. It is expected back as an entry with three empty strings, so the
    // list keeps its length.
    rows[3].searchResultUrls = QJsonArray{QJsonObject{{"url", "https://b.example"}, {"snippet", "S"}}, 7};
    rows[4].referencedNotes =
        QJsonArray{QJsonObject{{"id", "n2"}}, QJsonObject{{"id", "gone"}}, QJsonObject{{"id", "n1"}}};
    rows[0].referencedNotes = QJsonArray{QJsonObject{{"id", "n1"}}};

    const QList<LlmChatMessageModel> sorted = chat_restore::sortedByCreation(rows);
    ASSERT_EQ(sorted.size(), 5);
    EXPECT_EQ(sorted.first().content, QStringLiteral("q"));
    EXPECT_EQ(sorted.last().content, QStringLiteral("late"));
    // Two rows refer to n1, but it is listed once, where it first appears. The id "gone" is still
    // listed, because nothing has been looked up yet.
    EXPECT_EQ(chat_restore::referencedNoteIds(sorted), (QStringList{"n2", "gone", "n1"}));

    const QHash<QString, NoteReference> notes{{"n1", note("n1", "One")}, {"n2", note("n2", "Two")}};
    const QList<ChatEntry> entries = chat_restore::entriesFromRows(sorted, notes);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_TRUE(entries[0].isHuman());
    EXPECT_FALSE(entries[0].urlData || entries[0].noteData);

    ASSERT_TRUE(entries[1].urlData);
    EXPECT_EQ(entries[1].urlData->referencedUrls, (QList<UrlInfo>{{"T", "https://a.example", ""}}));
    EXPECT_TRUE(entries[1].urlData->searchResultUrls.isEmpty());

    ASSERT_TRUE(entries[2].urlData);
    EXPECT_TRUE(entries[2].urlData->referencedUrls.isEmpty());
    EXPECT_EQ(entries[2].urlData->searchResultUrls,
              (QList<UrlInfo>{{"", "https://b.example", "S"}, {"", "", ""}}));

    // The unreadable note is left out; the others keep their stored order.
    ASSERT_TRUE(entries[3].noteData);
    // A row without either list of links gets no urlData at all, rather than one holding two empty
    // lists.
    EXPECT_FALSE(entries[3].urlData);
    EXPECT_EQ(entries[3].noteData->response, QStringLiteral("notes"));
    ASSERT_EQ(entries[3].noteData->notes.size(), 2);
    EXPECT_EQ(entries[3].noteData->notes[0].title, QStringLiteral("Two"));
    EXPECT_EQ(entries[3].noteData->notes[1].title, QStringLiteral("One"));
}

TEST(ChatRestore, AnswerRowsKeepTheNotesOfANoteAnswerOnly) {
    const LlmChatMessageModel plain = chat_restore::answerRow("c1", "u1", "a", std::nullopt);
    EXPECT_EQ(plain.role, QStringLiteral("AI"));
    // Without notes the three lists stay unset, which is not the same as empty arrays.
    EXPECT_FALSE(plain.referencedNotes || plain.referencedUrls || plain.searchResultUrls);

    const LlmChatMessageModel withNotes =
        chat_restore::answerRow("c1", "u1", "a", ChatResponseWithNotes{"a", {note("n1", "One")}});
    ASSERT_TRUE(withNotes.referencedNotes);
    EXPECT_EQ(
        *withNotes.referencedNotes,
        (QJsonArray{QJsonObject{{"id", "n1"}, {"title", "One"}, {"creator_id", "u1"}, {"likes_count", 2}}}));

    const LlmChatMessageModel question = chat_restore::questionRow("c1", "u1", "q");
    // The comparison is exact: unset lists are written as nulls, and neither an id nor a creation
    // time may appear.
    EXPECT_EQ(question.toJson(), (QJsonObject{{"chat_id", "c1"},
                                              {"user_id", "u1"},
                                              {"role", "Human"},
                                              {"content", "q"},
                                              {"referenced_urls", QJsonValue::Null},
                                              {"search_result_urls", QJsonValue::Null},
                                              {"referenced_notes", QJsonValue::Null}}));
}

}  // namespace
}  // namespace app::test
