/*
 * Gives the chat screen's tests a running setup: keys and environment come first, then a test
 * opens the screen, asks a question and waits for the answer. The helpers work on the one screen
 * held here, so open() has to come before them.
 */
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
#include "tests/app/shared/chat_rows_fixture.h"
#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/fake_chat_backend.h"
#include "tests/support/fake_http_server.h"

namespace app::test {

// The chat screen over the embedded backend with Ann signed in, a fake model provider answering "Hel",
// "lo\nworld", and a fake chat backend.
using norv::test::FakeHttpServer;

class CommandScreenTest : public ChatRowsFixture {
protected:
    void SetUp() override {
        ChatRowsFixture::SetUp();
        writeKeys({{"OPENROUTER_API_KEY", "sk-router"}});
        provider.pieces = {QStringLiteral("Hel"), QStringLiteral("lo\nworld")};
    }

    // The screen goes first and pending events are run while the base fixture's setup still
    // exists; after that the base is taken down.
    void TearDown() override {
        screen.reset();
        flushEvents();
        ChatRowsFixture::TearDown();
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

    // Two entries are a question and its answer. In a room that already holds two, the completion
    // flag alone decides.
    bool answered() {
        return waitUntil([&] { return screen->chatHistory().size() >= 2 && screen->isResponseComplete(); });
    }

    // Dereferences the current chat id, so a room must be open.
    QList<LlmChatMessageModel> storedMessages() {
        return wait(
            norv::container().notifier(llmChatMessagesProvider).loadMessages(*screen->currentChatId(), ann));
    }

    QString snackText() {
        SnackBar* bar = SnackBar::current(screen->window());
        return bar ? bar->text() : QString();
    }

    ScopedProviderKeys providerKeys;
    FakeProvider provider;
    norv::test::FakeChatBackend chatBackend;
    // Must stay below provider and chatBackend, whose addresses it reads while being built.
    ScopedEnv env{provider.envText() + "CHAT_BACKEND_URL=" + chatBackend.baseUrl().toUtf8() + "\n"};
    std::unique_ptr<CommandScreen> screen;
};

}  // namespace app::test
