// A model's answer is text from outside. Whatever it holds, finding and cleaning its action blocks and the
// tolerant reading of a block must not throw, and what they give must hold together.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "fuzz/fuzz_check.h"

namespace {

void quietAssistant(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app::script_assistant;
    if (size > 16384) return 0;
    qInstallMessageHandler(&quietAssistant);
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    qsizetype previousEnd = 0;
    for (const ActionBlock& block : findActionBlocks(answer)) {
        NORV_FUZZ_CHECK(block.begin >= previousEnd && block.begin < block.end && block.end <= answer.size());
        NORV_FUZZ_CHECK(answer.mid(block.begin).startsWith(QStringLiteral("```json")));
        NORV_FUZZ_CHECK(answer.mid(0, block.end).endsWith(QStringLiteral("```")));
        NORV_FUZZ_CHECK(block.json.startsWith(u'{') && block.json.endsWith(u'}'));
        previousEnd = block.end;
        (void)decodeActionJson(block.json);
        const QJsonObject found = parseJsonAlternatively(block.json);
        for (const QString& key : found.keys())
            NORV_FUZZ_CHECK(key == "action" || key == "code" || key == "description" || key == "cell_index");
    }

    const QString shown = extractUserResponse(answer);
    NORV_FUZZ_CHECK(shown == shown.trimmed());
    NORV_FUZZ_CHECK(!shown.contains(QStringLiteral("\n\n\n")));

    // Streamed in pieces whose sizes come from the text itself, the cleaned text stays the whole text
    // cleaned.
    StreamingResponse streaming;
    for (qsizetype at = 0, size = 1; at < answer.size();
         at += size, size = 1 + answer[std::min(at, answer.size()) - 1].unicode() % 5)
        NORV_FUZZ_CHECK(streaming.append(answer.mid(at, size)) ==
                        extractUserResponse(answer.left(at + size)));

    const QString cleaned = cleanActionJson(answer);
    NORV_FUZZ_CHECK(!cleaned.contains(u'\n'));
    (void)decodeActionJson(answer);
    const QJsonObject found = parseJsonAlternatively(answer);
    if (!answer.contains(QStringLiteral("\"cell_index\""))) NORV_FUZZ_CHECK(!found.contains("cell_index"));
    return 0;
}
