// Embedding answers come from the network. Whatever the body holds, the reader either gives a non-empty
// list of finite numbers or throws EmbeddingError; nothing else escapes.
#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/features/command/services/embedding_answer.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const app::Embedding embedding = app::parseEmbeddingAnswer(body);
        NORV_FUZZ_CHECK(!embedding.isEmpty());
        for (double value : embedding) NORV_FUZZ_CHECK(std::isfinite(value));
    } catch (const app::EmbeddingError&) {
    }
    return 0;
}
