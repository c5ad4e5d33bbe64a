// The note chat panel as the notes screen hosts it: the screen hands it the open note and the PDF in view,
// and drops it while what it started still runs.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "tests/app/notes/note_chat_panel_fixture.h"

namespace app::test {
namespace {

class NoteChatScreenTest : public NoteChatPanelTest {
protected:
    void TearDown() override {
        screen.reset();
        flushEvents();
        NoteChatPanelTest::TearDown();
    }

    // The notes screen with `notes` notes and `pdfs` PDFs listed.
    NoteScreen& openScreen(qsizetype notes, qsizetype pdfs) {
        screen = std::make_unique<NoteScreen>();
        screen->resize(1400, 800);
        screen->show();
        EXPECT_TRUE(waitUntil([&] {
            return screen->state().notes.size() == notes && screen->state().pdfDocuments.size() == pdfs;
        }));
        return *screen;
    }

    // Switches the chat panel on and waits for its start-up.
    NoteChatPanel* showPanel() {
        screen->toggleCommentsPanel();
        NoteChatPanel* shown = screen->chatPanel();
        EXPECT_TRUE(shown);
        if (shown) {
            EXPECT_TRUE(waitUntil([&] { return shown->isStarted(); }));
        }
        return shown;
    }

    qint64 indexOfNote(const QString& id) const {
        const auto& notes = screen->state().notes;
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (notes[i].id == id) return i;
        return -1;
    }

    // Runs `change` on the screen and waits for the panel's context change to settle.
    template <typename Change>
    void changeAndSettle(NoteChatPanel* shown, Change&& change) {
        bool settled = false;
        const QMetaObject::Connection done =
            QObject::connect(shown, &NoteChatPanel::contextSettled, [&] { settled = true; });
        change();
        EXPECT_TRUE(waitUntil([&] { return settled; }));
        QObject::disconnect(done);
    }

    std::unique_ptr<NoteScreen> screen;
};

TEST_F(NoteChatScreenTest, SelectionChangesHandTheNoteAndThePdfOnlyWhileTheViewerShows) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString next = addNote(QStringLiteral("Next"));
    const QString pdf = addPdf(QStringLiteral("fruit.pdf"), QStringLiteral("apple ").repeated(20));
    NoteScreen& s = openScreen(2, 1);
    wait(s.state().selectNote(indexOfNote(plan)));
    NoteChatPanel* shown = showPanel();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), s.findChild<QWidget*>(QStringLiteral("noteChatPanelSlot"))->width());
    EXPECT_EQ(shown->noteId(), plan);
    EXPECT_FALSE(shown->pdfId());
    EXPECT_EQ(shown->_getContextDisplayName(), QStringLiteral("Plan"));

    // Another note: the same panel takes the new id.
    const QPointer<NoteChatPanel> same(shown);
    changeAndSettle(shown, [&] { wait(s.state().selectNote(indexOfNote(next))); });
    EXPECT_EQ(shown->noteId(), next);
    EXPECT_FALSE(shown->pdfId());
    EXPECT_EQ(shown->_getContextDisplayName(), QStringLiteral("Next"));
    EXPECT_EQ(shown->contextType(), note_chat::ContextType::note);

    // The PDF viewer: its id, and the PDF's name as the context.
    changeAndSettle(shown, [&] { wait(s.state().navigateToPdf(s.state().pdfDocuments[0])); });
    EXPECT_FALSE(shown->noteId());
    EXPECT_EQ(shown->pdfId(), pdf);
    EXPECT_TRUE(s.state().showPdfViewer);
    EXPECT_EQ(shown->contextType(), note_chat::ContextType::pdf);
    EXPECT_EQ(shown->_getContextDisplayName(), QStringLiteral("fruit.pdf"));
    EXPECT_TRUE(shown->_isPdfContext());

    // Back to a note: the viewer closes, and the PDF still selected is no longer handed on.
    changeAndSettle(shown, [&] { wait(s.state().selectNote(indexOfNote(plan))); });
    EXPECT_EQ(shown->noteId(), plan);
    EXPECT_FALSE(shown->pdfId());
    EXPECT_FALSE(s.state().showPdfViewer);
    EXPECT_FALSE(shown->_isPdfContext());
    EXPECT_EQ(shown->_getContextDisplayName(), QStringLiteral("Plan"));
    EXPECT_EQ(same.data(), s.chatPanel());
}

TEST_F(NoteChatScreenTest, LeavingTheScreenWhileAnAnswerStreamsTouchesNothingGone) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreen& s = openScreen(1, 0);
    wait(s.state().selectNote(0));
    NoteChatPanel* shown = showPanel();
    ASSERT_TRUE(shown && shown->isWebSearchMode());
    const QPointer<NoteChatPanel> watched(shown);
    shown->inputBar()->field()->setPlainText(QStringLiteral("What is Qt?"));
    shown->inputBar()->submitMessage();
    ASSERT_TRUE(chatBackend.waitForChat());

    screen.reset();
    EXPECT_TRUE(watched.isNull());
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    EXPECT_TRUE(waitUntil([&] { return !chatBackend.clientConnected(); }));
    settleBackend();
    // The room made for the question stays as it was made.
    EXPECT_EQ(roomTitle(), QStringLiteral("New Chat"));
}

TEST_F(NoteChatScreenTest, HidingThePanelWhileAnAnswerStreamsTouchesNothingGone) {
    addNote(QStringLiteral("Plan"));
    NoteScreen& s = openScreen(1, 0);
    wait(s.state().selectNote(0));
    NoteChatPanel* shown = showPanel();
    ASSERT_TRUE(shown);
    const QPointer<NoteChatPanel> watched(shown);
    shown->inputBar()->field()->setPlainText(QStringLiteral("What is Qt?"));
    shown->inputBar()->submitMessage();
    ASSERT_TRUE(chatBackend.waitForChat());

    s.toggleCommentsPanel();
    EXPECT_FALSE(s.chatPanel());
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    chatBackend.sendEvent({{"type", "delta"}, {"data", "Qt is a toolkit"}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    EXPECT_TRUE(waitUntil([&] { return !chatBackend.clientConnected(); }));
    settleBackend();

    // A new panel starts afresh beside the same note.
    NoteChatPanel* again = showPanel();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->chatHistory().isEmpty());
    EXPECT_FALSE(again->currentChatId());
    EXPECT_TRUE(again->emptyState()->isVisible());
}

TEST_F(NoteChatScreenTest, LeavingTheScreenWhileTheContextLoadsTouchesNothingGone) {
    const QString linked = addNote(QStringLiteral("Linked"));
    addNote(QStringLiteral("Plan"), QJsonArray{QJsonObject{{"insert", "Body\n"}}, noteLink(linked)});
    NoteScreen& s = openScreen(2, 0);
    wait(s.state().selectNote(0));
    const auto gate = std::make_unique<WorkerGate>(backend().transport());
    s.toggleCommentsPanel();
    const QPointer<NoteChatPanel> watched(s.chatPanel());
    ASSERT_TRUE(watched);
    EXPECT_FALSE(watched->isStarted());
    screen.reset();
    EXPECT_TRUE(watched.isNull());
    gate->release();
    settleBackend();
    EXPECT_TRUE(wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray().isEmpty());
}

}  // namespace
}  // namespace app::test
