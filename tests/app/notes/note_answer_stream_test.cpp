/*
 * Drives the note-answering path in two layers. The plain functions in note_answer are called on
 * hand-built values: ranking text is parsed to entries, the entries pick notes from the
 * candidates, and the picked notes become the context text. The stream tests run the same path
 * through the view model, with a fake provider answering its keyword, ranking and answer requests
 * in that order. The fixture owns the users, notes, key file and conversation memory these streams
 * work on, so a test has to set the provider's ranking text before it starts a stream that is
 * meant to cite notes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "app/common/services/chat_initialization_service.h"
#include "app/features/notes/view_models/note_answer_context.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

using norv::test::FakeHttpServer;

// Builds a note with just an id, a title made from it and a like count. Content and creation date
// stay unset, so a test that checks the context text has to fill them in itself.
NoteModel candidate(const QString& id, double likes = 0) {
    NoteModel note;
    note.id = id;
    note.title = QStringLiteral("title ") + id;
    note.likesCount = qint64(likes);
    return note;
}

// A note without an id gives an empty string instead of being skipped, so the list keeps the
// length and order of the notes and a comparison shows the exact position of a wrong one.
QStringList idsOf(const QList<NoteModel>& notes) {
    QStringList ids;
    for (const NoteModel& note : notes) ids.append(note.id.value_or(QString()));
    return ids;
}

TEST(NoteRankingTest, LinesSelectTheNotesScoringAtLeastThreeAtMostFive) {
    // The text holds five lines with words and yields four entries. The blank line, the line of
    // spaces and "short,1", which has two fields where three are needed, give none. Commas after
    // the second one belong to the explanation, so note-c keeps "covers a, b and c" whole.
    const QList<NoteRankingEntry> entries = note_answer::parseRanking(
        QStringLiteral("- note-a, 8, clear match\nnote-b,2,weak\n\n  \nnote-c,7,covers a, b and "
                       "c\nnote-d,high,reason\nshort,1\n"));
    ASSERT_EQ(entries.size(), 4);
    // The bullet stays in the parsed id. Matching it to the candidate "note-a" is left to the
    // selection, which has to accept "- note-a" for that note.
    EXPECT_EQ(entries[0], (NoteRankingEntry{QStringLiteral("- note-a"), 8.0, QStringLiteral("clear match")}));
    EXPECT_EQ(entries[2].explanation, QStringLiteral("covers a, b and c"));
    // A score that is not a number reads as 0 and the line is kept, so "high" puts note-d below
    // the bar without losing its explanation.
    EXPECT_EQ(entries[3].score, 0.0);

    const QList<NoteModel> candidates = {candidate("note-b"), candidate("note-a"), candidate("note-c"),
                                         candidate("note-d"), candidate("unranked")};
    // Of the scores 8, 2, 7 and 0, the 8 and the 7 pass. The expected order fits both the
    // candidates' order and falling scores, so this check does not tell the two apart.
    EXPECT_EQ(idsOf(note_answer::selectNotes(candidates, entries)), (QStringList{"note-a", "note-c"}));
    // A candidate the ranking left out still gets an entry, with score 0 and a fixed Korean
    // explanation, so a caller need not handle a missing one.
    const NoteRankingEntry missing = note_answer::entryFor(candidate("unranked"), entries);
    EXPECT_EQ(missing.score, 0.0);
    EXPECT_EQ(missing.explanation, QStringLiteral("관련성 평가 정보 없음"));

    // Six notes with the same score of 9 show the limit and the tie rule together: n0 to n4 are
    // taken in their given order and n5 is cut.
    QList<NoteModel> six;
    QString lines;
    for (int i = 0; i < 6; ++i) {
        six.append(candidate(QStringLiteral("n%1").arg(i)));
        lines += QStringLiteral("n%1,9,same\n").arg(i);
    }
    EXPECT_EQ(idsOf(note_answer::selectNotes(six, note_answer::parseRanking(lines))),
              (QStringList{"n0", "n1", "n2", "n3", "n4"}));
}

TEST(NoteRankingTest, ContextListsTheSelectedNotesAndTheWebSectionWhenGiven) {
    NoteModel note = candidate("note-a");
    note.content = QJsonArray{QJsonObject{{"insert", "line\n"}}};
    note.createdAt = BackendTime::read(QStringLiteral("2026-02-03T04:05:06.789Z"));
    const QList<NoteRankingEntry> entries = {{QStringLiteral("note-a"), 8.0, QStringLiteral("why")}};
    const QString notes = QStringLiteral(
        "### 검색된 노트 정보:\n\n제목: title note-a\n내용: [{insert: line\n}]\n관련성 점수: 8.0\n선정 이유: "
        "why\n"
        "작성일: 2026-02-03 04:05:06.789Z\n");
    // A missing web text and an empty one both leave the section out, heading included. Two spaces
    // count as text, so the third check expects the heading followed by those spaces unchanged.
    // Code that trims before testing for emptiness would break that case.
    EXPECT_EQ(note_answer::contextText({note}, entries, std::nullopt), notes);
    EXPECT_EQ(note_answer::contextText({note}, entries, QString()), notes);
    EXPECT_EQ(note_answer::contextText({note}, entries, QStringLiteral("  ")),
              notes + QStringLiteral("\n\n### 웹 콘텐츠 정보:\n  \n"));
    // With no notes the heading stands alone, ending in one line break. The entry for note-a adds
    // nothing, because the text is built from the notes and the entries merely supply their score
    // and reason.
    EXPECT_EQ(note_answer::contextText({}, entries, std::nullopt), QStringLiteral("### 검색된 노트 정보:\n"));
    EXPECT_EQ(note_answer::scoreText(7.5), QStringLiteral("7.5"));
}

// Reads a stream to its end (or until `stopAfter` steps, destroying it then).
QCoro::Task<> readSteps(QCoro::AsyncGenerator<ChatResponseWithNotes> stream,
                        std::shared_ptr<QList<ChatResponseWithNotes>> steps, std::shared_ptr<bool> done,
                        int stopAfter = -1) {
    {
        // The arguments are taken by value and live in the coroutine's frame. The shared pointers
        // keep the list and the flag alive even if the caller gives up waiting before the stream
        // ends.
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            steps->append(*it);
            // The check comes after the append and before the next await, so a limit of 1 keeps
            // one step and never asks the generator for a second. The default of -1 matches no
            // size, so the stream is read to its end.
            if (steps->size() == stopAfter) break;
            co_await ++it;
        }
    }
    *done = true;
}

// Sets up two users and four notes, and gives each test its own provider and memory. Members with
// initializers are built before SetUp runs, so the environment already points at the fake provider
// when the base fixture starts.
class NoteAnswerStreamTest : public AppFixture {
protected:
    // The base SetUp has to come first, since the users and notes go into the backend it provides.
    // Bob's shared note is the one note not made by ann, so its title in a result shows whether
    // shared notes were let in.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        bobsShared = addNote(bob, QStringLiteral("Qt shared"), true);
        ann = addUser(kEmail, QStringLiteral("ann"));
        first = addNote(ann, QStringLiteral("Qt signals"));
        second = addNote(ann, QStringLiteral("Qt layouts"));
        // This note does not mention Qt. It must stay out of the candidates, which is why the
        // ranking prompt below is expected to list three notes and not four.
        addNote(ann, QStringLiteral("Cooking"));
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}, {"OPENAI_API_KEY", "sk-openai"}});
        // The memory is held by a shared pointer because the stream and the test use the same
        // object: the stream saves the exchange in it and the test reads it afterwards.
        memory = std::make_shared<norv::llm::ConversationBufferMemory>(
            ChatInitializationService::initializeMemory());
    }

    // Inserts a note straight through the backend and waits for the stored row, returning the id
    // the backend gave it. The tests need these ids to write ranking text that names real notes.
    // The body is the title plus " text", so a search word in the title is in the content too.
    QString addNote(const QString& creator, const QString& title, bool shared = false) {
        const QJsonObject row{
            {"title", title},
            {"creator_id", creator},
            {"is_shared", shared},
            {"content", QJsonArray{QJsonObject{{"insert", title + QStringLiteral(" text\n")}}}}};
        return wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }
    // Replaces the whole key file, so an empty object takes away the keys written in SetUp. The
    // file is closed when the function returns, which puts the new content on disk before the next
    // request is made. A failed open ends this function but not the test that called it.
    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }
    // Asks ann's fixed question with the fixture's memory and waits for the reader to finish. On a
    // timeout the expectation fails but the steps read so far are still returned, so callers check
    // the size before they index.
    QList<ChatResponseWithNotes> readAll(const QString& model, bool includeShared,
                                         std::optional<QString> webContext = std::nullopt) {
        auto steps = std::make_shared<QList<ChatResponseWithNotes>>();
        auto done = std::make_shared<bool>(false);
        auto reading =
            readSteps(viewModel().generateNoteBasedResponseStream(QStringLiteral("What about Qt?"), ann,
                                                                  model, memory, includeShared, webContext),
                      steps, done);
        EXPECT_TRUE(norv::test::waitUntil([&] { return *done; }));
        return *steps;
    }
    static NoteViewModel& viewModel() { return norv::container().notifier(noteProvider); }
    static QStringList titlesOf(const ChatResponseWithNotes& step) {
        QStringList out;
        for (const NoteReference& note : step.notes) out.append(note.title);
        return out;
    }

    ScopedProviderKeys providerKeys;
    FakeProvider provider;
    // Takes its text from provider, so it has to be declared after it: members are built in
    // declaration order and destroyed in reverse.
    ScopedEnv env{provider.envText()};
    QString ann, bob, first, second, bobsShared;
    std::shared_ptr<norv::llm::ConversationBufferMemory> memory;
};

TEST_F(NoteAnswerStreamTest, AnswersFromTheRankedNotesAndRemembersTheExchange) {
    // The scores 8, 2 and 7 go to "Qt signals", "Qt layouts" and the shared note, so the second
    // must be missing from the answer. The bullet and the extra commas carry the parser's odd
    // cases through the whole path.
    provider.ranking = QStringLiteral("- %1, 8, clear match\n%2,2,weak\n%3,7,covers a, b and c\n")
                           .arg(first, second, bobsShared);
    memory->saveContext(QStringLiteral("earlier"), QStringLiteral("before"));
    // Has to exist before the stream starts, or the log lines checked at the end would not be
    // captured.
    norv::test::ConsoleCapture console;

    const QList<ChatResponseWithNotes> steps = readAll(QStringLiteral("OpenAI-4.1-mini"), true);
    ASSERT_EQ(steps.size(), 2);
    // A step carries the whole answer so far and not just the new piece, so the last step alone is
    // enough to show the finished text.
    EXPECT_EQ(steps[0].response, QStringLiteral("Hel"));
    EXPECT_EQ(steps[1].response, QStringLiteral("Hello"));
    EXPECT_EQ(titlesOf(steps[1]), (QStringList{"Qt signals", "Qt shared"}));
    EXPECT_EQ(steps[1].notes.first().id, first);

    // Three requests, all to the chosen model's provider with its key.
    const QList<FakeHttpServer::Request>& requests = provider.server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const FakeHttpServer::Request& request : requests) {
        EXPECT_EQ(request.path, QStringLiteral("/openrouter/v1/chat/completions"));
        EXPECT_EQ(request.header("authorization"), "Bearer sk-router");
    }
    // The stages run one after another, so the index tells the request: 0 asks for keywords, 1 for
    // the ranking and 2 for the answer.
    const QJsonArray answerMessages = FakeProvider::messagesOf(requests[2]);
    ASSERT_EQ(answerMessages.size(), 4);  // the history, then the question and the system prompt
    EXPECT_EQ(answerMessages[0][QStringLiteral("content")].toString(), QStringLiteral("earlier"));
    EXPECT_EQ(answerMessages[1][QStringLiteral("content")].toString(), QStringLiteral("before"));
    EXPECT_EQ(answerMessages[2][QStringLiteral("content")].toString(), QStringLiteral("What about Qt?"));
    const QString system = answerMessages[3][QStringLiteral("content")].toString();
    EXPECT_TRUE(system.contains(
        QStringLiteral("제목: Qt signals\n내용: [{insert: Qt signals text\n}]\n관련성 점수: 8.0\n"
                       "선정 이유: clear match\n")));
    EXPECT_TRUE(system.contains(QStringLiteral("선정 이유: covers a, b and c\n")));
    EXPECT_FALSE(system.contains(QStringLiteral("Qt layouts")));
    // The ranking saw each candidate once, the user's own and the shared one.
    const QString rankingPrompt =
        FakeProvider::messagesOf(requests[1])[1][QStringLiteral("content")].toString();
    EXPECT_EQ(rankingPrompt.count(QStringLiteral("ID: ")), 3);

    // Two messages were there before and the stream adds the question and the answer, once each.
    // The saved answer is the finished "Hello", not the partial "Hel".
    EXPECT_EQ(memory->messages().size(), 4);
    EXPECT_EQ(memory->messages().last(), norv::llm::ChatMessage::ai(QStringLiteral("Hello")));
    // The prompt is described by its messages' roles and lengths, never by what they say.
    const QStringList prompt = console.startingWith(QStringLiteral("KeyWord Message : "));
    ASSERT_EQ(prompt.size(), 1);
    EXPECT_TRUE(prompt.first().contains(QStringLiteral("characters)"))) << prompt.first().toStdString();
    EXPECT_FALSE(prompt.first().contains(QStringLiteral("What about Qt?"))) << prompt.first().toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("Original Query: What about Qt?")));
    EXPECT_TRUE(console.contains(QStringLiteral("Extracted Keywords: [Qt]")));
    for (const QString& line : console.lines()) EXPECT_FALSE(line.contains(QStringLiteral("sk-router")));
}

TEST_F(NoteAnswerStreamTest, WithoutSharedNotesOnlyTheUsersOwnAreCandidates) {
    // The ranking also gives bob's note a 9, although it is not a candidate in this call. A
    // ranking line can choose among the candidates but cannot bring in a note from outside them.
    provider.ranking = QStringLiteral("%1,9,a\n%2,9,b\n%3,9,c\n").arg(first, second, bobsShared);
    const QList<ChatResponseWithNotes> steps =
        readAll(QStringLiteral("OpenAI-4.1-mini"), false, QStringLiteral("web"));
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(titlesOf(steps.last()), (QStringList{"Qt signals", "Qt layouts"}));
    // The memory starts empty here, so the question is message 0 and the system prompt message 1.
    // With the earlier exchange in the test above it was message 3.
    const QString system =
        FakeProvider::messagesOf(provider.server.requests().last())[1][QStringLiteral("content")].toString();
    EXPECT_TRUE(system.contains(QStringLiteral("\n\n### 웹 콘텐츠 정보:\nweb\n")));
}

TEST_F(NoteAnswerStreamTest, AMissingKeyEndsTheStreamWithOneErrorStep) {
    writeKeys({});
    // The failure arrives as an ordinary step with its failed flag set, so a reader needs no
    // separate error path. The key is looked up before anything is sent, hence no requests, and a
    // failed exchange is not remembered.
    const QList<ChatResponseWithNotes> steps = readAll(QStringLiteral("Qwen3"), true);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_TRUE(steps[0].response.startsWith(
        QStringLiteral("응답 생성 중 오류가 발생했습니다: OpenRouter API Key is missing: ")));
    EXPECT_TRUE(steps[0].notes.isEmpty());
    EXPECT_TRUE(steps[0].failed);
    EXPECT_TRUE(provider.server.requests().isEmpty());
    EXPECT_TRUE(memory->messages().isEmpty());
}

TEST_F(NoteAnswerStreamTest, TwoStreamsKeepTheirOwnModels) {
    provider.ranking = QStringLiteral("%1,9,a\n").arg(first);
    // "OpenAI-4.1" is served under /openai/ and "OpenAI-4.1-mini" under /openrouter/. Holding
    // keyword requests on the first path therefore stops one stream and lets the other pass.
    provider.holdKeywordsOn = QStringLiteral("/openai/");
    auto firstSteps = std::make_shared<QList<ChatResponseWithNotes>>();
    auto firstDone = std::make_shared<bool>(false);
    auto firstMemory = std::make_shared<norv::llm::ConversationBufferMemory>();
    auto reading =
        readSteps(viewModel().generateNoteBasedResponseStream(
                      QStringLiteral("Qt?"), ann, QStringLiteral("OpenAI-4.1"), firstMemory, false),
                  firstSteps, firstDone);
    // Makes sure the first stream is already parked at its keyword request. Otherwise the second
    // could start first and the two would not overlap as the test needs.
    ASSERT_TRUE(provider.server.waitForRequests(1));

    // A second stream for another model runs to its end while the first waits for its keywords.
    const QList<ChatResponseWithNotes> secondSteps = readAll(QStringLiteral("OpenAI-4.1-mini"), false);
    ASSERT_EQ(secondSteps.last().response, QStringLiteral("Hello"));
    provider.server.releaseHeld();
    ASSERT_TRUE(norv::test::waitUntil([&] { return *firstDone; }));
    EXPECT_EQ(firstSteps->last().response, QStringLiteral("Hello"));

    // Collects what the first stream sent, in order. Its ranking and answer requests leave after
    // the second stream has finished, so finding both under /openai/ with that provider's key
    // shows that the model belongs to the stream and not to the shared view model.
    QStringList openAiKinds;
    for (const FakeHttpServer::Request& request : provider.server.requests()) {
        if (!request.path.startsWith(QStringLiteral("/openai/"))) continue;
        EXPECT_EQ(request.header("authorization"), "Bearer sk-openai");
        openAiKinds.append(FakeProvider::isKeywordRequest(request) ? QStringLiteral("keywords")
                           : FakeProvider::isStream(request)       ? QStringLiteral("answer")
                                                                   : QStringLiteral("ranking"));
    }
    EXPECT_EQ(openAiKinds, (QStringList{"keywords", "ranking", "answer"}));
    // Two messages in each memory mean one exchange each. Had both streams written to one memory,
    // it would hold four and the other none.
    EXPECT_EQ(firstMemory->messages().size(), 2);
    EXPECT_EQ(memory->messages().size(), 2);
}

TEST_F(NoteAnswerStreamTest, AStreamLeftEarlySavesNothing) {
    provider.ranking = QStringLiteral("%1,9,a\n").arg(first);
    auto steps = std::make_shared<QList<ChatResponseWithNotes>>();
    auto done = std::make_shared<bool>(false);
    // The limit of 1 leaves the stream after its first step, before the answer is complete.
    auto reading = readSteps(viewModel().generateNoteBasedResponseStream(
                                 QStringLiteral("Qt?"), ann, QStringLiteral("Qwen3"), memory, false),
                             steps, done, 1);
    ASSERT_TRUE(norv::test::waitUntil([&] { return *done; }));
    EXPECT_EQ(steps->size(), 1);
    // Lets queued events run before the memory is checked, so that a save arriving late would
    // still be seen.
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(memory->messages().isEmpty());
}

}  // namespace
}  // namespace app::test
