// Writes any document read from JSON as Markdown.
#include <QJsonArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

#include "platform/richtext/delta_markdown.h"

// Builds a Delta from a JSON array and converts it, taking DeltaError as a normal rejection, while
// any other exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::richtext;
    const QJsonDocument json = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Bytes that fail to parse give a null document, so they leave here too.
    if (!json.isArray()) return 0;
    try {
        (void)DeltaToMarkdown().convert(Delta::fromJson(json.array()));
    } catch (const DeltaError&) {
    }
    return 0;
}
