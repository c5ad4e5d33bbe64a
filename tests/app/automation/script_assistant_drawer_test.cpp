#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/script_assistant/chat_room_list_dialog.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat_input_widget.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_chat_backend.h"

namespace app::test {
namespace {

const QString kBlock = QStringLiteral(
    "\n\n```json\n{\"action\": \"create_cell\", \"code\": \"x = 41\\nprint(x + 1)\", \"description\": "
    "\"Answer\"}\n```");

// The drawer over the embedded backend with Ann signed in, beside a cell editor that is not shown (its
// session never starts): a fake model provider and a fake chat backend answer.
class AssistantDrawerTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ann = addUser(kEmail, QStringLiteral("ann"));
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}, {"OPENAI_API_KEY", "sk-openai"}});
        editor = std::make_unique<CustomScriptEditPanel>(
            nullptr, [](ScriptNodePtr) {}, [] {});
    }
    void TearDown() override {
        drawer.reset();
        editor.reset();
        flushEvents();
        AppFixture::TearDown();
    }

    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }
    void failInserts(const QString& table) {
        auto tables = std::dynamic_pointer_cast<norv::backend::EmbeddedTransport>(backend().transport());
        ASSERT_TRUE(tables);
        const QString statement =
            QStringLiteral(
                "CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused by "
                "the test'); END")
                .arg(table);
        wait(tables->runOnWorker([statement](norv::backend::embedded::SqliteConnection& connection) {
            connection.exec(statement);
            return QJsonValue();
        }));
    }

    EnhancedChatDrawer& open() {
        drawer = std::make_unique<EnhancedChatDrawer>(
            editor.get(), [this] { ++closed; }, script_assistant::AssistantServices{pickSpaces, {}});
        drawer->resize(400, 800);
        drawer->show();
        EXPECT_TRUE(waitUntil([&] { return drawer->isInitialized(); }));
        return *drawer;
    }

    void ask(const QString& text) {
        bool ended = false;
        QMetaObject::Connection done =
            QObject::connect(drawer.get(), &EnhancedChatDrawer::questionEnded, [&] { ended = true; });
        drawer->field()->setPlainText(text);
        drawer->submitField();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(done);
    }

    QList<LlmChatMessageModel> storedMessages() {
        return wait(norv::container()
                        .notifier(llmChatMessagesProvider)
                        .loadMessages(drawer->currentChatRoomId().value_or(QString()), ann));
    }
    QString roomTitle() {
        const auto rooms = wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray();
        return rooms.isEmpty() ? QString() : rooms[0][QStringLiteral("title")].toString();
    }
    QStringList memoryTexts() {
        QStringList texts;
        for (const auto& message : drawer->memory()->messages()) texts.append(message.content);
        return texts;
    }
    QStringList shown() {
        QStringList texts;
        for (const ChatEntry& entry : drawer->messages())
            texts.append((entry.isHuman() ? "Human: " : entry.isSystem() ? "System: " : "AI: ") + entry.text);
        return texts;
    }
    QString snackText() {
        SnackBar* bar = SnackBar::current(drawer->window());
        return bar ? bar->text() : QString();
    }

    ScopedProviderKeys providerKeys;
    FakeProvider provider;
    FakeEmbeddings embeddings;
    norv::test::FakeChatBackend chatBackend;
    ScopedEnv env{"OPENROUTER_BASE_URL=" + provider.server.url(QStringLiteral("/openrouter/v1")).toEncoded() +
                  "\n" + embeddings.envLine() + "CHAT_BACKEND_URL=" + chatBackend.baseUrl().toUtf8() + "\n"};
    QString ann;
    int closed = 0;
    std::optional<QStringList> picked;
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget*)> pickSpaces =
        [this](QWidget*) -> QCoro::Task<std::optional<QStringList>> { co_return picked; };
    std::unique_ptr<CustomScriptEditPanel> editor;
    std::unique_ptr<EnhancedChatDrawer> drawer;
};

TEST_F(AssistantDrawerTest, StartsOnTheWelcomePanelWithTheGeneralPlaceholder) {
    open();
    EXPECT_TRUE(drawer->welcomePanel()->isVisible());
    EXPECT_FALSE(drawer->messageList()->isVisible());
    EXPECT_EQ(drawer->field()->placeholderText(), "How can I help you with Python code?");
    EXPECT_TRUE(drawer->field()->isEnabled());
    EXPECT_FALSE(drawer->sendButton()->isEnabled());
    EXPECT_FALSE(drawer->processingRing()->isVisible());
    EXPECT_FALSE(drawer->scopeSwitch()->isVisible());
    drawer->field()->setPlainText("  \n ");
    EXPECT_FALSE(drawer->sendButton()->isEnabled());
    drawer->field()->setPlainText("hi");
    EXPECT_TRUE(drawer->sendButton()->isEnabled());
    QTest::mouseClick(drawer->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST_F(AssistantDrawerTest, AGeneralAnswerRunsItsActionStoresTheCleanTextAndNamesTheRoom) {
    open();
    provider.pieces = {QStringLiteral("Here is a cell that prints the answer to everything, "),
                       QStringLiteral("as you asked.\n\n\n\n"), kBlock.left(30), kBlock.mid(30)};
    ask(QStringLiteral("Make a cell"));
    const QString clean =
        QStringLiteral("Here is a cell that prints the answer to everything, as you asked.");
    EXPECT_EQ(shown(), (QStringList{"Human: Make a cell", "AI: " + clean,
                                    "System: ✅ Added code to existing empty cell 1: Answer"}));
    EXPECT_EQ(editor->getCurrentCells(), QStringList{"x = 41\nprint(x + 1)"});
    EXPECT_EQ(editor->card(0)->editor()->toPlainText(), "x = 41\nprint(x + 1)");
    EXPECT_TRUE(drawer->isResponseComplete());
    EXPECT_FALSE(drawer->isProcessingCodeActions());

    // The model got the prompt built from the editor, then the question.
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0][QStringLiteral("content")].toString().contains("Total Cells: 1\nCell 0: [EMPTY]"));
    EXPECT_EQ(sent[1][QStringLiteral("content")].toString(), "Make a cell");

    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, "Human");
    EXPECT_EQ(rows[1].content, clean);
    EXPECT_EQ(roomTitle(), clean.left(40) + "...");
    EXPECT_EQ(memoryTexts().mid(memoryTexts().size() - 2), (QStringList{"Make a cell", clean}));
    EXPECT_EQ(drawer->field()->placeholderText(), "Ask me anything about Python...");

    // A second answer leaves the title; the earlier exchange goes with the question.
    provider.pieces = {QStringLiteral("Second.")};
    ask(QStringLiteral("Again"));
    EXPECT_EQ(roomTitle(), clean.left(40) + "...");
    const QJsonArray again = FakeProvider::messagesOf(provider.server.requests().last());
    ASSERT_EQ(again.size(), 4);
    EXPECT_EQ(again[2][QStringLiteral("content")].toString(), clean);
    EXPECT_TRUE(again[0][QStringLiteral("content")].toString().contains("Cell 0: x = 41\nprint(x + 1)"));
}

TEST_F(AssistantDrawerTest, ARunWaitsForConsentWithTheFieldDisabledAndASkipRunsNothing) {
    open();
    provider.pieces = {
        QStringLiteral("Running it.\n```json\n{\"action\": \"execute_code\", \"code\": "
                       "\"open('/tmp/x', 'w')\"}\n```")};
    drawer->field()->setPlainText(QStringLiteral("run it"));
    drawer->submitField();
    ASSERT_TRUE(waitUntil([&] { return drawer->runConfirmation()->isVisible(); }));
    EXPECT_EQ(drawer->runConfirmation()->codeView()->toPlainText(), "open('/tmp/x', 'w')");
    EXPECT_TRUE(drawer->isProcessingCodeActions());
    EXPECT_FALSE(drawer->field()->isEnabled());
    EXPECT_TRUE(drawer->processingRing()->isVisible());
    QTest::mouseClick(drawer->runConfirmation()->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    EXPECT_EQ(shown().last(), "System: ⏭️ Skipped running the code");
    EXPECT_TRUE(drawer->field()->isEnabled());
    EXPECT_FALSE(editor->lastError());
    EXPECT_FALSE(editor->session()->hasProcess());
}

TEST_F(AssistantDrawerTest, AWebAnswerIsNotStoredAndAModeSwitchRebuildsTheMemoryFromStoredRows) {
    open();
    ask(QStringLiteral("first"));  // general: stored
    wait(drawer->_toggleWebSearchMode());
    ASSERT_TRUE(drawer->isWebSearchMode());
    EXPECT_EQ(drawer->field()->placeholderText(), "Ask me anything about Python...");
    drawer->field()->setPlainText(QStringLiteral("What is Qt?"));
    drawer->submitField();
    ASSERT_TRUE(chatBackend.waitForChat());
    // A second question while the answer streams stays in the field.
    drawer->field()->setPlainText(QStringLiteral("second"));
    drawer->submitField();
    EXPECT_EQ(drawer->field()->toPlainText(), "second");
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data", QJsonObject{{"referenced_urls", QJsonArray{}},
                              {"search_result_urls",
                               QJsonArray{QJsonObject{{"title", "Qt"}, {"url", "https://qt.io"}}}}}}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    const ChatEntry answer = drawer->messages().last();
    EXPECT_EQ(answer.text, "Qt is a toolkit");
    EXPECT_TRUE(drawer->isResponseComplete());
    const QList<SourcePill> pills = drawer->sourcePills(answer);
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills[0].label, "출처 확인하기");
    settleBackend();
    EXPECT_EQ(storedMessages().size(), 2);
    EXPECT_EQ(memoryTexts().size(), 4) << "the web turn is remembered until a switch";
    wait(drawer->_toggleWebSearchMode());
    EXPECT_EQ(memoryTexts(), (QStringList{"first", "Hello"}));
}

TEST_F(AssistantDrawerTest, AWebErrorItemEndsTheAnswerAsAnError) {
    open();
    wait(drawer->_toggleWebSearchMode());
    drawer->field()->setPlainText(QStringLiteral("q"));
    drawer->submitField();
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "error"}, {"data", "backend down"}});
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    EXPECT_EQ(drawer->messages().last().text, "Error: backend down");
    EXPECT_TRUE(drawer->isResponseComplete());
    EXPECT_EQ(snackText(), "Error: backend down");
    settleBackend();
    EXPECT_EQ(roomTitle(), "Python Code Assistant");
}

TEST_F(AssistantDrawerTest, ANoteStreamFailureIsAnErrorNeitherStoredNorRemembered) {
    open();
    wait(drawer->_toggleNoteSearchMode());
    ASSERT_TRUE(drawer->isNoteSearchMode());
    EXPECT_TRUE(drawer->scopeSwitch()->isVisible());
    EXPECT_EQ(drawer->scopeSwitch()->label(), "전체");
    QTest::mouseClick(drawer->scopeSwitch(), Qt::LeftButton, {}, drawer->scopeSwitch()->trackRect().center());
    EXPECT_FALSE(drawer->searchAllNotes());
    EXPECT_EQ(drawer->scopeSwitch()->label(), "내것만");
    writeKeys({});
    ask(QStringLiteral("q"));
    EXPECT_TRUE(drawer->messages().last().failed);
    EXPECT_TRUE(drawer->messages().last().text.startsWith("응답 생성 중 오류가 발생했습니다: "));
    EXPECT_TRUE(drawer->isResponseComplete());
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_TRUE(memoryTexts().isEmpty());
    EXPECT_EQ(roomTitle(), "Python Code Assistant");
}

TEST_F(AssistantDrawerTest, AFailedRoomCreationPutsTheQuestionBack) {
    open();
    failInserts(QStringLiteral("llm_chats"));
    norv::test::ConsoleCapture console;
    ask(QStringLiteral("Hi there"));
    EXPECT_EQ(drawer->field()->toPlainText(), "Hi there");
    EXPECT_TRUE(drawer->messages().isEmpty());
    EXPECT_FALSE(drawer->hasChatRoom());
    EXPECT_TRUE(console.contains("Error creating chat room: "));
    EXPECT_TRUE(snackText().contains("refused by the test"));
}

TEST_F(AssistantDrawerTest, AnAnswerThatCannotBeStoredStaysShownAndRememberedAndTheBarSaysSo) {
    open();
    ASSERT_FALSE(drawer->isWebSearchMode());
    failInserts(QStringLiteral("llm_chat_messages"));
    provider.pieces = {QStringLiteral("Use "), QStringLiteral("print().")};
    ask(QStringLiteral("How do I print?"));
    EXPECT_EQ(shown(), (QStringList{"Human: How do I print?", "AI: Use print()."}));
    EXPECT_FALSE(drawer->messages().last().failed);
    EXPECT_TRUE(drawer->isResponseComplete());
    EXPECT_FALSE(drawer->isAnswering());
    EXPECT_TRUE(snackText().contains("refused by the test"));
    EXPECT_EQ(memoryTexts().mid(memoryTexts().size() - 2), (QStringList{"How do I print?", "Use print()."}));
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    // Nothing was kept, so the room keeps its first name.
    EXPECT_EQ(roomTitle(), "Python Code Assistant");
}

TEST_F(AssistantDrawerTest, ASpaceQuestionWithNothingFoundIsAnsweredFromTheConversationAlone) {
    open();
    // A space of no documents.
    picked = QStringList{"0b9d5a62-7f4e-4f1a-9a0e-3c2d1e0f4a51"};
    wait(drawer->_toggleSpaceSearchMode());
    ASSERT_TRUE(drawer->isSpaceSearchMode());
    provider.pieces = {QStringLiteral("From what "), QStringLiteral("we said.")};
    ask(QStringLiteral("What is in my space?"));
    EXPECT_EQ(shown(), (QStringList{"Human: What is in my space?", "AI: From what we said."}));
    EXPECT_TRUE(drawer->isResponseComplete());
    // No research prompt: the question goes alone, after the (empty) history.
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("content")].toString(), "What is in my space?");
    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, "From what we said.");
    EXPECT_EQ(memoryTexts().mid(memoryTexts().size() - 2),
              (QStringList{"What is in my space?", "From what we said."}));
}

TEST_F(AssistantDrawerTest, ModesAreExclusiveAndACancelledPickerLeavesSpaceModeOff) {
    open();
    wait(drawer->_toggleNoteSearchMode());
    EXPECT_EQ(drawer->field()->placeholderText(), "Search through your notes...");
    wait(drawer->_toggleWebSearchMode());
    EXPECT_TRUE(drawer->isWebSearchMode());
    EXPECT_FALSE(drawer->isNoteSearchMode());
    EXPECT_EQ(drawer->field()->placeholderText(), "Search the web for information...");
    wait(drawer->_toggleSpaceSearchMode());
    EXPECT_FALSE(drawer->isSpaceSearchMode());
    EXPECT_TRUE(drawer->isWebSearchMode());
    picked = QStringList{"space-1"};
    wait(drawer->_toggleSpaceSearchMode());
    EXPECT_TRUE(drawer->isSpaceSearchMode());
    EXPECT_FALSE(drawer->isWebSearchMode());
    EXPECT_EQ(drawer->selectedSpaceIds(), QStringList{"space-1"});
    EXPECT_EQ(drawer->field()->placeholderText(), "Search through selected spaces...");
    wait(drawer->_toggleSpaceSearchMode());
    EXPECT_FALSE(drawer->isSpaceSearchMode());
    EXPECT_EQ(drawer->selectedSpaceIds(), QStringList{"space-1"});
}

TEST_F(AssistantDrawerTest, AChosenRoomIsShownAndReplayedAndNewChatEmptiesAll) {
    const QJsonObject room{{"user_id", ann},
                           {"title", "Old talk"},
                           {"created_at", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};
    const QString id =
        wait(backend().from(QStringLiteral("llm_chats")).insert(room).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    int second = 0;
    for (const auto& [role, content] : QList<std::pair<QString, QString>>{
             {"Human", "q1"}, {"Human", "q2"}, {"AI", "a2"}, {"Human", "q3"}}) {
        wait(backend()
                 .from(QStringLiteral("llm_chat_messages"))
                 .insert(QJsonObject{
                     {"chat_id", id},
                     {"user_id", ann},
                     {"role", role},
                     {"content", content},
                     {"created_at",
                      QDateTime(QDate(2026, 1, 1), QTime(10, 0, ++second), Qt::UTC).toString(Qt::ISODate)}})
                 .execute());
    }
    open();
    auto* dialog = qobject_cast<script_assistant::ChatRoomListDialog*>(drawer->_showChatRoomListDialog());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == note_chat::ChatRoomListDialog::Shown::Rooms; }));
    bool changed = false;
    QObject::connect(drawer.get(), &EnhancedChatDrawer::roomChanged, [&] { changed = true; });
    dialog->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return changed; }));
    EXPECT_EQ(drawer->currentChatRoomId(), id);
    EXPECT_EQ(shown(), (QStringList{"Human: q1", "Human: q2", "AI: a2", "Human: q3"}));
    EXPECT_EQ(memoryTexts(), (QStringList{"q2", "a2"}));
    provider.pieces = {QStringLiteral("Answer")};
    ask(QStringLiteral("q4"));
    EXPECT_EQ(roomTitle(), "Old talk");

    drawer->_startNewChat();
    EXPECT_TRUE(drawer->messages().isEmpty());
    EXPECT_FALSE(drawer->hasChatRoom());
    EXPECT_TRUE(memoryTexts().isEmpty());
    EXPECT_TRUE(drawer->welcomePanel()->isVisible());
}

TEST_F(AssistantDrawerTest, EnterSubmitsAndShiftEnterBreaksTheLine) {
    open();
    provider.pieces = {QStringLiteral("ok")};
    drawer->field()->setFocus();
    QTest::keyClicks(drawer->field(), "line one");
    QTest::keyPress(drawer->field(), Qt::Key_Shift);
    EXPECT_TRUE(drawer->isShiftPressed());
    QTest::keyClick(drawer->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyRelease(drawer->field(), Qt::Key_Shift);
    EXPECT_FALSE(drawer->isShiftPressed());
    QTest::keyClicks(drawer->field(), "two");
    EXPECT_EQ(drawer->field()->toPlainText(), "line one\ntwo");
    bool ended = false;
    QObject::connect(drawer.get(), &EnhancedChatDrawer::questionEnded, [&] { ended = true; });
    QTest::keyClick(drawer->field(), Qt::Key_Return);
    EXPECT_TRUE(drawer->field()->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(drawer->messages().first().text, "line one\ntwo");
}

TEST_F(AssistantDrawerTest, CellRunsShowAsSystemLines) {
    open();
    emit editor->executionResultStream()->raised(ExecutionResult{-1, std::nullopt});
    emit editor->executionResultStream()->raised(ExecutionResult{-1, QStringLiteral("boom")});
    emit editor->executionResultStream()->raised(ExecutionResult{2, std::nullopt});
    emit editor->executionResultStream()->raised(ExecutionResult{0, QStringLiteral("boom")});
    EXPECT_EQ(shown(),
              (QStringList{"System: ✅ Direct execution completed", "System: ❌ Direct execution failed",
                           "System: ✅ Cell 3 executed successfully", "System: ❌ Cell 1 execution failed"}));
    EXPECT_TRUE(drawer->messageList()->isVisible());
}

TEST_F(AssistantDrawerTest, TheEditorOpensTheDrawerAndItsHandleKeepsTheWidthInRange) {
    QWidget window;
    window.resize(1200, 800);
    editor->setParent(&window);
    editor->resize(1200, 800);
    window.show();
    EXPECT_TRUE(editor->assistantButton()->isVisible());
    QTest::mouseClick(editor->assistantButton(), Qt::LeftButton);
    ASSERT_TRUE(editor->chatDrawer());
    EXPECT_TRUE(editor->drawerHandle()->isVisible());
    EXPECT_EQ(editor->drawerHandle()->cursor().shape(), Qt::SplitHCursor);
    EXPECT_FALSE(editor->assistantButton()->isVisible());
    EXPECT_EQ(editor->chatDrawer()->width(), 300);
    EXPECT_EQ(editor->chatDrawerMaxWidth(), 450);
    editor->dragChatDrawerHandle(-100);
    EXPECT_EQ(editor->chatDrawerWidth(), 400);
    editor->dragChatDrawerHandle(-500);
    EXPECT_EQ(editor->chatDrawerWidth(), 450);
    editor->dragChatDrawerHandle(1000);
    EXPECT_EQ(editor->chatDrawerWidth(), 300);
    QTest::mouseClick(editor->chatDrawer()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->isChatDrawerOpen());
    EXPECT_TRUE(editor->assistantButton()->isVisible());
    editor->setParent(nullptr);
}

}  // namespace
}  // namespace app::test
