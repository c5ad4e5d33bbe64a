// Reads the input as the note viewers read what other users stored: as a space file id holding a note id,
// as the data of a note link embed (the title and id a preview shows and taps with, and its plain-text
// title), and as an operation list whose text inserts make a card's preview. A note id found is 36
// lower-case hex digits or hyphens and stands in the file id; a title is never empty; a preview holds no
// line break and no space at either end.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/common/note_viewer_readers.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    if (const std::optional<QString> noteId = noteIdOfSpaceFileId(text)) {
        NORV_FUZZ_CHECK(noteId->size() == 36);
        for (const QChar c : *noteId)
            NORV_FUZZ_CHECK((c >= u'a' && c <= u'f') || (c >= u'0' && c <= u'9') || c == u'-');
        NORV_FUZZ_CHECK(text.contains(QStringLiteral("note_") + *noteId + u'_'));
    }

    const NoteLinkData link = readNoteLinkData(text);
    NORV_FUZZ_CHECK(!link.title.isEmpty());
    const QString plain = noteLinkPlainTitle(text);
    NORV_FUZZ_CHECK(!text.isEmpty() || plain == QStringLiteral("노트"));

    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    const QJsonArray readings[] = {json.array(), QJsonArray{json.object()}, QJsonArray{text}};
    for (const QJsonArray& operations : readings) {
        const QString preview = noteContentPreview(operations);
        NORV_FUZZ_CHECK(!preview.contains(u'\n'));
        NORV_FUZZ_CHECK(preview == preview.trimmed());
        (void)embedDataText(operations.isEmpty() ? QJsonValue() : operations.first());
    }
    return 0;
}
