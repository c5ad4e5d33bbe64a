/*
 * Drives the assistant drawer through its widgets, with a fake model provider and a fake chat
 * backend answering and rows kept by the embedded backend. A typical test opens the drawer, sets
 * provider.pieces to the parts of the streamed answer, asks, and compares the places an exchange
 * can reach: the shown entries, the stored messages, the conversation memory and the room's title.
 * Which of them it reaches depends on the mode (general, web, note or space) and on failures.
 * Tests call settleBackend() before reading stored rows, and those with a consent question submit
 * the field themselves and press the panel's buttons. The class at the end adds a live python
 * session for confirmed runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <tuple>

#include "app/common/services/model_dropdown.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/automation/views/script_assistant/chat_room_list_dialog.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/views/note_chat/note_chat_dialogs.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/markdown/markdown_renderer.h"
#include "tests/app/automation/assistant_drawer_fixture.h"
#include "tests/app/automation/live_editor.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/blocked_home.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_chat_backend.h"

namespace app::test {
namespace {

// Starts with a blank line so it stands apart from the text it is appended to. The doubled
// backslash leaves a JSON escape in the string, which decodes to a line break: the cell becomes
// two lines, x = 41 and print(x + 1).
const QString kBlock = QStringLiteral(
    "\n\n```json\n{\"action\": \"create_cell\", \"code\": \"x = 41\\nprint(x + 1)\", \"description\": "
    "\"Answer\"}\n```");

// Covers the drawer before the first question, when the welcome panel stands where the messages
// will be.
TEST_F(AssistantDrawerTest, StartsOnTheWelcomePanelWithTheGeneralPlaceholder) {
    open();
    EXPECT_TRUE(drawer->welcomePanel()->isVisible());
    EXPECT_FALSE(drawer->messageList()->isVisible());
    EXPECT_EQ(drawer->field()->placeholderText(), "How can I help you with Python code?");
    EXPECT_TRUE(drawer->field()->isEnabled());
    EXPECT_FALSE(drawer->sendButton()->isEnabled());
    EXPECT_FALSE(drawer->processingRing()->isVisible());
    EXPECT_FALSE(drawer->scopeSwitch()->isVisible());
    // Spaces and line breaks alone do not count as a question, so sending stays off.
    drawer->field()->setPlainText("  \n ");
    EXPECT_FALSE(drawer->sendButton()->isEnabled());
    drawer->field()->setPlainText("hi");
    EXPECT_TRUE(drawer->sendButton()->isEnabled());
    // The field grows to five lines before it scrolls.
    EXPECT_FALSE(drawer->field()->verticalScrollBar()->isVisible());
    // The height with one line of text is the measure for the growth checked next.
    const int oneLine = drawer->field()->height();
    drawer->field()->setPlainText("1\n2\n3\n4\n5");
    EXPECT_GT(drawer->field()->height(), oneLine);
    EXPECT_FALSE(drawer->field()->verticalScrollBar()->isVisible());
    drawer->field()->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9");
    // Past five lines the check is on the scroll bar's policy and not on its visibility, which
    // also depends on the layout.
    EXPECT_EQ(drawer->field()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    drawer->field()->setPlainText("hi");
    QTest::mouseClick(drawer->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

// Follows one general answer through every place it reaches. The action block changes the editor
// and leaves a system line, while the entry, the stored row, the memory and the title get the text
// without the block. The second question then shows what is sent along and that the title is set
// only once.
TEST_F(AssistantDrawerTest, AGeneralAnswerRunsItsActionStoresTheCleanTextAndNamesTheRoom) {
    open();
    // The block is cut after 30 characters, so it is complete only once the pieces are joined. The
    // four line breaks before it and the two it starts with must all be gone from the clean text.
    provider.pieces = {QStringLiteral("Here is a cell that prints the answer to everything, "),
                       QStringLiteral("as you asked.\n\n\n\n"), kBlock.left(30), kBlock.mid(30)};
    ask(QStringLiteral("Make a cell"));
    const QString clean =
        QStringLiteral("Here is a cell that prints the answer to everything, as you asked.");
    EXPECT_EQ(shown(), (QStringList{"Human: Make a cell", "AI: " + clean,
                                    "System: ✅ Added code to existing empty cell 1: Answer"}));
    // The cell texts and the card's editor are compared separately, as the action has to change
    // both.
    EXPECT_EQ(editor->getCurrentCells(), QStringList{"x = 41\nprint(x + 1)"});
    EXPECT_EQ(editor->card(0)->editor()->toPlainText(), "x = 41\nprint(x + 1)");
    EXPECT_TRUE(drawer->isResponseComplete());
    EXPECT_FALSE(drawer->isProcessingCodeActions());

    // The model got the prompt built from the editor, then the question.
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    // A first question sends two messages, the prompt and the question, since there is no history
    // yet. The prompt describes the cells as they were before the action ran, hence the empty
    // cell.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0][QStringLiteral("content")].toString().contains("Total Cells: 1\nCell 0: [EMPTY]"));
    EXPECT_EQ(sent[1][QStringLiteral("content")].toString(), "Make a cell");

    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    // Only the question and the answer are stored; the system line about the action is shown but
    // not kept.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, "Human");
    EXPECT_EQ(rows[1].content, clean);
    // The clean text is longer than 40 characters, so the title is its first 40, "Here is a cell
    // that prints the answer to", followed by three dots. An answer that is short enough becomes
    // the title whole.
    EXPECT_EQ(roomTitle(), clean.left(40) + "...");
    EXPECT_EQ(memoryTexts().mid(memoryTexts().size() - 2), (QStringList{"Make a cell", clean}));
    EXPECT_EQ(drawer->field()->placeholderText(), "Ask me anything about Python...");

    // A second answer leaves the title; the earlier exchange goes with the question.
    provider.pieces = {QStringLiteral("Second.")};
    ask(QStringLiteral("Again"));
    EXPECT_EQ(roomTitle(), clean.left(40) + "...");
    const QJsonArray again = FakeProvider::messagesOf(provider.server.requests().last());
    // The four messages are the prompt, the first question, its clean answer at index 2, and the
    // new question. The prompt is built anew for each question, so it now lists the code the first
    // action put in the cell.
    ASSERT_EQ(again.size(), 4);
    EXPECT_EQ(again[2][QStringLiteral("content")].toString(), clean);
    EXPECT_TRUE(again[0][QStringLiteral("content")].toString().contains("Cell 0: x = 41\nprint(x + 1)"));
}

// While the question is open the answer counts as underway: the field is off and the ring shows.
// Only the button press lets the processing go on, so the test has to wait for the panel, press
// skip and then wait for the end.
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
    // A skip is not an error, and it starts no python process.
    EXPECT_FALSE(editor->lastError());
    EXPECT_FALSE(editor->session()->hasProcess());
}

// Text, a plain python block and two action blocks alternate here. What is shown must keep the
// python block and the closing sentence after the last action, and not stop at the first JSON
// block.
TEST_F(AssistantDrawerTest, AnAnswerWithActionBlocksShowsWhole) {
    open();
    const QString reply = QStringLiteral(
        "I'll make a cell that counts to three.\n\n```python\nfor i in range(3):\n    print(i)\n```\n\n"
        "Then I'll run a check.\n\n"
        "```json\n{\n  \"action\": \"create_cell\",\n  \"code\": \"for i in range(3):\\n    print(i)\",\n"
        "  \"description\": \"Counting\"\n}\n```\n\n"
        "```json\n{\n  \"action\": \"execute_code\",\n  \"code\": \"print({'a': 1})\"\n}\n```\n\n"
        "After it runs you will see 0, 1 and 2.");
    provider.pieces.clear();
    // Pieces of seven characters cut through fences, keys and escapes, so nothing may depend on a
    // piece being whole.
    for (qsizetype at = 0; at < reply.size(); at += 7) provider.pieces.append(reply.mid(at, 7));
    drawer->field()->setPlainText(QStringLiteral("count"));
    drawer->submitField();
    ASSERT_TRUE(waitUntil([&] { return drawer->runConfirmation()->isVisible(); }));
    QTest::mouseClick(drawer->runConfirmation()->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    const QStringList texts = shown();
    ASSERT_GE(texts.size(), 2);
    // Index 1 is the answer; the question is at 0 and the system lines of the actions follow.
    EXPECT_EQ(texts[1], "AI: " + script_assistant::extractUserResponse(reply));
    EXPECT_TRUE(texts[1].contains("```python\nfor i in range(3):")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].endsWith("After it runs you will see 0, 1 and 2.")) << texts[1].toStdString();
    // Its code is coloured for the dark panel.
    QTextDocument document;
    norv::markdown::MarkdownRenderer renderer(&document);
    // Applies the list's own look to a renderer with a document of its own, so the colours can be
    // read without painting the row. The string colour stands for the whole palette.
    ChatMessageRow::styleRenderer(renderer, drawer->messageList()->look(), 800);
    EXPECT_EQ(renderer.style().syntaxPalette.string, norv::markdown::SyntaxPalette::dark().string);
    // The painted answer is the whole one too, though action lines came after it while it was live.
    const std::optional<QPoint> code = find(1, ChatHit::Kind::CodeCopy);
    ASSERT_TRUE(code);
    // A hit on the code's copy button carries the code itself, without the fences and without a
    // final line break.
    EXPECT_EQ(drawer->messageList()->hitAt(*code).text, "for i in range(3):\n    print(i)");
    QApplication::clipboard()->clear();
    click(1, ChatHit::Kind::Copy);
    // mid(4) drops the "AI: " that shown() puts before the text.
    EXPECT_EQ(QApplication::clipboard()->text(), texts[1].mid(4));
    // Its buttons say what they do.
    EXPECT_EQ(drawer->messageList()->toolTipAt(*code), "복사하기");
    EXPECT_EQ(drawer->messageList()->toolTipAt(*find(1, ChatHit::Kind::Copy)), "복사하기");
    const std::optional<QPoint> mindmap = find(1, ChatHit::Kind::Mindmap);
    ASSERT_TRUE(mindmap);
    EXPECT_EQ(drawer->messageList()->toolTipAt(*mindmap), "마인드맵으로 보기");
}

// Closing the drawer leaves a coroutine waiting for an answer that can no longer be given. The
// count of such waits must return to 0, and the wait must end as a no, so that no process is
// started.
TEST_F(AssistantDrawerTest, ADrawerClosedWhileARunWaitsForConsentEndsTheWaitAndRunsNothing) {
    open();
    provider.pieces = {
        QStringLiteral("Running it.\n```json\n{\"action\": \"execute_code\", \"code\": \"x = 1\"}\n```")};
    drawer->field()->setPlainText(QStringLiteral("run it"));
    drawer->submitField();
    ASSERT_TRUE(waitUntil([&] { return drawer->runConfirmation()->isVisible(); }));
    // The count is static, so it can still be read after the drawer is gone.
    EXPECT_EQ(EnhancedChatDrawer::pendingRunQuestions(), 1);
    drawer.reset();
    EXPECT_TRUE(waitUntil([&] { return EnhancedChatDrawer::pendingRunQuestions() == 0; }));
    EXPECT_FALSE(editor->session()->hasProcess());
}

// The dropdown moves before the change of model is known to have worked, so a failure has to put
// it back. Drawer and dropdown must again name the model that really answers.
TEST_F(AssistantDrawerTest, AFailedModelChangeKeepsTheModelThatAnswersAndSaysSo) {
    open();
    ASSERT_EQ(drawer->selectedModel(), QStringLiteral("Qwen3"));
    // No key of that provider is stored: the change fails.
    const int failing = drawer->modelDropdown()->findText(QStringLiteral("Claude-4-sonnet"));
    // findText gives -1 for an entry that is missing, which would make the steps below
    // meaningless.
    ASSERT_GE(failing, 0);
    drawer->modelDropdown()->setCurrentIndex(failing);
    // A combo box raises activated only when a user picks an entry, not on setCurrentIndex, so the
    // test raises it itself.
    emit drawer->modelDropdown()->activated(failing);
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(drawer->selectedModel(), QStringLiteral("Qwen3"));
    EXPECT_EQ(drawer->modelDropdown()->currentText(), QStringLiteral("Qwen3"));
    // The message says that the Qwen3 model goes on answering.
    EXPECT_TRUE(snackText().contains(QStringLiteral("Qwen3 모델이 계속 답합니다")))
        << snackText().toStdString();
    // The model that answers is the one named.
    provider.pieces = {QStringLiteral("Still here.")};
    ask(QStringLiteral("who answers"));
    EXPECT_EQ(shown().last(), "AI: Still here.");
}

// Web turns live only in the memory. Since a mode switch rebuilds the memory from the stored rows,
// the web exchange drops out at the second toggle while the general one from the start remains.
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
    // The field is cleared only when a question is accepted, so a refused one is not lost.
    EXPECT_EQ(drawer->field()->toPlainText(), "second");
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    // Of the two lists only the search results hold an entry, and that alone is enough for a
    // source pill, whose label means "Check the sources".
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data", QJsonObject{{"referenced_urls", QJsonArray{}},
                              {"search_result_urls",
                               QJsonArray{QJsonObject{{"title", "Qt"}, {"url", "https://qt.io"}}}}}}});
    // The end mark is not a JSON event, so it is written as a raw line.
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
    // Still the two rows of the first, general exchange.
    EXPECT_EQ(storedMessages().size(), 2);
    EXPECT_EQ(memoryTexts().size(), 4) << "the web turn is remembered until a switch";
    wait(drawer->_toggleWebSearchMode());
    // No pieces were set before the first question, so "Hello" is the fake provider's own answer.
    EXPECT_EQ(memoryTexts(), (QStringList{"first", "Hello"}));
}

// An error event ends the answer like a finished one, so the drawer is ready for the next
// question. The same text appears as the entry and in the bar, and the room keeps its first name.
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

// Also covers the switch for the notes searched, which is visible in note mode: its label goes
// from "all" to "mine only" when pressed.
TEST_F(AssistantDrawerTest, ANoteStreamFailureIsAnErrorNeitherStoredNorRemembered) {
    open();
    wait(drawer->_toggleNoteSearchMode());
    ASSERT_TRUE(drawer->isNoteSearchMode());
    EXPECT_TRUE(drawer->scopeSwitch()->isVisible());
    EXPECT_EQ(drawer->scopeSwitch()->label(), "전체");
    // The press is aimed at the track, whose place in the widget comes from trackRect(), and not
    // at the middle of the whole switch.
    QTest::mouseClick(drawer->scopeSwitch(), Qt::LeftButton, {}, drawer->scopeSwitch()->trackRect().center());
    EXPECT_FALSE(drawer->searchAllNotes());
    EXPECT_EQ(drawer->scopeSwitch()->label(), "내것만");
    // With no keys stored the note stream cannot get its answer, which brings about the failure.
    writeKeys({});
    ask(QStringLiteral("q"));
    EXPECT_TRUE(drawer->messages().last().failed);
    // The Korean text says that an error occurred while the answer was being generated; the cause
    // follows the colon.
    EXPECT_TRUE(drawer->messages().last().text.startsWith("응답 생성 중 오류가 발생했습니다: "));
    EXPECT_TRUE(drawer->isResponseComplete());
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_TRUE(memoryTexts().isEmpty());
    EXPECT_EQ(roomTitle(), "Python Code Assistant");
}

// The room is made before the question is shown as sent, so when that fails no entry is left and
// the text returns to the field to be sent again.
TEST_F(AssistantDrawerTest, AFailedRoomCreationPutsTheQuestionBack) {
    open();
    failInserts(QStringLiteral("llm_chats"));
    norv::test::ConsoleCapture console;
    ask(QStringLiteral("Hi there"));
    EXPECT_EQ(drawer->field()->toPlainText(), "Hi there");
    EXPECT_TRUE(drawer->messages().isEmpty());
    EXPECT_FALSE(drawer->hasChatRoom());
    EXPECT_TRUE(console.contains("Error creating chat room: "));
    // The wording comes from the refusal that failInserts() sets up, so the bar passes on the
    // backend's own message.
    EXPECT_TRUE(snackText().contains("refused by the test"));
}

// A failed store is kept apart from a failed answer: the entry is not marked as failed and stays
// in the memory for the next question. Only the bar tells of the problem.
TEST_F(AssistantDrawerTest, AnAnswerThatCannotBeStoredStaysShownAndRememberedAndTheBarSaysSo) {
    open();
    ASSERT_FALSE(drawer->isWebSearchMode());
    // Only the messages are refused; the room itself can still be created, which is why it has a
    // title to check at the end.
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

// The chosen space has nothing to draw on, so no research is put before the question. The answer
// is still stored and remembered like one with findings.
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
    // A single message means that neither a system prompt nor earlier turns were sent.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][QStringLiteral("content")].toString(), "What is in my space?");
    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, "From what we said.");
    EXPECT_EQ(memoryTexts().mid(memoryTexts().size() - 2),
              (QStringList{"What is in my space?", "From what we said."}));
}

// The picker is replaced by `picked`: left unset it acts as cancelled, and a list acts as the
// user's choice. Turning a mode on turns the earlier one off, but only once the picker has given
// spaces.
TEST_F(AssistantDrawerTest, ModesAreExclusiveAndACancelledPickerLeavesSpaceModeOff) {
    open();
    wait(drawer->_toggleNoteSearchMode());
    EXPECT_EQ(drawer->field()->placeholderText(), "Search through your notes...");
    wait(drawer->_toggleWebSearchMode());
    EXPECT_TRUE(drawer->isWebSearchMode());
    EXPECT_FALSE(drawer->isNoteSearchMode());
    EXPECT_EQ(drawer->field()->placeholderText(), "Search the web for information...");
    wait(drawer->_toggleSpaceSearchMode());
    // After the cancelled picker the web mode chosen before is still on.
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
    // Leaving space mode does not forget which spaces were chosen.
    EXPECT_EQ(drawer->selectedSpaceIds(), QStringList{"space-1"});
}

// The room holds q1 without an answer, the pair q2 and a2, and q3 without an answer. All four are
// shown, but only complete pairs go into the memory, so it holds q2 and a2.
TEST_F(AssistantDrawerTest, AChosenRoomIsShownAndReplayedAndNewChatEmptiesAll) {
    const QString id = addRoom(QStringLiteral("Old talk"));
    int second = 0;
    for (const auto& [role, content] : QList<std::pair<QString, QString>>{
             {"Human", "q1"}, {"Human", "q2"}, {"AI", "a2"}, {"Human", "q3"}}) {
        // Each row is given a time one second after the one before, 10:00:01 to 10:00:04, so their
        // order does not hang on how fast they are inserted.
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
    // The dialog is returned while its rooms are still loading, so a row can be chosen only after
    // this wait.
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == note_chat::ChatRoomListDialog::Shown::Rooms; }));
    bool changed = false;
    // Connected before the row is chosen, so the signal cannot be missed.
    QObject::connect(drawer.get(), &EnhancedChatDrawer::roomChanged, [&] { changed = true; });
    dialog->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return changed; }));
    EXPECT_EQ(drawer->currentChatRoomId(), id);
    EXPECT_EQ(shown(), (QStringList{"Human: q1", "Human: q2", "AI: a2", "Human: q3"}));
    EXPECT_EQ(memoryTexts(), (QStringList{"q2", "a2"}));
    provider.pieces = {QStringLiteral("Answer")};
    ask(QStringLiteral("q4"));
    // An answer in a room that already has a name of its own leaves that name.
    EXPECT_EQ(roomTitle(), "Old talk");

    // A new chat clears the entries, the room and the memory together; anything left in the memory
    // would go out with the first question of the next room.
    drawer->_startNewChat();
    EXPECT_TRUE(drawer->messages().isEmpty());
    EXPECT_FALSE(drawer->hasChatRoom());
    EXPECT_TRUE(memoryTexts().isEmpty());
    EXPECT_TRUE(drawer->welcomePanel()->isVisible());
}

// Opening the room halfway would let the next question be stored in it without its history. The
// drawer therefore drops the room altogether, and the question after that gets a new one.
TEST_F(AssistantDrawerTest, ARoomWhoseMessagesCannotBeReadIsNotLeftOpenAndTheBarSaysSo) {
    const QString id = addRoom(QStringLiteral("Old talk"));
    open();
    // With the table renamed, reading the messages fails while the room's own row stays readable.
    // The name is put back right after, since the last question has to be stored.
    sql(QStringLiteral("ALTER TABLE llm_chat_messages RENAME TO llm_chat_messages_away"));
    wait(drawer->_selectExistingChatRoom(id));
    sql(QStringLiteral("ALTER TABLE llm_chat_messages_away RENAME TO llm_chat_messages"));
    EXPECT_FALSE(drawer->currentChatRoomId());
    EXPECT_TRUE(drawer->messages().isEmpty());
    EXPECT_TRUE(snackText().startsWith("Error: ")) << snackText().toStdString();
    // The next question opens a room of its own.
    provider.pieces = {QStringLiteral("Fresh.")};
    ask(QStringLiteral("again"));
    ASSERT_TRUE(drawer->currentChatRoomId());
    // The id is optional and was checked just above, so it can be dereferenced here.
    EXPECT_NE(*drawer->currentChatRoomId(), id);
}

// Typing goes through real key events, because the difference between sending and breaking the
// line is made in the key handling and not in submitField().
TEST_F(AssistantDrawerTest, EnterSubmitsAndShiftEnterBreaksTheLine) {
    open();
    provider.pieces = {QStringLiteral("ok")};
    drawer->field()->setFocus();
    QTest::keyClicks(drawer->field(), "line one");
    // Shift is pressed and released as a key of its own since the drawer follows its state through
    // those events; the modifier on Return alone would not show that.
    QTest::keyPress(drawer->field(), Qt::Key_Shift);
    EXPECT_TRUE(drawer->isShiftPressed());
    QTest::keyClick(drawer->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyRelease(drawer->field(), Qt::Key_Shift);
    EXPECT_FALSE(drawer->isShiftPressed());
    QTest::keyClicks(drawer->field(), "two");
    EXPECT_EQ(drawer->field()->toPlainText(), "line one\ntwo");
    bool ended = false;
    // Connected before Return is pressed, so that even a quick end of the question is seen.
    QObject::connect(drawer.get(), &EnhancedChatDrawer::questionEnded, [&] { ended = true; });
    QTest::keyClick(drawer->field(), Qt::Key_Return);
    // The field is emptied on sending, before the answer has come.
    EXPECT_TRUE(drawer->field()->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(drawer->messages().first().text, "line one\ntwo");
}

// An index of -1 stands for code run without a cell and gives the "Direct execution" lines; index
// 2 is reported as cell 3. A result that holds an error gives the failed line, which leaves out
// the error's text.
TEST_F(AssistantDrawerTest, CellRunsShowAsSystemLines) {
    open();
    emit editor->executionResultStream()->raised(ExecutionResult{-1, std::nullopt});
    emit editor->executionResultStream()->raised(ExecutionResult{-1, QStringLiteral("boom")});
    emit editor->executionResultStream()->raised(ExecutionResult{2, std::nullopt});
    emit editor->executionResultStream()->raised(ExecutionResult{0, QStringLiteral("boom")});
    EXPECT_EQ(shown(),
              (QStringList{"System: ✅ Direct execution completed", "System: ❌ Direct execution failed",
                           "System: ✅ Cell 3 executed successfully", "System: ❌ Cell 1 execution failed"}));
    // System lines alone are enough to replace the welcome panel with the message list.
    EXPECT_TRUE(drawer->messageList()->isVisible());
}

// The handle lies on the drawer's left edge, so a negative distance widens it. From 300, a drag of
// -100 gives 400, one of -500 stops at the maximum of 450, and one of 1000 stops at the minimum of
// 300.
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
    // The window is a local that deletes its children when it goes, while the editor belongs to
    // the fixture, so it is taken out first.
    editor->setParent(nullptr);
}

// Follows a note answer from the ranking to the dialog behind its pill. The exchange enters the
// memory by way of the note stream, so the whole memory is compared: a second copy would show as
// four entries.
TEST_F(AssistantDrawerTest, ANoteAnswerIsStoredAndRememberedOnceAndOffersItsNotes) {
    const QString note = addNote(QStringLiteral("Qt signals"));
    addNote(QStringLiteral("Cooking"));
    // The ranking reply has one line per relevant note: its id, a score and a reason. The cooking
    // note is left out of it, so the answer may refer to one note only.
    provider.ranking = note + QStringLiteral(",8,clear match\n");
    provider.pieces = {QStringLiteral("Signals "), QStringLiteral("connect objects.")};
    open();
    wait(drawer->_toggleNoteSearchMode());
    ask(QStringLiteral("What about Qt?"));
    EXPECT_EQ(shown(), (QStringList{"Human: What about Qt?", "AI: Signals connect objects."}));
    const ChatEntry answer = drawer->messages().last();
    ASSERT_TRUE(answer.noteData);
    ASSERT_EQ(answer.noteData->notes.size(), 1);
    EXPECT_EQ(answer.noteData->notes[0].id, note);
    EXPECT_EQ(answer.noteData->notes[0].title, "Qt signals");
    EXPECT_FALSE(answer.failed);
    EXPECT_TRUE(drawer->isResponseComplete());
    // The note stream keeps the exchange; the drawer does not keep it again.
    EXPECT_EQ(memoryTexts(), (QStringList{"What about Qt?", "Signals connect objects."}));

    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].content, "What about Qt?");
    EXPECT_EQ(rows[1].content, "Signals connect objects.");
    // The notes are stored with the answer's row, so their ids can still be found when the room is
    // opened later.
    ASSERT_TRUE(rows[1].referencedNotes);
    ASSERT_EQ(rows[1].referencedNotes->size(), 1);
    EXPECT_EQ((*rows[1].referencedNotes)[0][QStringLiteral("id")].toString(), note);
    // With 24 characters the answer is short enough to be the title as it is, without dots.
    EXPECT_EQ(roomTitle(), "Signals connect objects.");

    // The pill under the answer opens the notes it drew on.
    const QList<SourcePill> pills = drawer->sourcePills(answer);
    ASSERT_EQ(pills.size(), 1);
    // The label reads "1 referenced note".
    EXPECT_EQ(pills[0].label, "참조된 노트 1개");
    click(1, ChatHit::Kind::Pill);
    // The dialog is made as a child of the drawer, which is how it can be found here.
    auto* dialog = drawer->findChild<note_chat::SourceDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->cards().size(), 1);
    EXPECT_TRUE(dialog->cards()[0].title.contains("Qt signals"));
    dialog->close();
}

// Two spaces each get a document about apples and only one is chosen. The text of the other would
// match the query as well, so its absence from the prompt shows that the search keeps to the
// chosen space.
TEST_F(AssistantDrawerTest, ASpaceAnswerResearchesTheChosenSpacesAndIsStored) {
    const QString recipes = addSpaceRow(ann, QStringLiteral("recipes"), QStringLiteral("private"));
    const QString other = addSpaceRow(ann, QStringLiteral("other"), QStringLiteral("private"));
    const std::shared_ptr<SpaceVectorStoreService> spaces =
        norv::container().read(spaceVectorStoreServiceProvider);
    for (const auto& [space, file, text] :
         {std::tuple{recipes, QStringLiteral("pie"), QStringLiteral("An apple pie needs six apples.")},
          std::tuple{other, QStringLiteral("far"), QStringLiteral("An apple tree in another space.")}}) {
        // Each document needs its row in space_files as well as its processed text; the space's id
        // ties the two together.
        wait(backend()
                 .from(QStringLiteral("space_files"))
                 .insert(QJsonObject{{"file_id", file}, {"space_id", space}, {"file_name", file}})
                 .execute());
        wait(spaces->processSpaceDocument(text, file, file + QStringLiteral(".txt"), space, {},
                                          [](const VectorProcessingProgress&) {}));
    }
    // In space mode this reply is the search plan and not a ranking. It names the single query
    // "apple", which is why the findings below report one matching query.
    provider.ranking =
        QStringLiteral(R"({"queries": ["apple"], "strategy": "single", "reasoning": "one fruit"})");
    provider.pieces = {QStringLiteral("Use six "), QStringLiteral("apples.")};
    picked = QStringList{recipes};
    open();
    wait(drawer->_toggleSpaceSearchMode());
    ASSERT_TRUE(drawer->isSpaceSearchMode());
    ask(QStringLiteral("How many apple pieces?"));
    EXPECT_EQ(shown(), (QStringList{"Human: How many apple pieces?", "AI: Use six apples."}));
    EXPECT_TRUE(drawer->isResponseComplete());

    // The model read what the chosen space holds, and nothing of the other one.
    ASSERT_EQ(streamed().size(), 1);
    // streamed() leaves out the request for the search plan, so its one entry is the request for
    // the answer itself.
    const QJsonArray sent = FakeProvider::messagesOf(streamed().last());
    ASSERT_EQ(sent.size(), 2);
    const QString research = sent[0][QStringLiteral("content")].toString();
    EXPECT_EQ(sent[0][QStringLiteral("role")].toString(), "system");
    EXPECT_TRUE(
        research.contains("Original Question: How many apple pieces?\nSearch Strategy: single\n"
                          "Search Analysis: one fruit\n"));
    // The Korean labels give the source space, the relevance (best and average), the number of
    // queries that matched and the content. With one query the best and the average are the same.
    EXPECT_TRUE(
        research.contains("출처: recipes\n관련도: 100.0% (최고) / 100.0% (평균)\n매칭 수: 1개 쿼리\n"
                          "내용:\nAn apple pie needs six apples.\n"))
        << research.toStdString();
    EXPECT_FALSE(research.contains("another space"));
    EXPECT_EQ(sent[1][QStringLiteral("content")].toString(), "How many apple pieces?");

    settleBackend();
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, "Use six apples.");
    EXPECT_EQ(memoryTexts(), (QStringList{"How many apple pieces?", "Use six apples."}));
    EXPECT_EQ(roomTitle(), "Use six apples.");
}

// Takes the web answer one event at a time to check each state in between: the waiting text, the
// progress text, the live answer and the finished row. Between the first and the last the answer
// offers no copy button.
TEST_F(AssistantDrawerTest, AWebAnswerShowsTheLoadingIndicatorWithItsProgressUntilItsFirstText) {
    open();
    wait(drawer->_toggleWebSearchMode());
    drawer->field()->setPlainText(QStringLiteral("What is Qt?"));
    drawer->submitField();
    ASSERT_TRUE(chatBackend.waitForChat());
    ChatMessageList* list = drawer->messageList();
    ASSERT_TRUE(waitUntil([&] { return list->loadingButton() && list->loadingButton()->isVisible(); }));
    EXPECT_TRUE(list->loadingButton()->isLoading());
    EXPECT_EQ(list->loadingButton()->shown(), SourceButton::Shown::Progress);
    // The text says that the AI is preparing the answer; it stands until the first progress event
    // arrives.
    EXPECT_EQ(list->loadingButton()->actionText(), "AI가 응답을 준비하고 있습니다");
    EXPECT_FALSE(drawer->isResponseComplete());
    EXPECT_FALSE(find(1, ChatHit::Kind::Copy)) << "no copy while the answer is underway";

    chatBackend.sendEvent(
        {{"type", "progress"}, {"progress", QJsonObject{{"step", 1}, {"action", "web_search"}}}});
    // The button is fetched again on each poll because it may be absent at that moment. The
    // awaited text says that the web is being searched, which is what the web_search action is
    // shown as.
    ASSERT_TRUE(waitUntil([&] {
        return list->loadingButton() &&
               list->loadingButton()->actionText() == "🔍 웹에서 정보를 검색하고 있습니다";
    }));

    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    ASSERT_TRUE(waitUntil([&] { return list->liveView() && list->liveView()->isVisible(); }));
    // The indicator may be removed or just hidden once text has arrived; either is accepted.
    EXPECT_FALSE(list->loadingButton() && list->loadingButton()->isVisible());
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    EXPECT_FALSE(list->loadingButton() && list->loadingButton()->isVisible());
    EXPECT_TRUE(find(1, ChatHit::Kind::Copy));
}

// The code button copies only the code, while the answer button copies the whole Markdown text,
// fences included. Each has its own message in the bar, naming the code or the answer as copied.
TEST_F(AssistantDrawerTest, CopyActionsPutTheCodeAndTheAnswerOnTheClipboard) {
    open();
    const QString answer = QStringLiteral("Print it:\n\n```python\nprint('hi')\n```\n\nDone.");
    // The first 20 characters end right after "```python", so the opening fence and the code come
    // in different pieces.
    provider.pieces = {answer.left(20), answer.mid(20)};
    ask(QStringLiteral("print hi"));
    ASSERT_TRUE(drawer->isResponseComplete());
    // Emptied first, so a text left by an earlier test cannot satisfy the check.
    QApplication::clipboard()->clear();
    click(1, ChatHit::Kind::CodeCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), "print('hi')");
    EXPECT_EQ(snackText(), "코드가 클립보드에 복사되었습니다.");
    click(1, ChatHit::Kind::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), answer);
    EXPECT_EQ(snackText(), "✅ 답변이 클립보드에 복사되었습니다.");
}

// The request is held back so that the busy state can be seen and the button pressed a second
// time. The generation then ends in an error, and the busy state has to end with it, or no further
// mind map could be asked for.
TEST_F(AssistantDrawerTest, TheMindMapActionSendsTheAnswerOnceAtATimeAndShowsItsEnd) {
    const BlockedHome home;
    open();
    provider.pieces = {QStringLiteral("# Plan\n\n- read\n- write")};
    ask(QStringLiteral("plan"));
    // Set only after the plan was answered, since that answer is needed to build the mind map
    // from.
    provider.holdOtherAnswers = true;
    const qsizetype before = provider.server.requests().size();
    click(1, ChatHit::Kind::Mindmap);
    ASSERT_TRUE(waitUntil([&] { return provider.server.requests().size() == before + 1; }));
    EXPECT_TRUE(drawer->isGeneratingMindMap());
    EXPECT_TRUE(drawer->messageList()->isMindmapBusy());
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    EXPECT_TRUE(sent.last()[QStringLiteral("content")].toString().contains("# Plan\n\n- read\n- write"));
    // Pressed again meanwhile, it asks for nothing.
    emit drawer->messageList()->mindmapRequested(1);
    settleBackend();
    // Checked after the backend has settled, which gives a second request the time to turn up.
    EXPECT_EQ(provider.server.requests().size(), before + 1);

    provider.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !drawer->isGeneratingMindMap(); }));
    EXPECT_FALSE(drawer->messageList()->isMindmapBusy());
    // The message begins with "Mind map generation error".
    EXPECT_TRUE(snackText().startsWith("마인드맵 생성 오류: ")) << snackText().toStdString();
}

// The drawer beside an editor that is shown, its python3 session live.
class AssistantDrawerLiveTest : public AssistantDrawerTest {
protected:
    // Prepared once for the suite, as the python environment is shared between its tests.
    static void SetUpTestSuite() { fixture::prepareSharedEnvironment(); }
    // The base SetUp() has to come first because it creates the editor that is then placed in the
    // window. Showing the window brings the session up, and a test starts only when it is active.
    void SetUp() override {
        AssistantDrawerTest::SetUp();
        window.resize(1200, 800);
        editor->setParent(&window);
        editor->resize(800, 800);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return editor->isSessionActive(); }, 120000));
    }
    QWidget window;
};

// The second block prints x + 1, and x exists only in the session that ran the cell. Getting 43
// after the cell's 42 therefore shows that both runs used the same session.
TEST_F(AssistantDrawerLiveTest, AConfirmedRunRunsInTheEditorsSessionAndItsEndsShowAsLines) {
    editor->onUpdateCell(0, QStringLiteral("x = 6 * 7\nprint(x)"));
    // Attached before the question is sent, so that it records both runs.
    fixture::RaisedResults raised(editor.get());
    open();
    provider.pieces = {
        QStringLiteral("Running it.\n```json\n{\"action\": \"execute_cell\", \"cell_index\": 0}\n```\n"
                       "```json\n{\"action\": \"execute_code\", \"code\": \"print(x + 1)\"}\n```")};
    drawer->field()->setPlainText(QStringLiteral("run it"));
    drawer->submitField();
    script_assistant::RunConfirmation* confirmation = drawer->runConfirmation();
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(confirmation->titleLabel()->text(), "⚠️ Run cell 1?");
    EXPECT_EQ(confirmation->codeView()->toPlainText(), "x = 6 * 7\nprint(x)");
    EXPECT_FALSE(drawer->field()->isEnabled());
    QTest::mouseClick(confirmation->runButton(), Qt::LeftButton);
    // The same panel serves both questions, so its title and code are read again to see that it
    // now asks about the second run.
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }, 120000));
    EXPECT_EQ(confirmation->titleLabel()->text(), "⚠️ Run this code?");
    EXPECT_EQ(confirmation->codeView()->toPlainText(), "print(x + 1)");
    QTest::mouseClick(confirmation->runButton(), Qt::LeftButton);
    // The end of the answer and the arrival of both results are separate events, so both are
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering() && raised.results.size() == 2; }, 120000));

    EXPECT_EQ(editor->cells()[0]->output, "42\n");
    EXPECT_EQ(raised.results[0].cellIndex, 0);
    EXPECT_EQ(raised.results[1].cellIndex, -1);
    // The lines of the runs come in the order things happened.
    const QStringList lines = shown();
    // indexOf gives -1 for a missing line. The first check below rules that out for the executing
    // line, and as each later line must come after one already found, none of them can be missing
    // either.
    const auto at = [&](const QString& line) { return lines.indexOf("System: " + line); };
    EXPECT_GE(at("▶️ Executing cell 1..."), 0);
    EXPECT_GT(at("✅ Cell 1 executed successfully"), at("▶️ Executing cell 1..."));
    EXPECT_GT(at("⚡ Executing code..."), at("▶️ Executing cell 1..."));
    EXPECT_GT(at("✅ Direct execution completed"), at("⚡ Executing code..."));
    EXPECT_GT(at("📤 Execution result: 43\n"), at("✅ Direct execution completed"));
    EXPECT_TRUE(drawer->field()->isEnabled());
}

}  // namespace
}  // namespace app::test
