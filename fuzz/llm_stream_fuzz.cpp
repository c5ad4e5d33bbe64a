// Streamed answers of the language-model providers: the first byte picks the provider's wire format, the
// rest is a server-sent event stream (and, read whole, a one-shot answer body). Every event goes through
// the provider's event reader and the body through its answer reader: each either gives a result or
// throws ChatModelError, never anything else, and a redacted message never holds the key.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/llm/provider_protocols.h"
#include "platform/net/sse_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const norv::llm::ProviderWire* wires[] = {&norv::llm::openAIWire(), &norv::llm::anthropicWire(),
                                              &norv::llm::geminiWire()};
    const norv::llm::ProviderWire& wire = *wires[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString provider = QStringLiteral("fuzz");

    norv::SseReader reader;
    QList<norv::SseEvent> events = reader.feed(bytes);
    events += reader.finish();
    for (const norv::SseEvent& event : events) {
        try {
            const norv::llm::StreamStep step = wire.readEvent(event, provider);
            (void)step;
        } catch (const norv::llm::ChatModelError& error) {
            NORV_FUZZ_CHECK(!error.message().isEmpty());
        }
    }
    try {
        (void)wire.readAnswer(bytes, provider);
    } catch (const norv::llm::ChatModelError& error) {
        NORV_FUZZ_CHECK(!error.message().isEmpty());
    }

    const QString key = QStringLiteral("sk-fuzz-0123456789");
    const QString redacted = norv::llm::redactKey(QString::fromUtf8(bytes) + key, key);
    NORV_FUZZ_CHECK(!redacted.contains(key));
    (void)norv::llm::providerErrorMessage(bytes);
    return 0;
}
