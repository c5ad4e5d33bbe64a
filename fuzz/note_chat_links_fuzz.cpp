// Reads the input as the operation list of a note and takes out what the note chat panel tells the model:
// the ids of its note and canvas links and its plain text. Ids come each once and never empty; the plain
// text holds no line break and no white space at either end.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cstddef>
#include <cstdint>

#include "app/features/notes/views/note_chat/note_chat_context.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app::note_chat;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonArray operations = QJsonDocument::fromJson(bytes).array();
    for (const QStringList& ids : {noteLinkIds(operations), canvasLinkIds(operations)}) {
        NORV_FUZZ_CHECK(QSet<QString>(ids.begin(), ids.end()).size() == ids.size());
        for (const QString& id : ids) NORV_FUZZ_CHECK(!id.isEmpty());
    }
    if (const std::optional<QString> text = plainText(operations)) {
        NORV_FUZZ_CHECK(!text->contains(u'\n'));
        NORV_FUZZ_CHECK(*text == text->trimmed());
    }
    return 0;
}
