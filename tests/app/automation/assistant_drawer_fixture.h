/*
 * Provides the base for tests of the assistant drawer, with helpers that open it, put questions to
 * it and read back what it shows, remembers and stores. A test calls open() first, because the
 * helpers that read or click the drawer use it without a null check. ask() then submits a question
 * and returns once the drawer reports its end, after which the shown entries, the memory, the
 * stored messages and the streamed requests can be compared. The space picker is replaced by a
 * coroutine that answers with `picked`.
 */
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <optional>

#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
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

// The drawer over the embedded backend with Ann signed in, beside a cell editor that is not shown (its
// session never starts): a fake model provider and a fake chat backend answer.
class AssistantDrawerTest : public ChatRowsFixture, protected ChatServiceFakes {
protected:
    void SetUp() override {
        ChatRowsFixture::SetUp();
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}, {"OPENAI_API_KEY", "sk-openai"}});
        editor = std::make_unique<CustomScriptEditPanel>(
            nullptr, [](ScriptNodePtr) {}, [] {});
    }
    // The drawer was given a plain pointer to the editor, so it has to go first. Events still
    // queued by the two are then handled while the base fixture's environment is up.
    void TearDown() override {
        drawer.reset();
        editor.reset();
        flushEvents();
        ChatRowsFixture::TearDown();
    }

    // Can be called again within a test: the new drawer is built before the old one is destroyed.
    // A failed start is recorded, but the drawer is returned all the same.
    EnhancedChatDrawer& open() {
        drawer = std::make_unique<EnhancedChatDrawer>(
            editor.get(), [this] { ++closed; }, script_assistant::AssistantServices{pickSpaces, {}});
        drawer->resize(400, 800);
        drawer->show();
        EXPECT_TRUE(waitUntil([&] { return drawer->isInitialized(); }));
        return *drawer;
    }

    // The signal is connected before the question is submitted, so that one which ends at once is
    // not missed. The connection must be cut before returning, since its handler writes to the
    // local `ended`.
    void ask(const QString& text) {
        bool ended = false;
        QMetaObject::Connection done =
            QObject::connect(drawer.get(), &EnhancedChatDrawer::questionEnded, [&] { ended = true; });
        drawer->field()->setPlainText(text);
        drawer->submitField();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(done);
    }

    // A stored room of Ann's titled `title`; gives its id.
    QString addRoom(const QString& title) {
        const QJsonObject room{{"user_id", ann},
                               {"title", title},
                               {"created_at", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};
        return wait(backend().from(QStringLiteral("llm_chats")).insert(room).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }
    // With no room open the lookup runs with an empty room id.
    QList<LlmChatMessageModel> storedMessages() {
        return wait(norv::container()
                        .notifier(llmChatMessagesProvider)
                        .loadMessages(drawer->currentChatRoomId().value_or(QString()), ann));
    }
    // Takes the first row without filter or order, so the result is definite only while a single
    // room is stored. With no room it is empty.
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
    // An empty result means that no bar is showing or that its text is empty.
    QString snackText() {
        SnackBar* bar = SnackBar::current(drawer->window());
        return bar ? bar->text() : QString();
    }
    // Scans the shown row for a point of the list's viewport that lands on `kind`.
    std::optional<QPoint> find(int row, ChatHit::Kind kind) {
        ChatMessageList* list = drawer->messageList();
        const QRect rect = list->rowRect(row);
        for (int y = rect.top(); y <= rect.bottom(); y += 2)
            for (int x = rect.left(); x <= rect.right(); x += 2)
                if (list->hitAt(QPoint(x, y)).kind == kind) return QPoint(x, y);
        return std::nullopt;
    }
    // A missing target ends this helper only; the calling test runs on with the failure recorded.
    void click(int row, ChatHit::Kind kind) {
        const std::optional<QPoint> at = find(row, kind);
        ASSERT_TRUE(at) << "row " << row << " shows no " << int(kind);
        QTest::mouseClick(drawer->messageList()->viewport(), Qt::LeftButton, {}, *at);
    }
    // The streamed requests the model was sent (rankings, keywords and rewrites left out).
    QList<norv::test::FakeHttpServer::Request> streamed() const {
        QList<norv::test::FakeHttpServer::Request> out;
        for (const auto& request : provider.server.requests())
            if (FakeProvider::isStream(request)) out.append(request);
        return out;
    }

    int closed = 0;
    // Read when the picker runs, not when the drawer is opened, so a test can change it between
    // questions. Unset, the picker returns no choice at all, which differs from an empty list.
    std::optional<QStringList> picked;
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget*)> pickSpaces =
        [this](QWidget*) -> QCoro::Task<std::optional<QStringList>> { co_return picked; };
    // Declared before the drawer, so that the drawer is destroyed first even if TearDown has not
    // reset them.
    std::unique_ptr<CustomScriptEditPanel> editor;
    std::unique_ptr<EnhancedChatDrawer> drawer;
};

}  // namespace app::test
