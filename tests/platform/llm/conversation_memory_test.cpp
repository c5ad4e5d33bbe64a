/*
 * Checks that the conversation memory returns saved exchanges in order as alternating human and AI
 * messages, and that provider addresses fall back to the public ones. Both parts work on plain
 * values, without a server or an event loop.
 */
#include <gtest/gtest.h>

#include "platform/llm/chat_models.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "tests/support/qt_printers.h"

namespace norv::llm {
namespace {

TEST(ConversationBufferMemory, GivesBackSavedExchangesAsMessagesUnderHistory) {
    ConversationBufferMemory memory;
    // An empty memory still has the "history" key, with an empty list, so a prompt can look it up
    // before the first exchange.
    EXPECT_EQ(memory.loadMemoryVariables(), (QMap<QString, ChatMessages>{{QStringLiteral("history"), {}}}));
    memory.saveContext({{QStringLiteral("input"), QStringLiteral("질문")}},
                       {{QStringLiteral("output"), QStringLiteral("답변")}});
    // The overload with two strings adds to the same list as the one with maps, and each call
    // appends a human message followed by an AI message.
    memory.saveContext(QStringLiteral("second"), QStringLiteral("answer"));
    const ChatMessages expected{
        ChatMessage::human(QStringLiteral("질문")), ChatMessage::ai(QStringLiteral("답변")),
        ChatMessage::human(QStringLiteral("second")), ChatMessage::ai(QStringLiteral("answer"))};
    EXPECT_EQ(memory.loadMemoryVariables().value(QStringLiteral("history")), expected);
    EXPECT_EQ(memory.messages(), expected);
    EXPECT_EQ(describeMessages(expected.mid(0, 2)), QStringLiteral("human: 질문\nai: 답변"));
    memory.clear();
    EXPECT_TRUE(memory.messages().isEmpty());
}

TEST(ProviderEndpoints, ThePublicAddressesUnlessTheSettingsNameOthers) {
    const ProviderEndpoints defaults;
    EXPECT_EQ(defaults.openAI, QUrl(QStringLiteral("https://api.openai.com/v1")));
    EXPECT_EQ(defaults.openRouter, QUrl(QStringLiteral("https://openrouter.ai/api/v1")));
    EXPECT_EQ(defaults.grok, QUrl(QStringLiteral("https://api.x.ai/v1")));
    EXPECT_EQ(defaults.anthropic, QUrl(QStringLiteral("https://api.anthropic.com/v1")));
    EXPECT_EQ(defaults.gemini, QUrl(QStringLiteral("https://generativelanguage.googleapis.com/v1beta")));
    // Only the Grok address changes. The Gemini value is just spaces and counts as not set, so its
    // default stays instead of becoming an empty address.
    const ProviderEndpoints configured = ProviderEndpoints::fromSettings(
        {{QStringLiteral("GROK_BASE_URL"), QStringLiteral("http://127.0.0.1:9/v1")},
         {QStringLiteral("GEMINI_BASE_URL"), QStringLiteral("  ")}});
    EXPECT_EQ(configured.grok, QUrl(QStringLiteral("http://127.0.0.1:9/v1")));
    EXPECT_EQ(configured.gemini, defaults.gemini);
    EXPECT_EQ(configured.openAI, defaults.openAI);
}

}  // namespace
}  // namespace norv::llm
