#pragma once

#include "tests/app/shared/fake_chat_provider.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/support/fake_chat_backend.h"

namespace app::test {

// The outside services a chat view answers through, on 127.0.0.1: a model provider, embeddings and the chat
// backend, with the program's addresses pointed at them for as long as this lives.
struct ChatServiceFakes {
    ScopedProviderKeys providerKeys;
    FakeProvider provider;
    FakeEmbeddings embeddings;
    norv::test::FakeChatBackend chatBackend;
    ScopedEnv env{"OPENROUTER_BASE_URL=" + provider.server.url(QStringLiteral("/openrouter/v1")).toEncoded() +
                  "\n" + embeddings.envLine() + "CHAT_BACKEND_URL=" + chatBackend.baseUrl().toUtf8() + "\n"};
};

}  // namespace app::test
