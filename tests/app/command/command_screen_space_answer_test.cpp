// The chat screen answering from the chosen spaces: the search over the embedded backend with the fake
// embeddings server, the answer streamed by the fake model provider.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>

#include "app/common/services/web_content_notifier.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/app/command/space_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_embedding_server.h"

namespace app::test {
namespace {

using norv::test::FakeEmbeddingServer;

// Shown while the spaces are searched. The tests compare both texts exactly with what the answer
// bubble displayed, so a change of wording in the screen must be repeated here.
const QString kSearching = QStringLiteral("선택된 Space에서 정보를 검색하고 있습니다...");
const QString kLookingFurther =
    QStringLiteral("Space에서 직접적인 정보를 찾는 중입니다. 관련 내용과 함께 답변드리겠습니다...");

// Runs a question through the whole space path: sources are embedded into the backend, a picker
// puts the screen in space mode, the question is analysed and searched, and the streamed answer is
// checked against the request that produced it. Each test adds its sources before it asks, since
// the search can find only what is stored by then.
class CommandScreenSpaceAnswerTest : public CommandScreenTest {
protected:
    // The base SetUp has to come first, because the row is added for the user and backend it
    // prepares. The ranking is the provider's canned analysis of the question. It fixes the search
    // text to "apple banana" whatever the test asks, and its strategy and reasoning turn up again
    // in the prompt the first test reads.
    void SetUp() override {
        CommandScreenTest::SetUp();
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}, {"OPENAI_API_KEY", embeddings.apiKey}});
        space = addSpaceRow(ann, QStringLiteral("fruit"), QStringLiteral("private"));
        provider.ranking =
            QStringLiteral(R"({"queries": ["apple banana"], "strategy": "single", "reasoning": "one part"})");
    }

    // Stores `text` as the one chunk of a source of the space.
    void addSource(const QString& fileId, const QString& text) {
        // The file row and the embedded text are two separate writes under the same file id. The
        // names differ on purpose of telling them apart: the row says "a" while the vector store
        // is given "a.txt", and the latter is what the prompt cites.
        wait(backend()
                 .from(QStringLiteral("space_files"))
                 .insert(QJsonObject{{"file_id", fileId}, {"space_id", space}, {"file_name", fileId}})
                 .execute());
        wait(norv::container()
                 .read(spaceVectorStoreServiceProvider)
                 ->processSpaceDocument(text, fileId, fileId + QStringLiteral(".txt"), space, QJsonObject{},
                                        {}));
    }

    // A picker that ticks the space.
    CommandSidePanels pickingTheSpace() const {
        // Call this only after SetUp, as the lambda copies the value of the space id at this
        // moment. The copy lives in the lambda object and not in the coroutine frame, so the
        // coroutine reads it without suspending first.
        CommandSidePanels panels;
        panels.pickSpaces = [ids = QStringList{space}](QWidget*) -> QCoro::Task<std::optional<QStringList>> {
            co_return ids;
        };
        return panels;
    }

    // Opens the screen with a picker that ticks the space, and turns space mode on with it.
    void openInSpaceMode() {
        open(pickingTheSpace());
        QTest::mouseClick(screen->spaceIcon(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen->isSpaceSearchMode(); }));
        // Every text the answer in progress shows, in order.
        auto* history = screen->findChild<ChatMessageModel*>();
        ASSERT_TRUE(history);
        // Connected after space mode is on and before the question, so the list starts with the
        // first update of the answer. Only changes to existing rows arrive here, not insertions.
        // Repeated signals with an unchanged text collapse into one entry, while a text that came
        // back later would be listed again. With the screen as context the connection ends when
        // the screen is destroyed.
        QObject::connect(history, &QAbstractItemModel::dataChanged, screen.get(), [this, history] {
            const QString text = history->entries().last().text;
            if (shown.isEmpty() || shown.last() != text) shown.append(text);
        });
    }

    // The messages the answer was streamed for.
    QJsonArray answerRequest() {
        // Searches from the newest request back, because requests that aren't streamed, such as
        // the analysis of the question, go to the same server. The signed index lets the loop end
        // at -1, which is also where it starts when nothing was requested; the result is then an
        // empty array.
        for (qsizetype i = provider.server.requests().size() - 1; i >= 0; --i)
            if (FakeProvider::isStream(provider.server.requests()[i]))
                return FakeProvider::messagesOf(provider.server.requests()[i]);
        return {};
    }

    // Must stay declared before the environment below, whose initializer asks this server for its
    // address. Members are built in declaration order and destroyed in reverse, so the server also
    // outlives the environment that points to it.
    FakeEmbeddingServer embeddings;
    // Built with the fixture, so the addresses are in place before SetUp runs. Of the provider's
    // own environment text only the second line is taken over, which means that the text needs at
    // least two lines and that their order matters here.
    ScopedEnv spacesEnv{"OPENAI_BASE_URL=" + embeddings.baseUrl().toString().toUtf8() + "\n" +
                        provider.envText().split('\n')[1] +
                        "\nCHAT_BACKEND_URL=" + chatBackend.baseUrl().toUtf8() + "\n"};
    QString space;
    QStringList shown;
};

// Two sources are stored but the search text matches only the first, so the test shows both that a
// hit is used and that the other source is left out. The hit has to appear twice: as data on the
// answer entry and as text in the system prompt.
TEST_F(CommandScreenSpaceAnswerTest, HitsReachThePromptAndTheAnswerIsStoredRememberedAndNamesTheRoom) {
    addSource(QStringLiteral("a"), QStringLiteral("apple banana cherry"));
    addSource(QStringLiteral("z"), QStringLiteral("zebra yak"));
    openInSpaceMode();
    ask(QStringLiteral("Tell me of apple banana"));
    ASSERT_TRUE(answered());

    const ChatEntry& answer = screen->chatHistory().last();
    EXPECT_EQ(answer.text, QStringLiteral("Hello\nworld"));
    EXPECT_FALSE(answer.failed);
    ASSERT_EQ(answer.spaceData.size(), 1);
    EXPECT_EQ(answer.spaceData[0]["content"].toString(), QStringLiteral("apple banana cherry"));
    EXPECT_EQ(shown.first(), kSearching);

    const QJsonArray sent = answerRequest();
    // With hits the request is a pair: the system prompt carries the instructions and the search
    // results, and the user message stays exactly as typed.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["role"].toString(), QStringLiteral("system"));
    const QString prompt = sent[0]["content"].toString();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("# 🔬 Advanced Research Assistant System Prompt")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("- **Original Question**: Tell me of apple banana\n- **Search "
                                       "Strategy**: single\n- **Search Analysis**: one part")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("\n\n**Search Results:**\n## 📚 Space 문서 정보\n제목: 📄 a.txt "
                                       "(문서)\n출처: 📄 a.txt (문서)\n내용:\napple banana cherry\n")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("zebra")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("WebContent")));
    EXPECT_EQ(sent[1]["content"].toString(), QStringLiteral("Tell me of apple banana"));

    // Storing is waited for on its own, since the answer can be complete on screen before both
    // rows are in the backend. Row 0 is the question and row 1 the answer.
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 2; }));
    EXPECT_EQ(storedMessages()[1].content, QStringLiteral("Hello\nworld"));
    EXPECT_EQ(screen->memory()->messages().size(), 2);
    // The title is the answer on one line: "Hello\nworld" becomes "Hello world".
    ASSERT_TRUE(waitUntil([&] { return roomTitle() == QStringLiteral("Hello world"); }));
}

// The flag decides two things in the test: whether a web page is present before the question, and
// whether the second placeholder is expected among the shown texts.
struct NoHitCase {
    const char* name;
    bool withPages;
};

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class CommandScreenSpaceNoHitTest : public CommandScreenSpaceAnswerTest,
                                    public ::testing::WithParamInterface<NoHitCase> {};

TEST_P(CommandScreenSpaceNoHitTest, WithoutHitsTheNoHitQuestionIsAskedWithoutThePages) {
    // The only source shares no word with the search text "apple banana", which is what makes the
    // search come back without hits.
    addSource(QStringLiteral("z"), QStringLiteral("zebra yak"));
    if (GetParam().withPages)
        norv::container()
            .notifier(webContentProvider)
            .addWebContent({QStringLiteral("https://page.example"), QStringLiteral("Page"),
                            QStringLiteral("page words"), QStringLiteral("# Page\npage words")});
    openInSpaceMode();
    ask(QStringLiteral("apple banana?"));
    ASSERT_TRUE(answered());

    const ChatEntry& answer = screen->chatHistory().last();
    EXPECT_EQ(answer.text, QStringLiteral("Hello\nworld"));
    EXPECT_TRUE(answer.spaceData.isEmpty());
    // The placeholder only without pages, until the first piece.
    const QStringList expected =
        GetParam().withPages
            ? QStringList{kSearching, QStringLiteral("Hel"), QStringLiteral("Hello\nworld")}
            : QStringList{kSearching, kLookingFurther, QStringLiteral("Hel"), QStringLiteral("Hello\nworld")};
    // Compares the full sequence, so an extra, missing or reordered text fails. The answer arrives
    // in pieces: "Hel" first, then the complete "Hello\nworld".
    EXPECT_EQ(shown, expected);

    const QJsonArray sent = answerRequest();
    // Without hits there is no system message. The instructions and the question travel together
    // in a single user message, with the typed question at its end after a line of twelve spaces.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["role"].toString(), QStringLiteral("user"));
    const QString question = sent[0]["content"].toString();
    EXPECT_TRUE(question.startsWith(QStringLiteral("사용자가 선택한 Space에서는 직접적인 관련 정보를 찾지")));
    EXPECT_TRUE(question.endsWith(QStringLiteral("명시해주세요.\n") + QString(12, u' ') +
                                  QStringLiteral("\n\n사용자 질문: apple banana?")));
    EXPECT_FALSE(question.contains(QStringLiteral("page words")));

    // The question as typed is what is stored and remembered.
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 2; }));
    EXPECT_EQ(storedMessages()[0].content, QStringLiteral("apple banana?"));
    ASSERT_EQ(screen->memory()->messages().size(), 2);
    EXPECT_EQ(screen->memory()->messages()[0].content, QStringLiteral("apple banana?"));
}

INSTANTIATE_TEST_SUITE_P(Pages, CommandScreenSpaceNoHitTest,
                         ::testing::Values(NoHitCase{"NoPages", false}, NoHitCase{"WithPages", true}),
                         norv::test::CaseName());

TEST_F(CommandScreenSpaceAnswerTest, AFailedStepIsSaidAsASpaceFailureAndNothingIsStored) {
    // Writes the keys again without the router key from SetUp, so that a step of the answer fails
    // while the embeddings key is still there.
    writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}});
    openInSpaceMode();
    ask(QStringLiteral("apple banana?"));
    ASSERT_TRUE(answered());
    const ChatEntry& answer = screen->chatHistory().last();
    EXPECT_TRUE(answer.failed);
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("Space 검색 중 오류가 발생했습니다: ")));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Error: ")));
    // Lets outstanding backend work finish before checking that nothing was written; otherwise a
    // late insert could come after the check and go unnoticed.
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_EQ(roomTitle(), QStringLiteral("New Chat"));
}

TEST_F(CommandScreenSpaceAnswerTest, TheSidebarsSpacesEntryRebuildsTheMemoryBeforeThePicker) {
    const QString room = addRoom(QStringLiteral("Kept"));
    addMessage(room, QStringLiteral("Human"), QStringLiteral("Before?"), 1);
    addMessage(room, QStringLiteral("AI"), QStringLiteral("Yes."), 2);
    open(pickingTheSpace());
    screen->_onChatRoomSelected(room);
    ASSERT_TRUE(waitUntil([&] { return screen->chatHistory().size() == 2; }));
    // Emptied by hand after the room has loaded, so the two messages found at the end can only
    // come from a rebuild. The picker answers at once, and space mode turning on marks the point
    // where the rebuild must already be done.
    screen->memory()->clear();
    emit screen->sidebar()->spacesRequested();
    ASSERT_TRUE(waitUntil([&] { return screen->isSpaceSearchMode(); }));
    ASSERT_EQ(screen->memory()->messages().size(), 2);
    EXPECT_EQ(screen->memory()->messages()[0].content, QStringLiteral("Before?"));
}

}  // namespace
}  // namespace app::test
