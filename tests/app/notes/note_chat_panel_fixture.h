/*
 * Opens a note chat panel over test backends and gives its tests short ways to add rows, change
 * the context, ask questions and read back what was shown, stored and remembered. A test adds its
 * rows first, then calls open(), and only then uses the helpers that work on the shared `panel`.
 * Helpers that start asynchronous work connect to the panel's ending signal first and wait for it,
 * so a test can check results as soon as they return.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/common/widgets/snack_bar.h"
#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/views/note_chat/note_chat_panel.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/chat_rows_fixture.h"
#include "tests/app/shared/chat_service_fakes.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/fake_chat_backend.h"

namespace app::test {

// The note chat panel over the embedded backend with Ann signed in: a fake model provider answering
// "Hel", "lo\nworld", fake embeddings for the PDF search and a fake chat backend.
class NoteChatPanelTest : public ChatRowsFixture, protected ChatServiceFakes {
protected:
    // The base class is set up first. The two pieces join to "Hello\nworld", with the line break
    // inside the second one, so tests can tell where the break is kept and where it becomes a
    // space.
    void SetUp() override {
        ChatRowsFixture::SetUp();
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}, {"OPENAI_API_KEY", "sk-openai"}});
        provider.pieces = {QStringLiteral("Hel"), QStringLiteral("lo\nworld")};
    }

    // The panel goes first and the queued events are run while the base class is still set up, so
    // nothing belonging to the panel runs after the base has been torn down.
    void TearDown() override {
        panel.reset();
        flushEvents();
        ChatRowsFixture::TearDown();
    }

    // Runs `statement` on the embedded backend's own connection: how these tests make a request fail.
    static QJsonObject noteLink(const QString& id) {
        // One piece of a note's body that links to another note. The title "t" is a filler: the
        // tests expect the linked note's own title, found through the id.
        return QJsonObject{{"insert", QJsonObject{{"noteLink", QJsonObject{{"id", id}, {"title", "t"}}}}}};
    }
    // Same shape as a note link; the key alone tells the two kinds apart.
    static QJsonObject canvasLink(const QString& id) {
        return QJsonObject{{"insert", QJsonObject{{"canvasLink", QJsonObject{{"id", id}, {"title", "t"}}}}}};
    }

    // The scene is stored as compact JSON text and not as a nested object. The id is read from the
    // inserted row, and a reply without one gives an empty string.
    QString addCanvas(const QString& title, const QJsonObject& scene) {
        const QJsonObject row{
            {"title", title},
            {"creator_id", ann},
            {"canvas_type", "excalidraw"},
            {"content", QString::fromUtf8(QJsonDocument(scene).toJson(QJsonDocument::Compact))}};
        return wait(backend().from(QStringLiteral("canvases")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // Goes through the application's own repository instead of inserting rows, so the text is
    // stored in the form that the panel's PDF search reads.
    QString addPdf(const QString& fileName, const QString& text) {
        auto repo = norv::container().read(pdfVectorRepositoryProvider);
        return wait(repo->storePdfInVectorStore(text, fileName, {}, {}, {}, ann));
    }

    // Uses a non-fatal check because a fatal one cannot be used in a function that returns a
    // value. A second call builds the new panel before the old one is destroyed.
    NoteChatPanel& open(std::optional<QString> noteId = std::nullopt,
                        std::optional<QString> pdfId = std::nullopt) {
        panel = std::make_unique<NoteChatPanel>(std::move(noteId), std::move(pdfId));
        panel->resize(450, 800);
        panel->show();
        EXPECT_TRUE(waitUntil([&] { return panel->isStarted(); }));
        return *panel;
    }

    // Changes the context and waits for its change to settle.
    void switchTo(std::optional<QString> noteId, std::optional<QString> pdfId) {
        // The connection is made before setContext(), so a signal emitted during the call is not
        // missed. It is cut again at the end because the lambda refers to this local variable.
        bool settled = false;
        QMetaObject::Connection done =
            QObject::connect(panel.get(), &NoteChatPanel::contextSettled, [&] { settled = true; });
        panel->setContext(std::move(noteId), std::move(pdfId));
        EXPECT_TRUE(waitUntil([&] { return settled; }));
        QObject::disconnect(done);
    }

    // Turns web mode off, leaving the model to answer from the context.
    void webOff() {
        // This is a toggle, so a second call would turn web mode on again; the assertion catches
        // that.
        wait(panel->_toggleWebSearchMode());
        ASSERT_FALSE(panel->isWebSearchMode());
    }

    // Asks through the bar and waits for the question to end.
    void ask(const QString& text) {
        // Connected before submitting and cut before returning, as the lambda refers to this
        // local. Call it only when no answer is being produced, because the panel hands a question
        // back to the bar otherwise.
        bool ended = false;
        QMetaObject::Connection done =
            QObject::connect(panel.get(), &NoteChatPanel::questionEnded, [&] { ended = true; });
        panel->inputBar()->field()->setPlainText(text);
        panel->inputBar()->submitMessage();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(done);
    }

    // Reads the current room's id without checking it, so a room must exist, for example after a
    // question has been asked.
    QList<LlmChatMessageModel> storedMessages() {
        return wait(
            norv::container().notifier(llmChatMessagesProvider).loadMessages(*panel->currentChatId(), ann));
    }

    // An empty result means that no snack bar is showing or that it has no text.
    QString snackText() {
        SnackBar* bar = SnackBar::current(panel->window());
        return bar ? bar->text() : QString();
    }

    // Each saved exchange adds two texts, the input and then the output. A single context pair
    // takes indexes 0 and 1, which is why tests use mid(2) to get at the conversation.
    QStringList memoryTexts() {
        QStringList texts;
        for (const auto& message : panel->memory()->messages()) texts.append(message.content);
        return texts;
    }

    // Null until a test opens it; the helpers above use it unchecked.
    std::unique_ptr<NoteChatPanel> panel;
};

}  // namespace app::test
