/*
 * Drives a whole command screen with clicks, key presses and typed questions, then checks what it
 * shows against the rows and room titles in the backend. In web mode chatBackend plays the
 * answering service and a test feeds it event by event; otherwise provider answers with pieces and
 * a ranking set beforehand. The usual order is open(), a choice of mode, ask(), then answered().
 * Stored rows and the room title may come after the answer, so they are polled with waitUntil.
 * Where a test expects something not to happen, it mostly calls settleBackend() before looking.
 */
#include "app/features/command/views/command_screen/command_screen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/chat_notes_bridge.h"
#include "app/common/services/markmap_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/widgets/snack_bar.h"
#include "app/common/widgets/source_button.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/command/command_screen_fixture.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_chat_backend.h"
#include "tests/support/fake_http_server.h"

namespace app::test {
namespace {

TEST_F(CommandScreenTest, OpeningSignedOutLeavesTheLoadingStateWithTheError) {
    wait(auth().signOut());
    // The capture has to exist before open(): the message is printed while the screen initialises,
    // and no wait follows, so it must be out by the time open() returns.
    norv::test::ConsoleCapture console;
    open();
    EXPECT_TRUE(console.contains(QStringLiteral("Initialization error: User is not logged in")));
}

TEST_F(CommandScreenTest, WebModeStreamsReasoningAndSourcesStoresNothingAndNamesTheRoom) {
    open();
    EXPECT_TRUE(screen->welcomeView()->isVisible());
    EXPECT_TRUE(screen->isWebSearchMode());
    ask(QStringLiteral("What is Qt?"));
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "progress"}, {"progress", QJsonObject{{"action", "web_search"}}}});
    // The think part is split from the answer: "look it up" goes to the entry's thinking, and the
    // text loses the tags and the blank line after them, leaving "Qt is a toolkit".
    chatBackend.sendEvent({{"type", "delta"}, {"data", "<think>look it up</think>\n\nQt is a toolkit"}});
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data",
          QJsonObject{{"referenced_urls", QJsonArray{QJsonObject{{"title", "Qt"}, {"url", "https://qt.io"}}}},
                      {"search_result_urls", QJsonArray{}}}}});
    // The end mark is not a JSON object, so it is written raw instead of through sendEvent.
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(answered());

    // One question makes two entries, the question at index 0 and the answer at index 1, however
    // many events the answer came in.
    const QList<ChatEntry>& history = screen->chatHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].text, QStringLiteral("What is Qt?"));
    EXPECT_EQ(history[1].text, QStringLiteral("Qt is a toolkit"));
    EXPECT_EQ(history[1].thinking, QStringLiteral("look it up"));
    ASSERT_TRUE(history[1].urlData);
    EXPECT_EQ(history[1].urlData->referencedUrls.size(), 1);
    EXPECT_TRUE(screen->messageList()->isVisible());

    // The request already carries the room's id, so the room has to be created before the question
    // is sent.
    const QJsonObject request = QJsonDocument::fromJson(chatBackend.requests().last().body).object();
    EXPECT_EQ(request.value(QStringLiteral("chat_id")).toString(), *screen->currentChatId());
    // Waiting for the title first gives the work that follows an answer time to run. Without it
    // the two checks for emptiness below could pass just because they looked too early.
    ASSERT_TRUE(waitUntil([&] { return roomTitle() == QStringLiteral("Qt is a toolkit"); }));
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_TRUE(screen->memory()->messages().isEmpty());
}

TEST_F(CommandScreenTest, AnErrorItemIsShownNeverStoredNorATitle) {
    open();
    ask(QStringLiteral("q"));
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "error"}, {"data", "backend says no"}});
    chatBackend.finish();
    ASSERT_TRUE(answered());
    // The service's own words get the prefix "Error: " once, and the entry and the snack bar carry
    // the same string.
    EXPECT_EQ(screen->chatHistory().last().text, QStringLiteral("Error: backend says no"));
    EXPECT_TRUE(screen->chatHistory().last().failed);
    EXPECT_EQ(snackText(), QStringLiteral("Error: backend says no"));
    // A rename still under way would be missed if the title were read at once, so pending backend
    // work is let through first.
    settleBackend();
    EXPECT_EQ(roomTitle(), QStringLiteral("New Chat"));
}

TEST_F(CommandScreenTest, GeneralModeStoresTheTwoRowsRemembersAndNamesTheRoomOnce) {
    open();
    // The screen opens in web mode. Clicking the lit web icon turns that off without choosing note
    // search, which leaves the plain model to answer.
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    ask(QStringLiteral("Hi"));
    ASSERT_TRUE(answered());
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 2; }));
    const QList<LlmChatMessageModel> rows = storedMessages();
    EXPECT_EQ(rows[0].role, QStringLiteral("Human"));
    EXPECT_EQ(rows[0].content, QStringLiteral("Hi"));
    EXPECT_EQ(rows[1].role, QStringLiteral("AI"));
    // The row keeps the answer's line break, while the title made from the same answer turns it
    // into a space: "Hello\nworld" is stored and "Hello world" names the room.
    EXPECT_EQ(rows[1].content, QStringLiteral("Hello\nworld"));
    EXPECT_FALSE(rows[1].referencedNotes);
    ASSERT_TRUE(waitUntil([&] { return roomTitle() == QStringLiteral("Hello world"); }));
    EXPECT_EQ(screen->memory()->messages().size(), 2);

    // A second exchange keeps the title.
    provider.pieces = {QStringLiteral("Second")};
    ask(QStringLiteral("Again"));
    // Two rows are stored per exchange, so four means the second one is complete and a second
    // renaming would have had its cause.
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 4; }));
    EXPECT_EQ(roomTitle(), QStringLiteral("Hello world"));
    EXPECT_EQ(screen->memory()->messages().size(), 4);
    // The earlier exchange went to the model with the question.
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    // Three messages are the first question, its answer and the new question. Nothing precedes
    // them, which is why "Hi" is at index 0.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0][QStringLiteral("content")].toString(), QStringLiteral("Hi"));
}

TEST_F(CommandScreenTest, NoteModeStoresTheNotesItDrewOn) {
    const QString first = addNote(QStringLiteral("Qt signals"));
    // The scripted ranking refers to the note by id, so the note has to be added before the
    // ranking can be written.
    provider.ranking = first + QStringLiteral(",9,match\n");
    open();
    QTest::mouseClick(screen->noteIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isNoteSearchMode(); }));
    // The two search modes exclude each other: choosing notes switches web search off without a
    // click on its icon.
    EXPECT_FALSE(screen->isWebSearchMode());
    EXPECT_TRUE(screen->scopeSwitch()->isVisible());
    ask(QStringLiteral("What about Qt?"));
    ASSERT_TRUE(answered());
    // The assertion stops the test here if there are no notes, because the next line dereferences
    // the optional value.
    ASSERT_TRUE(screen->chatHistory().last().noteData);
    EXPECT_EQ(screen->chatHistory().last().noteData->notes.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 2; }));
    const LlmChatMessageModel answer = storedMessages()[1];
    ASSERT_TRUE(answer.referencedNotes);
    // The row keeps the id and title of the notes shown with the answer, so both can be read back
    // from storage alone.
    EXPECT_EQ(answer.referencedNotes->at(0)[QStringLiteral("id")].toString(), first);
    EXPECT_EQ(answer.referencedNotes->at(0)[QStringLiteral("title")].toString(),
              QStringLiteral("Qt signals"));
}

TEST_F(CommandScreenTest, ANoteStreamFailureIsShownNeverStoredNorATitle) {
    open();
    QTest::mouseClick(screen->noteIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isNoteSearchMode(); }));
    // The keys are emptied only after the screen has opened and the mode is set, so it is the
    // answer that fails and not the opening.
    writeKeys({});
    ask(QStringLiteral("q"));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(screen->chatHistory().last().failed);
    // Only the fixed beginning is compared, since the cause that follows the colon depends on
    // where the stream broke.
    EXPECT_TRUE(
        screen->chatHistory().last().text.startsWith(QStringLiteral("응답 생성 중 오류가 발생했습니다: ")));
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_EQ(roomTitle(), QStringLiteral("New Chat"));
}

TEST_F(CommandScreenTest, AFailedModelChangeKeepsTheModelThatAnswersAndSaysSo) {
    open();
    // The test means something only if the starting model differs from the one picked below, hence
    // an assertion and not an expectation.
    ASSERT_EQ(screen->selectedModel(), QStringLiteral("Qwen3"));
    const int index = screen->modelSelector()->findText(QStringLiteral("Claude-4-sonnet"));
    // findText gives -1 for an absent entry, and setCurrentIndex(-1) would clear the selector, so
    // the test stops before that.
    ASSERT_GE(index, 0);
    screen->modelSelector()->setCurrentIndex(index);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // sent by hand.
    emit screen->modelSelector()->activated(index);
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(screen->selectedModel(), QStringLiteral("Qwen3"));
    // The selector was moved to the other model above, so it must be set back. Checking
    // selectedModel() alone would not notice a selector that names a model which is not answering.
    EXPECT_EQ(screen->modelSelector()->currentText(), QStringLiteral("Qwen3"));
    EXPECT_TRUE(snackText().contains(QStringLiteral("Qwen3 모델이 계속 답합니다")));

    // A later choice that works is taken.
    const int working = screen->modelSelector()->findText(QStringLiteral("OpenAI-4.1-mini"));
    screen->modelSelector()->setCurrentIndex(working);
    emit screen->modelSelector()->activated(working);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedModel() == QStringLiteral("OpenAI-4.1-mini"); }));
}

TEST_F(CommandScreenTest, ShiftEnterAddsALineAtTheEndAndEnterSends) {
    open();
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    QPlainTextEdit* field = screen->messageField();
    field->setPlainText(QStringLiteral("ab"));
    // The caret is put between "a" and "b". A break inserted at the caret would give "a\nb", so
    // the expected "ab\n" shows that the line is added at the end wherever the caret stands.
    QTextCursor caret = field->textCursor();
    caret.setPosition(1);
    field->setTextCursor(caret);
    // Shift is sent as a key event of its own and also as a modifier of Return, the way a real
    // keyboard reports it.
    QTest::keyPress(field, Qt::Key_Shift);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyRelease(field, Qt::Key_Shift);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("ab\n"));
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    // The keypad's Enter is no Enter for Shift: with Shift held it neither adds a line nor sends.
    QTest::keyPress(field, Qt::Key_Shift);
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    QTest::keyRelease(field, Qt::Key_Shift);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("ab\n"));
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(answered());
    // The question goes out untrimmed, with the line break typed before it was sent.
    EXPECT_EQ(screen->chatHistory().first().text, QStringLiteral("ab\n"));
    // The exchange is stored and the room named before the test ends: no write outlives the backend.
    EXPECT_TRUE(
        waitUntil([&] { return storedMessages().size() == 2 && roomTitle() != QStringLiteral("New Chat"); }));
    settleBackend();
}

TEST_F(CommandScreenTest, AQuestionWhileTheRoomIsCreatedStaysInTheFieldAndMakesNoSecondRoom) {
    open();
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    // No wait may come between the two questions. The event loop could finish creating the room in
    // the meantime, and the second question would then be an ordinary one.
    ask(QStringLiteral("First"));
    // The room of the first is still being created.
    ask(QStringLiteral("Second"));
    EXPECT_EQ(screen->messageField()->toPlainText(), QStringLiteral("Second"));
    ASSERT_TRUE(answered());
    ASSERT_TRUE(waitUntil(
        [&] { return storedMessages().size() == 2 && roomTitle() == QStringLiteral("Hello world"); }));
    const QList<ChatEntry>& history = screen->chatHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].text, QStringLiteral("First"));
    EXPECT_EQ(history[1].text, QStringLiteral("Hello\nworld"));
    // The table is counted directly because the history would not reveal a second, empty room.
    EXPECT_EQ(wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray().size(), 1);
    // The refused question is not sent by itself once the room is ready; it waits in the field for
    // the user.
    EXPECT_EQ(screen->messageField()->toPlainText(), QStringLiteral("Second"));
}

TEST_F(CommandScreenTest, AfterAWebAnswerTheNextAnswersPillHasNeitherTheWebLookNorItsProgress) {
    open();
    ask(QStringLiteral("On the web?"));
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "progress"}, {"progress", QJsonObject{{"action", "web_search"}}}});
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Found it"}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(answered());
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    ask(QStringLiteral("From the model?"));
    // The pill is read straight after the question, while the answer is still loading. State left
    // over from the web answer would show here as a look other than circles or as details text.
    SourceButton* pill = screen->messageList()->loadingButton();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->shown(), SourceButton::Shown::Circles);
    EXPECT_TRUE(pill->detailsText().isEmpty());
    // Two questions were asked but two rows are enough: the web exchange stores none, so both
    // belong to the second question.
    ASSERT_TRUE(waitUntil([&] { return screen->isResponseComplete() && storedMessages().size() == 2; }));
    settleBackend();
}

TEST_F(CommandScreenTest, WebModeWithoutAReachableChatBackendSaysOnceWhatIsMissing) {
    struct Case {
        const char* name;
        QByteArray backend;
        QString said;
    };
    const Case cases[] = {
        {"no address", "",
         QStringLiteral("Error: The chat backend's address is not set: web search answers through the chat "
                        "backend that CHAT_BACKEND_URL names in the .env file")},
        {"nothing listens there", "CHAT_BACKEND_URL=http://127.0.0.1:1\n",
         QStringLiteral("Error: the chat backend at 127.0.0.1 (CHAT_BACKEND_URL) cannot be reached: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's line is appended to the provider's settings and must be in force before
        // open() and until the screen is gone.
        ScopedEnv backendEnv{provider.envText() + c.backend};
        open();
        ask(QStringLiteral("q"));
        ASSERT_TRUE(answered());
        const ChatEntry& answer = screen->chatHistory().last();
        EXPECT_TRUE(answer.failed);
        // The second case compares up to the colon only, because the cause given by the network
        // layer follows it.
        EXPECT_TRUE(answer.text.startsWith(c.said)) << answer.text.toStdString();
        // Exactly one "Error" in the whole text shows that the prefix is not added again as the
        // message passes from layer to layer.
        EXPECT_EQ(answer.text.count(QStringLiteral("Error")), 1) << answer.text.toStdString();
        EXPECT_EQ(snackText(), answer.text);
        // The screen goes before the environment of this pass is restored at the end of the loop
        // body, and pending events are run so that nothing of it reaches the next pass.
        screen.reset();
        flushEvents();
    }
}

TEST_F(CommandScreenTest, ARoomTitleAndABarHoldingMarkupShowItAsWritten) {
    const QString title = QStringLiteral("<b>Bold</b> <img src=\"https://evil.example/x.png\">");
    const QString room = addRoom(title);
    open();
    screen->_onChatRoomSelected(room);
    ASSERT_TRUE(waitUntil([&] { return screen->titleLabel()->text() == title; }));
    // text() returns the string as it was set, whatever the format, so comparing it proves nothing
    // about display. With QLabel's default Qt::AutoText this title would be taken for rich text;
    // only the format check tells the two apart.
    EXPECT_EQ(screen->titleLabel()->textFormat(), Qt::PlainText);
    showSnackBar(screen.get(), title);
    SnackBar* bar = SnackBar::current(screen->window());
    ASSERT_TRUE(bar);
    const QLabel* text = bar->findChild<QLabel*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), title);
}

TEST_F(CommandScreenTest, LeavingTheScreenDeletesTheMindMapPagesWrittenMeanwhile) {
    open();
    // The page is made through the shared service and not by the screen, so its removal has to
    // come from the screen's going away.
    const QString page = wait(MarkmapService::instance().createTempHTMLFile(QStringLiteral("<p>answer</p>")));
    ASSERT_TRUE(QFile::exists(page));
    // Deletion need not be complete when reset() returns. The wait below therefore polls both the
    // file itself and the service's list of files.
    screen.reset();
    EXPECT_TRUE(waitUntil(
        [&] { return !QFile::exists(page) && !MarkmapService::instance().tempFiles().contains(page); }));
}

TEST_F(CommandScreenTest, AWebAnswerThatOutlivesWebModeIsStoredAsReceivedAndNamesTheRoomAsShown) {
    open();
    ask(QStringLiteral("What is Qt?"));
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "delta"}, {"data", "<think>look it up</think>\n\nQt is a toolkit"}});
    // Web mode ends between the delta and the end of the stream. The mode in force when the answer
    // completes decides about storing: left in web mode, a finished answer leaves no rows.
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(answered());
    EXPECT_EQ(screen->chatHistory().last().text, QStringLiteral("Qt is a toolkit"));
    ASSERT_TRUE(waitUntil([&] { return storedMessages().size() == 2; }));
    // The row keeps the think tags that the screen and the title leave out, so the reasoning
    // survives in storage.
    EXPECT_EQ(storedMessages()[1].content, QStringLiteral("<think>look it up</think>\n\nQt is a toolkit"));
    EXPECT_TRUE(waitUntil([&] { return roomTitle() == QStringLiteral("Qt is a toolkit"); }));
}

TEST_F(CommandScreenTest, AnErrorItemAfterReasoningAndSourcesStandsAlone) {
    open();
    ask(QStringLiteral("q"));
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "delta"}, {"data", "<think>plan</think>\n\nPart"}});
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data",
          QJsonObject{{"referenced_urls", QJsonArray{QJsonObject{{"title", "Qt"}, {"url", "https://qt.io"}}}},
                      {"search_result_urls", QJsonArray{}}}}});
    // The error comes after reasoning, part of the text and sources have arrived. It replaces all
    // of them: "Part" vanishes from the entry, and neither thinking nor links stay attached to the
    // message.
    chatBackend.sendEvent({{"type", "error"}, {"data", "backend says no"}});
    chatBackend.finish();
    ASSERT_TRUE(answered());
    const ChatEntry& answer = screen->chatHistory().last();
    EXPECT_EQ(answer.text, QStringLiteral("Error: backend says no"));
    EXPECT_TRUE(answer.thinking.isEmpty());
    EXPECT_FALSE(answer.urlData);
    settleBackend();
}

TEST_F(CommandScreenTest, TheWelcomeFadesInAndRisesIntoPlaceOnce) {
    open();
    ASSERT_TRUE(screen->welcomeView()->isVisible());
    // This is read right after open(), while the animation is still running.
    const double early = screen->welcomeProgress();
    EXPECT_LT(early, 1.0);
    // A value strictly between the first reading and 1.0 has to be seen, so a jump straight to the
    // end would fail here.
    EXPECT_TRUE(waitUntil([&] {
        const double now = screen->welcomeProgress();
        return now > early && now < 1.0;
    }));
    ASSERT_TRUE(waitUntil([&] { return screen->welcomeProgress() == 1.0; }));
    // Shown again, it stays in place.
    screen->welcomeView()->hide();
    screen->welcomeView()->show();
    // No wait comes before this check: an animation started again by show() would read below 1.0
    // at this moment.
    EXPECT_EQ(screen->welcomeProgress(), 1.0);
}

TEST_F(CommandScreenTest, AFailedRoomCreationPutsTheQuestionBackAndTakesTheNextOne) {
    open();
    QTest::mouseClick(screen->webIcon(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isWebSearchMode(); }));
    // Inserts are made to fail by a trigger, which is dropped further down by the name
    // fail_llm_chats. The two names have to stay in step.
    failInserts(QStringLiteral("llm_chats"));
    ask(QStringLiteral("Kept?"));
    ASSERT_TRUE(waitUntil([&] { return snackText().startsWith(QStringLiteral("Error: ")); }));
    // A failed creation undoes the sending completely: the text is back in the field, no entry is
    // left in the history and no room is current.
    EXPECT_EQ(screen->messageField()->toPlainText(), QStringLiteral("Kept?"));
    EXPECT_TRUE(screen->chatHistory().isEmpty());
    EXPECT_FALSE(screen->currentChatId());
    // The question is not held any longer: once rooms can be made, it goes.
    sql(QStringLiteral("DROP TRIGGER fail_llm_chats"));
    // Nothing is typed again, so what is sent is the text that was put back.
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(answered());
    EXPECT_EQ(screen->chatHistory().first().text, QStringLiteral("Kept?"));
    ASSERT_TRUE(waitUntil(
        [&] { return storedMessages().size() == 2 && roomTitle() == QStringLiteral("Hello world"); }));
}

}  // namespace
}  // namespace app::test
