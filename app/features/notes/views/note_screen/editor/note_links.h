#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"

// What the editor's links mean: ids, addresses and the items a link embed names. Plain logic over the
// screen's lists, so the embed views, the taps and the relation writes read links the same way.
namespace app {

// The whole text is 8-4-4-4-12 hexadecimal digits (either case).
bool isValidUuid(const QString& text);

// The address a typed or stored link stands for, in the parser's normalised form: without a scheme it is
// read as an https address. None for empty or unparsable text. A "host:port" text reads as a scheme and
// keeps no prefix.
std::optional<QString> normalizeUrl(const QString& text);

// The address a link tap may hand to the system: only http and https addresses with a host and mailto
// addresses with a recipient. Anything else (file, javascript, custom handlers) gives none.
std::optional<QUrl> launchableUrl(const QString& link);

// The item a note or canvas link embed names and the title it shows; an empty id makes a tap do nothing.
// The item of `items` with `id`, or null.
template <typename Item>
const Item* findById(const QList<Item>& items, const QString& id) {
    for (const Item& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

struct ResolvedLink {
    QString id;
    QString title;
    bool operator==(const ResolvedLink&) const = default;
};

// A "noteLink" payload: by id among `own`, then `accessible` ("Note Not Found" when in neither), or a legacy
// title matched in `accessible` (equal, else containing, else contained; first match wins).
ResolvedLink resolveNoteLink(const QJsonValue& payload, const QList<NoteModel>& own,
                             const QList<NoteModel>& accessible);
// A "canvasLink" payload: by id among `own`, then `accessible`; a missing one shows its stored title, else
// "Canvas Not Found". A legacy title is matched in `own`, then in `accessible`, as for notes.
ResolvedLink resolveCanvasLink(const QJsonValue& payload, const QList<CanvasModel>& own,
                               const QList<CanvasModel>& accessible);

}  // namespace app
