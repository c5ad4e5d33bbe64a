// The streamed pieces of OpenAI-compatible answers are read by a one-pass scan in place of QJsonDocument.
// Whatever the scan reads, QJsonDocument must read the same from the same text: an object without an
// "error" and the same fields. The scan may leave any text to QJsonDocument, never read it differently.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_check.h"
#include "platform/llm/openai_piece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The piece arrives as the text of a server-sent event, decoded from UTF-8.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<norv::llm::OpenAIPieceFields> scanned = norv::llm::scanOpenAIPiece(text);
    if (!scanned) return 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    NORV_FUZZ_CHECK(error.error == QJsonParseError::NoError);
    NORV_FUZZ_CHECK(document.isObject());
    NORV_FUZZ_CHECK(!document.object().contains(u"error"));
    NORV_FUZZ_CHECK(norv::llm::openAIPieceFields(document.object()) == *scanned);
    return 0;
}
