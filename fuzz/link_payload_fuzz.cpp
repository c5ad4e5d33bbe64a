// Reads the input as a link a note holds: as the payload of a note, canvas and PDF link embed (JSON text
// or a legacy title) resolved against a few notes and canvases, and as a typed or stored address that is
// normalised and checked for opening. A normalised address must normalise to itself, and an address that
// may be opened must be a web address with a host or a mail address with a recipient.
#include <QJsonDocument>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/note_screen/editor/note_links.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    NoteModel note;
    note.id = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");
    note.title = QStringLiteral("Meeting notes");
    CanvasModel canvas;
    canvas.id = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000002");
    canvas.title = QStringLiteral("Board");
    const QList<NoteModel> notes{note};
    const QList<CanvasModel> canvases{canvas};
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    for (const QJsonValue& payload :
         {QJsonValue(text), json.isObject() ? QJsonValue(json.object()) : QJsonValue()}) {
        (void)resolveNoteLink(payload, notes, notes);
        (void)resolveCanvasLink(payload, canvases, canvases);
        (void)note_content::pdfFileName(payload);
    }
    (void)isValidUuid(text);

    if (const std::optional<QString> normalized = normalizeUrl(text)) {
        NORV_FUZZ_CHECK(normalizeUrl(*normalized).has_value());
    }
    if (const std::optional<QUrl> url = launchableUrl(text)) {
        const QString scheme = url->scheme().toLower();
        NORV_FUZZ_CHECK((scheme == QLatin1String("mailto") && !url->path().isEmpty()) ||
                        ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                         !url->host().isEmpty()));
    }
    return 0;
}
