/*
 * Checks the note chat panel from end to end: loading a context, answering, storing, remembering,
 * reopening rooms and showing sources. Most tests add rows, open the panel, act through the input
 * bar or a panel method, and then compare the chat history, the stored rows, the memory and the
 * snack bar, because a given outcome may touch some of these and not others. In web mode the
 * answer comes from the fake chat backend, and with it off from the fake model provider. The two
 * tests at the end need no panel.
 */
#include "app/features/notes/views/note_chat/note_chat_panel.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>

#include "app/common/services/model_dropdown.h"
#include "app/common/theme.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_chat/note_chat_context.h"
#include "app/features/notes/views/note_chat/note_chat_dialogs.h"
#include "app/features/notes/views/note_chat/note_chat_room_dialog.h"
#include "tests/app/notes/note_chat_panel_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/held_pool.h"
#include "tests/support/shown_tool_tip.h"

namespace app::test {
namespace {

using norv::llm::ChatMessage;

// A rectangle and a text tied to it by containerId. The summary counts one text and one rectangle
// and quotes "A" as the sample.
QJsonObject twoBoxes() {
    return QJsonObject{
        {"elements",
         QJsonArray{
             QJsonObject{
                 {"type", "rectangle"}, {"id", "r1"}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}},
             QJsonObject{{"type", "text"}, {"text", "A"}, {"containerId", "r1"}}}}};
}

// The body has eight parts: one text, two links to First, one each to Gone, Flow and Second, a
// link holding a bare title, and a drawing id that no row has. Two notes and one drawing must
// remain, so repeated, deleted, old-style and unknown links all drop out without stopping the
// rest.
TEST_F(NoteChatPanelTest, ANoteContextReadsItsLinksInLinkOrderLeavingOutWhatCannotBeRead) {
    // Second is created before First, so the order expected below can come from the links and not
    // from the order of creation.
    const QString second = addNote(QStringLiteral("Second"));
    const QString first = addNote(QStringLiteral("First"));
    const QString canvas = addCanvas(QStringLiteral("Flow"), twoBoxes());
    const QString gone = addNote(QStringLiteral("Gone"));
    const QString note =
        addNote(QStringLiteral("Plan"),
                QJsonArray{QJsonObject{{"insert", "Body\n\nline\n"}}, noteLink(first), noteLink(gone),
                           canvasLink(canvas), noteLink(second), noteLink(first),
                           QJsonObject{{"insert", QJsonObject{{"noteLink", "Legacy title"}}}},
                           canvasLink(QStringLiteral("00000000-0000-0000-0000-000000000000"))});
    // Removed only after the link to it was written, so the link points at a note that once
    // existed.
    wait(backend().from(QStringLiteral("notes")).remove().eq(QStringLiteral("id"), gone).execute());

    open(note);
    ASSERT_TRUE(panel->currentNote());
    QStringList titles;
    for (const NoteModel& linked : panel->linkedNotes()) titles.append(linked.title);
    EXPECT_EQ(titles, (QStringList{"First", "Second"}));
    ASSERT_EQ(panel->linkedCanvases().size(), 1);
    EXPECT_EQ(panel->_getContextDisplayName(), QStringLiteral("Plan"));

    const QStringList memory = memoryTexts();
    // One pair in all: the linked notes and drawings are part of the note's context text and do
    // not get pairs of their own.
    ASSERT_EQ(memory.size(), 2);
    EXPECT_EQ(memory[0], note_chat::kContextPairInput);
    // The body "Body\n\nline\n" has become "Body line", so its line breaks are folded into single
    // spaces.
    EXPECT_TRUE(memory[1].contains(QStringLiteral(
        "---\nBody line\n---\n\n**Linked Notes:**\n---\n- First: First text\n- Second: Second text\n---\n\n\n"
        "**Linked Diagrams:**\n---\n- Flow: 텍스트:1, 사각형:1\n\n예시 텍스트: \"A\"\n---\n")));
}

TEST_F(NoteChatPanelTest, MemoryFollowsContextChangesAndAModelChange) {
    const QString note = addNote(QStringLiteral("Plan"));
    const QString pdf = addPdf(QStringLiteral("fruit.pdf"), QStringLiteral("apple pie"));
    open();
    EXPECT_EQ(panel->_getContextDisplayName(), QStringLiteral("No Context"));
    EXPECT_EQ(memoryTexts(), (QStringList{note_chat::kContextPairInput, note_chat::generalContextText()}));
    // Puts in an exchange that must survive the changes of context below.
    panel->memory()->saveContext(QStringLiteral("q"), QStringLiteral("a"));

    // none -> note: the note pair first, then the general pair and the conversation.
    switchTo(note, std::nullopt);
    QStringList memory = memoryTexts();
    // Three pairs: the note at 0 and 1, the general one at 2 and 3, the conversation at 4 and 5.
    ASSERT_EQ(memory.size(), 6);
    EXPECT_TRUE(memory[1].contains(QStringLiteral("helping with a note titled \"Plan\"")));
    EXPECT_EQ(memory[3], note_chat::generalContextText());
    EXPECT_EQ(memory.mid(4), (QStringList{"q", "a"}));

    // note -> PDF: the note pair gives way to the PDF pair.
    switchTo(std::nullopt, pdf);
    memory = memoryTexts();
    // Still six. Had the PDF pair been put in front without removing the note's, there would be
    // eight.
    ASSERT_EQ(memory.size(), 6);
    EXPECT_EQ(memory[1], note_chat::pdfContextText(QStringLiteral("fruit.pdf")));
    EXPECT_EQ(memory[3], note_chat::generalContextText());
    EXPECT_FALSE(panel->currentNote());
    EXPECT_TRUE(panel->_isPdfContext());

    // PDF -> none: nothing changes but the name.
    switchTo(std::nullopt, std::nullopt);
    // `memory` still holds the reading taken with the PDF, so the PDF pair stays in the memory
    // although the panel now names no context.
    EXPECT_EQ(memoryTexts(), memory);
    EXPECT_EQ(panel->_getContextDisplayName(), QStringLiteral("No Context"));

    // The same context handed again starts nothing.
    norv::test::ConsoleCapture console;
    panel->setContext(std::nullopt, std::nullopt);
    // The log line stands for a change having begun; the capture was started after the last real
    // change.
    EXPECT_FALSE(console.contains(QStringLiteral("Context changed from")));

    // Another model: the memory holds the context pair alone.
    wait(panel->_changeModel(QStringLiteral("OpenAI-4.1-mini")));
    EXPECT_EQ(panel->selectedModel(), QStringLiteral("OpenAI-4.1-mini"));
    // Both the exchange and the PDF pair left over from before are gone.
    EXPECT_EQ(memoryTexts(), (QStringList{note_chat::kContextPairInput, note_chat::generalContextText()}));
}

// The titles are labels only: nothing here makes one note load later than the other. What counts
// is that the calls follow each other without the event loop running in between, so several loads
// are out at once.
TEST_F(NoteChatPanelTest, ANewerContextChangeSupersedesAnOlderLoad) {
    const QString slow = addNote(QStringLiteral("Slow"));
    const QString fast = addNote(QStringLiteral("Fast"));
    open(slow);
    // Both changes start before either load has answered; the later one decides.
    panel->setContext(std::nullopt, std::nullopt);
    panel->setContext(fast, std::nullopt);
    panel->setContext(slow, std::nullopt);
    panel->setContext(fast, std::nullopt);
    // The note is tested for presence before its title is read, since it can be empty while a load
    // is under way.
    ASSERT_TRUE(waitUntil(
        [&] { return panel->currentNote() && panel->currentNote()->title == QStringLiteral("Fast"); }));
    // Gives the superseded loads time to arrive; a late one that still took effect would replace
    // the title checked next.
    settleBackend();
    EXPECT_EQ(panel->currentNote()->title, QStringLiteral("Fast"));
    const QStringList memory = memoryTexts();
    // A single pair: neither the note opened first nor the changes passed over have left one
    // behind.
    ASSERT_EQ(memory.size(), 2);
    EXPECT_TRUE(memory[1].contains(QStringLiteral("titled \"Fast\"")));
}

TEST_F(NoteChatPanelTest, TheGeneralPathStoresBothRowsTenMillisecondsApartRemembersAndNamesTheRoom) {
    open();
    webOff();
    ask(QStringLiteral("Hi"));
    const QList<ChatEntry>& history = panel->chatHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].text, QStringLiteral("Hello\nworld"));
    const QList<LlmChatMessageModel> rows = storedMessages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, QStringLiteral("Human"));
    EXPECT_EQ(rows[1].content, QStringLiteral("Hello\nworld"));
    // The gap gives question and answer distinct times, so sorting by creation time can keep them
    // in order.
    EXPECT_GE(rows[0].createdAt.msecsTo(rows[1].createdAt), 10);
    // The title is taken from the answer and not from the question, with the line break of
    // "Hello\nworld" turned into a space.
    EXPECT_EQ(roomTitle(), QStringLiteral("Hello world"));
    EXPECT_EQ(memoryTexts().mid(2), (QStringList{"Hi", "Hello\nworld"}));
    // The model got the general context pair first, then the question.
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    // Two messages of the context pair plus the question. A fourth would mean that the question
    // had been put into the memory before it was sent.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2][QStringLiteral("content")].toString(), QStringLiteral("Hi"));

    // A different second answer, so that a room named anew after each exchange would show "Second"
    // as its title.
    provider.pieces = {QStringLiteral("Second")};
    ask(QStringLiteral("Again"));
    EXPECT_EQ(storedMessages().size(), 4);
    EXPECT_EQ(roomTitle(), QStringLiteral("Hello world"));
}

TEST_F(NoteChatPanelTest, ThePdfPathAnswersFromTheChunksAndOffersThem) {
    // 120 characters, short enough to be stored as the one chunk expected below.
    const QString pdf = addPdf(QStringLiteral("fruit.pdf"), QStringLiteral("apple ").repeated(20));
    open(std::nullopt, pdf);
    webOff();
    ask(QStringLiteral("an apple?"));
    const ChatEntry& answer = panel->chatHistory().last();
    EXPECT_EQ(answer.text, QStringLiteral("Hello\nworld"));
    ASSERT_EQ(answer.pdfData.size(), 1);
    const QJsonArray sent = FakeProvider::messagesOf(provider.server.requests().last());
    ASSERT_GE(sent.size(), 2);
    // The chunk travels in the first message, under its file name and a number that starts at 1.
    EXPECT_TRUE(sent[0][QStringLiteral("content")].toString().contains(
        QStringLiteral("📄 PDF: fruit.pdf\n📖 청크 1:\n")));
    EXPECT_EQ(storedMessages().size(), 2);
    // The memory keeps the question as it was typed, without the chunk text that went to the
    // model.
    EXPECT_EQ(memoryTexts().mid(2), (QStringList{"an apple?", "Hello\nworld"}));
    const QList<SourcePill> pills = panel->sourcePills(answer);
    // The chunks are this answer's only source, so one button is offered.
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills[0].label, QStringLiteral("청크 확인하기"));
}

TEST_F(NoteChatPanelTest, AChunksFileNameShowsInItsToolTipAsWrittenNeverAsMarkup) {
    // A file name is the uploader's text: one that reads as markup is shown as its characters.
    const QString name = QStringLiteral("<b>fruit</b> & <img src=x>.pdf");
    const QString pdf = addPdf(name, QStringLiteral("apple pie"));
    open(std::nullopt, pdf);
    // The chunk handed to the dialog carries no file name, so the name has to come from the loaded
    // PDF and the dialog must not be opened earlier.
    ASSERT_TRUE(waitUntil([&] { return panel->currentPdf().has_value(); }));
    auto* chunks =
        qobject_cast<note_chat::SourceDialog*>(panel->_showPdfChunksDialog({QJsonObject{{"content", "c"}}}));
    ASSERT_TRUE(chunks);
    const QList<QLabel*> files = chunks->findChildren<QLabel*>(QStringLiteral("noteChatChunkFile"));
    ASSERT_EQ(files.size(), 1);
    // Compares the text as a reader sees it and not the raw tool tip string, which may hold
    // escapes such as &lt; for the characters of the name.
    EXPECT_EQ(norv::test::shownToolTip(files[0]->toolTip()), name);
    chunks->close();
}

// Does not use ask(), which would block until the question ends, while here the reply has to be
// sent piece by piece in between.
TEST_F(NoteChatPanelTest, AWebAnswerIsNamedButNeitherStoredNorRemembered) {
    open();
    ASSERT_TRUE(panel->isWebSearchMode());
    bool ended = false;
    QObject::connect(panel.get(), &NoteChatPanel::questionEnded, [&] { ended = true; });
    panel->inputBar()->field()->setPlainText(QStringLiteral("What is Qt?"));
    panel->inputBar()->submitMessage();
    // The events below need an open request to be written to, so the test waits for the panel's
    // request first.
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data", QJsonObject{{"referenced_urls", QJsonArray{}},
                              {"search_result_urls",
                               QJsonArray{QJsonObject{{"title", "Qt"}, {"url", "https://qt.io"}}}}}}});
    // Written raw because the end marker is not JSON, unlike the events before it.
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    const ChatEntry& answer = panel->chatHistory().last();
    EXPECT_EQ(answer.text, QStringLiteral("Qt is a toolkit"));
    ASSERT_TRUE(answer.urlData);
    EXPECT_EQ(roomTitle(), QStringLiteral("Qt is a toolkit"));
    // The room itself exists and has been named, so reading its rows is possible and finds none.
    EXPECT_TRUE(storedMessages().isEmpty());
    // Only the general context pair is left, so a later question does not carry this answer with
    // it.
    EXPECT_EQ(memoryTexts().size(), 2);
}

TEST_F(NoteChatPanelTest, ANoteStreamFailureIsShownNeverStoredNeverATitleNeverRemembered) {
    open();
    wait(panel->_toggleNoteSearchMode());
    ASSERT_TRUE(panel->isNoteSearchMode());
    // The keys are taken away after the panel has started, so it is the question that fails and
    // not the opening.
    writeKeys({});
    ask(QStringLiteral("q"));
    EXPECT_TRUE(panel->chatHistory().last().failed);
    EXPECT_TRUE(
        panel->chatHistory().last().text.startsWith(QStringLiteral("응답 생성 중 오류가 발생했습니다: ")));
    EXPECT_FALSE(snackText().isEmpty());
    // A store or a renaming that ran late would show in the checks after this.
    settleBackend();
    EXPECT_TRUE(storedMessages().isEmpty());
    // The room was created for the question and keeps its first title, because the error text must
    // not become a name.
    EXPECT_EQ(roomTitle(), QStringLiteral("New Chat"));
    EXPECT_EQ(memoryTexts().size(), 2);
}

TEST_F(NoteChatPanelTest, AFailedStoreLeavesTheAnswerShownAndSaysSo) {
    open();
    webOff();
    // Refuses message rows only. The room's own row still goes in, so the answer is produced and
    // the failure comes at the storing.
    failInserts(QStringLiteral("llm_chat_messages"));
    ask(QStringLiteral("Hi"));
    EXPECT_EQ(panel->chatHistory().last().text, QStringLiteral("Hello\nworld"));
    // The mark on an entry is about producing the answer, not about saving it, so it stays unset
    // here.
    EXPECT_FALSE(panel->chatHistory().last().failed);
    EXPECT_TRUE(snackText().contains(QStringLiteral("refused by the test")));
    // The exchange is remembered though it has no rows, so memory and storage can differ after
    // such a failure.
    EXPECT_EQ(memoryTexts().mid(2), (QStringList{"Hi", "Hello\nworld"}));
}

TEST_F(NoteChatPanelTest, AFailedRoomCreationPutsTheQuestionBackAndSaysSo) {
    open();
    // The refusal comes at the room's row, before there is a room that the question could belong
    // to.
    failInserts(QStringLiteral("llm_chats"));
    ask(QStringLiteral("Hi there"));
    // The bar was emptied by the submission, so the text has to be put back or it would have to be
    // typed again.
    EXPECT_EQ(panel->inputBar()->field()->toPlainText(), QStringLiteral("Hi there"));
    EXPECT_TRUE(panel->chatHistory().isEmpty());
    EXPECT_FALSE(panel->currentChatId());
    EXPECT_TRUE(snackText().contains(QStringLiteral("refused by the test")));
    // The panel must count as idle again; otherwise the next question would be turned away as one
    // asked during an answer.
    EXPECT_TRUE(panel->isResponseComplete());
}

TEST_F(NoteChatPanelTest, AQuestionWhileAnAnswerIsProducedGoesBackIntoTheBar) {
    open();
    // The panel opens in web mode, so this question stays open on the fake chat backend until the
    // test ends it.
    panel->inputBar()->field()->setPlainText(QStringLiteral("first"));
    panel->inputBar()->submitMessage();
    ASSERT_TRUE(chatBackend.waitForChat());
    panel->inputBar()->field()->setPlainText(QStringLiteral("second"));
    panel->inputBar()->submitMessage();
    EXPECT_EQ(panel->inputBar()->field()->toPlainText(), QStringLiteral("second"));
    // The first question and the answer being produced. The second submission has added no entry.
    EXPECT_EQ(panel->chatHistory().size(), 2);
    // Ends the first answer without any text, and that alone is enough to make the panel idle.
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return panel->isResponseComplete(); }));
}

TEST_F(NoteChatPanelTest, ReopeningARoomRestoresEntriesAndPairsLeavingOutANoteThatIsGone) {
    const QString kept = addNote(QStringLiteral("Kept"));
    const QString gone = addNote(QStringLiteral("Gone"));
    const QString room = addRoom(QStringLiteral("Old"));
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q1"), 1);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q2"), 2);
    // The answer refers to two notes, one of which is deleted below, after the reference has been
    // stored.
    addMessage(room, QStringLiteral("AI"), QStringLiteral("a2"), 3,
               {{"referenced_notes", QJsonArray{QJsonObject{{"id", kept}}, QJsonObject{{"id", gone}}}}});
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q3"), 4);
    wait(backend().from(QStringLiteral("notes")).remove().eq(QStringLiteral("id"), gone).execute());
    open();
    wait(panel->_selectExistingChatRoom(room));
    EXPECT_EQ(panel->currentChatId(), room);
    QStringList texts;
    for (const ChatEntry& entry : panel->chatHistory()) texts.append(entry.text);
    // Each of the four rows is shown, also the two questions without an answer.
    EXPECT_EQ(texts, (QStringList{"q1", "q2", "a2", "q3"}));
    ASSERT_TRUE(panel->chatHistory()[2].noteData);
    // The missing note is dropped from the list, and the answer keeps the reference that can still
    // be read.
    ASSERT_EQ(panel->chatHistory()[2].noteData->notes.size(), 1);
    EXPECT_EQ(panel->chatHistory()[2].noteData->notes[0].title, QStringLiteral("Kept"));
    // Only a question directly followed by an answer makes a pair. q1 is followed by q2 and q3 by
    // nothing, so q2 and a2 are the one pair remembered.
    EXPECT_EQ(memoryTexts().mid(2), (QStringList{"q2", "a2"}));
    EXPECT_EQ(memoryTexts()[1], note_chat::generalContextText());
}

TEST_F(NoteChatPanelTest, AReopeningThatCannotReadTheMessagesLeavesNoRoomOpen) {
    const QString room = addRoom(QStringLiteral("Old"));
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q"), 1);
    open();
    // Something to lose: the check on the memory below proves that this earlier exchange is
    // cleared even though the reopening fails.
    panel->memory()->saveContext(QStringLiteral("earlier"), QStringLiteral("exchange"));
    // With the table renamed the read fails. The name is restored straight after the wait, before
    // anything else needs the table.
    sql(QStringLiteral("ALTER TABLE llm_chat_messages RENAME TO llm_chat_messages_away"));
    wait(panel->_selectExistingChatRoom(room));
    sql(QStringLiteral("ALTER TABLE llm_chat_messages_away RENAME TO llm_chat_messages"));
    // The id must not stay set, or the next question would go into a room whose earlier messages
    // are not on screen.
    EXPECT_FALSE(panel->currentChatId());
    EXPECT_TRUE(panel->chatHistory().isEmpty());
    EXPECT_EQ(memoryTexts(), (QStringList{note_chat::kContextPairInput, note_chat::generalContextText()}));
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Error: ")));
}

TEST_F(NoteChatPanelTest, ANewChatTurnsEveryModeOffAndWritesNoRow) {
    open();
    ASSERT_TRUE(panel->isWebSearchMode());
    // An exchange that must disappear: of the four texts now in the memory, two are left at the
    // end.
    panel->memory()->saveContext(QStringLiteral("q"), QStringLiteral("a"));
    wait(panel->_startNewChat());
    EXPECT_FALSE(panel->isWebSearchMode());
    EXPECT_FALSE(panel->isNoteSearchMode());
    EXPECT_FALSE(panel->isSpaceSearchMode());
    EXPECT_FALSE(panel->currentChatId());
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_EQ(memoryTexts().size(), 2);
    EXPECT_EQ(snackText(), QStringLiteral("새로운 채팅이 시작되었습니다."));
    // With no mode on, the bar names the context instead, and this panel has none.
    EXPECT_EQ(panel->inputBar()->activeSearchModeText(), QStringLiteral("No Context"));
    // Waits out late work, so that a room row written after the method returned would be found
    // too.
    settleBackend();
    // A room is created with its first question, so starting a chat and leaving it again puts
    // nothing in the list.
    EXPECT_TRUE(wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray().isEmpty());
}

TEST_F(NoteChatPanelTest, AToggleRebuildsTheMemoryFromTheStoredRows) {
    open();
    webOff();
    ask(QStringLiteral("Hi"));
    // Held in the memory alone and never written as rows, so it tells a rebuild from storage apart
    // from a memory left as it was.
    panel->memory()->saveContext(QStringLiteral("not"), QStringLiteral("stored"));
    wait(panel->_toggleNoteSearchMode());
    // The context pair comes first again, followed by the stored exchange; "not" and "stored" are
    // gone.
    EXPECT_EQ(memoryTexts(), (QStringList{note_chat::kContextPairInput, note_chat::generalContextText(), "Hi",
                                          "Hello\nworld"}));
}

TEST_F(NoteChatPanelTest, TheSourceButtonsComeInTheirOrderAndOnlyWithAnEntrySource) {
    const QString a = addNote(QStringLiteral("A"));
    const QString b = addNote(QStringLiteral("B"));
    const QString canvas = addCanvas(QStringLiteral("C"), twoBoxes());
    const QString note =
        addNote(QStringLiteral("N"), QJsonArray{noteLink(a), noteLink(b), canvasLink(canvas)});
    open(note);
    ChatEntry plain = ChatEntry::ai(QStringLiteral("x"));
    // The note has two linked notes and a drawing, but this entry's list of references is empty.
    // Links of the note alone must not bring up buttons.
    plain.noteData = ChatResponseWithNotes{};
    EXPECT_TRUE(panel->sourcePills(plain).isEmpty());
    ChatEntry full = ChatEntry::ai(QStringLiteral("x"));
    // The address goes into the first of the two lists, which alone is enough for the sources
    // button.
    full.urlData = ChatResponse{{UrlInfo{"t", "https://a.b", ""}}, {}};
    full.noteData = ChatResponseWithNotes{QStringLiteral("x"), {NoteReference{}}, false};
    full.pdfData = {QJsonObject{{"content", "c"}}};
    QStringList labels;
    for (const SourcePill& pill : panel->sourcePills(full)) labels.append(pill.label);
    // The counts at both ends come from the open note, two linked notes and one drawing. The three
    // in the middle come from the entry itself.
    EXPECT_EQ(labels, (QStringList{"노트 보기 (2)", "참조된 노트 1개", "출처 확인하기", "청크 확인하기",
                                   "다이어그램 보기 (1)"}));
}

TEST_F(NoteChatPanelTest, TheDialogCardsNumberNameAndCutAsTheySay) {
    // Bodies of 201 and 200 characters, one on each side of the limit at which a card cuts its
    // text.
    const QString longNote =
        addNote(QStringLiteral("Long"), QJsonArray{QJsonObject{{"insert", QString(201, u'x')}}});
    const QString exact =
        addNote(QStringLiteral("Exact"), QJsonArray{QJsonObject{{"insert", QString(200, u'y')}}});
    const QString note = addNote(QStringLiteral("N"), QJsonArray{noteLink(longNote), noteLink(exact)});
    open(note);
    // The stored index starts at 0, so 4 is shown as 5. Without an index the position passed in is
    // used as it is, so 3 stays 3.
    EXPECT_EQ(note_chat::chunkNumberLabel(QJsonObject{{"chunk_index", 4}}, 1), QStringLiteral("청크 5"));
    EXPECT_EQ(note_chat::chunkNumberLabel(QJsonObject{}, 3), QStringLiteral("청크 3"));

    // The second chunk has no content at all. It still gets a card, with empty text, so the number
    // of cards matches the title.
    auto* chunks = qobject_cast<note_chat::SourceDialog*>(
        panel->_showPdfChunksDialog({QJsonObject{{"content", "c"}}, QJsonObject{}}));
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks->title(), QStringLiteral("PDF 청크 내용 (2개)"));
    const QList<QLabel*> files = chunks->findChildren<QLabel*>(QStringLiteral("noteChatChunkFile"));
    ASSERT_EQ(files.size(), 2);
    // Neither the chunks nor the panel supply a file name here, so the general label is shown.
    EXPECT_EQ(norv::test::shownToolTip(files[0]->toolTip()), QStringLiteral("PDF Document"));
    const QList<QLabel*> contents = chunks->findChildren<QLabel*>(QStringLiteral("noteChatChunkContent"));
    EXPECT_EQ(contents[1]->text(), QString());
    chunks->close();

    auto* web = qobject_cast<note_chat::SourceDialog*>(
        panel->_showUrlSourcesDialog(ChatResponse{{}, {UrlInfo{"", "https://qt.io/x", ""}}}));
    ASSERT_TRUE(web);
    // One search result makes two cards, because the group's heading is a card as well.
    ASSERT_EQ(web->cards().size(), 2);
    EXPECT_EQ(web->cards()[0].title, QStringLiteral("🔍 Search Results"));
    EXPECT_EQ(web->cards()[1].title, QStringLiteral("Untitled"));
    EXPECT_TRUE(web->cards()[1].body.isEmpty());
    web->close();

    auto* linked = qobject_cast<note_chat::SourceDialog*>(panel->_showLinkedNotesDialog());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->title(), QStringLiteral("참조된 노트 (2개)"));
    // 201 characters become the first 200 and three dots, while the 200 of the next card stay
    // whole with no dots.
    EXPECT_EQ(linked->cards()[0].body, QString(200, u'x') + QStringLiteral("..."));
    EXPECT_EQ(linked->cards()[1].body, QString(200, u'y'));
    linked->close();

    auto* canvases = qobject_cast<note_chat::SourceDialog*>(panel->_showCanvasReferencesDialog());
    ASSERT_TRUE(canvases);
    // With no linked drawings the dialog still opens and carries a label for the empty state.
    EXPECT_TRUE(canvases->findChild<QLabel*>(QStringLiteral("noteChatSourceDialogEmpty")));
    canvases->close();
}

TEST_F(NoteChatPanelTest, TheDrawingsDialogShowsTheSummariesMadeOnThePoolAsTheLinksWereRead) {
    const QString canvas = addCanvas(QStringLiteral("Flow"), twoBoxes());
    const QString note = addNote(QStringLiteral("N"), QJsonArray{canvasLink(canvas)});
    open(note);
    ASSERT_EQ(panel->linkedCanvases().size(), 1);
    const QString summary = note_chat::summarizeScene(twoBoxes());
    // Fixes the wording itself. The later checks compare with summarizeScene(), so they would
    // follow a change of format without noticing it.
    EXPECT_EQ(summary, QStringLiteral("텍스트:1, 사각형:1\n\n예시 텍스트: \"A\""));
    auto* dialog = qobject_cast<note_chat::SourceDialog*>(panel->_showCanvasReferencesDialog());
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->cards().size(), 1);
    EXPECT_EQ(dialog->cards()[0].title, QStringLiteral("Flow"));
    EXPECT_EQ(dialog->cards()[0].body, summary);
    dialog->close();

    // The drawing changes and is read again: while the pool is held, its summary cannot be made, and the
    // window goes on handling events and opens the dialog with what it knew. It summarises nothing itself.
    QJsonObject changed = twoBoxes();
    QJsonArray elements = changed.value(QStringLiteral("elements")).toArray();
    elements.append(
        QJsonObject{{"type", "ellipse"}, {"id", "e1"}, {"x", 50}, {"y", 0}, {"width", 5}, {"height", 5}});
    // toArray() gave a copy, so the added ellipse reaches the scene only when the array is put
    // back.
    changed.insert(QStringLiteral("elements"), elements);
    wait(backend()
             .from(QStringLiteral("canvases"))
             .update(QJsonObject{
                 {"content", QString::fromUtf8(QJsonDocument(changed).toJson(QJsonDocument::Compact))}})
             .eq(QStringLiteral("id"), canvas)
             .execute());
    {
        // The braces limit how long the pool is held, so it is free again for the rest of the
        // test.
        norv::test::HeldPool held;
        // Started but not waited for: with the pool held, the summary it needs cannot be made, and
        // a wait here would not end.
        auto reloading = panel->_loadLinkedCanvasesFromCurrentNote();
        ASSERT_TRUE(flushEvents());
        auto* during = qobject_cast<note_chat::SourceDialog*>(panel->_showCanvasReferencesDialog());
        ASSERT_TRUE(during);
        ASSERT_EQ(during->cards().size(), 1);
        // The drawing now has three elements, yet the card still shows the old summary, so the
        // dialog did not work out one of its own.
        EXPECT_EQ(during->cards()[0].body, summary);
        during->close();
        // The release has to come before the wait, since the reload finishes only once the pool
        // runs again.
        held.release();
        wait(reloading);
    }
    auto* after = qobject_cast<note_chat::SourceDialog*>(panel->_showCanvasReferencesDialog());
    ASSERT_TRUE(after);
    ASSERT_EQ(after->cards().size(), 1);
    EXPECT_EQ(after->cards()[0].body, note_chat::summarizeScene(changed));
    // Guards the check above: if both scenes gave the same summary, equality would prove nothing
    // about the reload.
    EXPECT_NE(after->cards()[0].body, summary);
    after->close();
}

TEST_F(NoteChatPanelTest, TheRoomDialogShowsItsStatesAndLocalDates) {
    open();
    auto* dialog = qobject_cast<note_chat::ChatRoomListDialog*>(panel->_showChatRoomListDialog());
    ASSERT_TRUE(dialog);
    // The dialog is opened before any room exists, so its empty state is seen first and the list
    // has to change while it is open.
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == note_chat::ChatRoomListDialog::Shown::Empty; }));
    const QString room = addRoom(QStringLiteral("Room one"));
    // The row went straight into the backend, so the shared room list must be loaded again before
    // the open dialog can show it.
    wait(norv::container().notifier(llmChatRoomProvider).loadChatRooms(ann));
    ASSERT_TRUE(waitUntil([&] { return dialog->shown() == note_chat::ChatRoomListDialog::Shown::Rooms; }));
    EXPECT_EQ(dialog->rooms()->rowCount(), 1);
    addMessage(room, QStringLiteral("Human"), QStringLiteral("q"), 1);
    bool changed = false;
    // Connected before the row is selected, so the signal cannot be missed.
    QObject::connect(panel.get(), &NoteChatPanel::roomChanged, [&] { changed = true; });
    dialog->selectRow(0);
    ASSERT_TRUE(waitUntil([&] { return changed; }));
    EXPECT_EQ(panel->currentChatId(), room);
    // The single stored message is now in the history, so the selection loaded the room and did
    // not just set its id.
    EXPECT_EQ(panel->chatHistory().size(), 1);
}

TEST(NoteChatRoomDates, ARoomIsDatedByTheLocalDay) {
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing. The restoring below relies on that difference.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Seoul");
    // Makes the C library read TZ again; changing the variable alone need not reach a zone that is
    // already in use.
    tzset();
    // 23:30 UTC on 6 March is 08:30 on 7 March in Seoul, nine hours ahead, so a date taken in UTC
    // would come out as the 6th.
    EXPECT_EQ(note_chat::localDate(QDateTime(QDate(2025, 3, 6), QTime(23, 30), Qt::UTC)),
              QStringLiteral("2025-03-07"));
    // The zone belongs to the whole process, so it is put back for the tests that follow, and
    // removed if it was not set before.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST(NoteChatSourceCardsTest, ADrawingSummaryKeepsItsLinesAndALikeCountHasARedHeart) {
    QWidget parent;
    note_chat::SourceDialog dialog(&parent, QSize(600, 600), QIcon(), QStringLiteral("cards"));
    note_chat::Card lines;
    lines.title = QStringLiteral("Drawing");
    lines.body = QStringLiteral("3 shapes\nSamples: a, b\n2 connections");
    // Above the three lines of the body, so the limit does not shorten either card.
    lines.bodyLines = 6;
    lines.bodyKeepsLines = true;
    // Differs in one flag only, so the difference in row height comes from the line breaks alone:
    // three lines against the same text run together on one.
    note_chat::Card flat = lines;
    flat.bodyKeepsLines = false;
    QListView* list = dialog.addCards({lines, flat});
    // Three lines of 18 px against one.
    EXPECT_EQ(list->sizeHintForRow(0) - list->sizeHintForRow(1), 2 * 18);

    NoteReference liked;
    liked.id = QStringLiteral("n1");
    liked.title = QStringLiteral("Liked");
    liked.likesCount = 7;
    const ChatResponseWithNotes notes{QStringLiteral("answer"), {liked}};
    // Opens on a plain parent widget, so the card is built from the references alone, without a
    // chat panel.
    auto* references = note_chat::noteReferencesDialog(&parent, notes, {});
    ASSERT_EQ(references->cards().size(), 1);
    // The heart is kept apart from the "7 likes" text so that it can have a colour of its own.
    EXPECT_EQ(references->cards()[0].footerMark, QStringLiteral("♥"));
    EXPECT_EQ(references->cards()[0].footerMarkColor, theme::color::red);
    EXPECT_EQ(references->cards()[0].footer, QStringLiteral("7 likes"));
    references->close();
}

}  // namespace
}  // namespace app::test
