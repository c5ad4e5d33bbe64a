#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/chat_notes_bridge.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/fake_chat_backend.h"
#include "tests/support/fake_http_server.h"

namespace app::test {

// The chat screen over the embedded backend with Ann signed in, a fake model provider answering "Hel",
// "lo\nworld", and a fake chat backend.
using norv::test::FakeHttpServer;

class CommandScreenTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ann = addUser(kEmail, QStringLiteral("ann"));
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}});
        provider.pieces = {QStringLiteral("Hel"), QStringLiteral("lo\nworld")};
    }

    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }

    QString addNote(const QString& title) {
        const QJsonObject row{
            {"title", title},
            {"creator_id", ann},
            {"content", QJsonArray{QJsonObject{{"insert", title + QStringLiteral(" text\n")}}}}};
        return wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // A room of Ann's, `minutesAgo` old (the list is newest first).
    QString addRoom(const QString& title, int minutesAgo = 0, bool saved = false) {
        const QJsonObject row{
            {"user_id", ann},
            {"title", title},
            {"is_save", saved},
            {"created_at", QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString(Qt::ISODate)}};
        return wait(backend().from(QStringLiteral("llm_chats")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // A stored message of Ann's, `second` seconds into the room.
    void addMessage(const QString& chatId, const QString& role, const QString& content, int second,
                    QJsonObject extra = {}) {
        extra.insert(QStringLiteral("chat_id"), chatId);
        extra.insert(QStringLiteral("user_id"), ann);
        extra.insert(QStringLiteral("role"), role);
        extra.insert(QStringLiteral("content"), content);
        extra.insert(QStringLiteral("created_at"),
                     QDateTime(QDate(2026, 1, 1), QTime(10, 0, second), Qt::UTC).toString(Qt::ISODate));
        wait(backend().from(QStringLiteral("llm_chat_messages")).insert(extra).execute());
    }

    void TearDown() override {
        screen.reset();
        flushEvents();
        AppFixture::TearDown();
    }

    CommandScreen& open(CommandSidePanels panels = {}) {
        screen = std::make_unique<CommandScreen>(makeChatNotesAccess(), std::move(panels));
        screen->resize(1200, 800);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->isInitialized(); }));
        return *screen;
    }

    void ask(const QString& text) {
        screen->messageField()->setPlainText(text);
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    }

    bool answered() {
        return waitUntil([&] { return screen->chatHistory().size() >= 2 && screen->isResponseComplete(); });
    }

    QList<LlmChatMessageModel> storedMessages() {
        return wait(
            norv::container().notifier(llmChatMessagesProvider).loadMessages(*screen->currentChatId(), ann));
    }

    QString roomTitle() {
        const auto rooms = wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray();
        return rooms.isEmpty() ? QString() : rooms[0][QStringLiteral("title")].toString();
    }

    QString snackText() {
        SnackBar* bar = SnackBar::current(screen->window());
        return bar ? bar->text() : QString();
    }

    ScopedProviderKeys providerKeys;
    FakeProvider provider;
    norv::test::FakeChatBackend chatBackend;
    ScopedEnv env{provider.envText() + "CHAT_BACKEND_URL=" + chatBackend.baseUrl().toUtf8() + "\n"};
    QString ann;
    std::unique_ptr<CommandScreen> screen;
};

}  // namespace app::test
