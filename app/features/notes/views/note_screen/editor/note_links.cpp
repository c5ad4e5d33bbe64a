/*
 * Turns link text and link embeds into something the editor can show or open. Addresses pass
 * through normalizeUrl, which supplies a missing scheme, and launchableUrl then lets only certain
 * schemes on. Embeds are resolved by id when they carry one and otherwise by a search on titles.
 * The functions keep no state between calls beyond compiled patterns and constants.
 */
#include "app/features/notes/views/note_screen/editor/note_links.h"

#include <QRegularExpression>
#include <functional>

#include "app/features/notes/models/note_content.h"

namespace app {

namespace {

const QString kNoteNotFound = QStringLiteral("Note Not Found");
const QString kCanvasNotFound = QStringLiteral("Canvas Not Found");

std::optional<QUrl> parsed(const QString& text) {
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// Whether the text begins with a scheme and its colon: such a text that does not parse is no address,
// whereas a text without one may still read as a host once "https://" stands before it.
bool startsWithScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    return scheme.match(text).hasMatch();
}

// The first item whose title equals `title`, else contains it, else is contained in it.
template <typename Item>
const Item* matchByTitle(const QList<Item>& items, const QString& title,
                         const std::function<QString(const Item&)>& titleOf) {
    // Three full passes, so an exact title late in the list beats a partial one before it: "Plan"
    // picks "Plan" even after "Plan B". The result points into `items` and must not outlive it.
    for (const Item& item : items)
        if (titleOf(item) == title) return &item;
    for (const Item& item : items)
        if (titleOf(item).contains(title)) return &item;
    for (const Item& item : items)
        if (title.contains(titleOf(item))) return &item;
    return nullptr;
}

}  // namespace

bool isValidUuid(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

std::optional<QString> normalizeUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    std::optional<QUrl> url = parsed(trimmed);
    if (!url && startsWithScheme(trimmed)) return std::nullopt;
    // A bare host name parses as a relative path with no scheme; a numeric host with a port does
    // not parse at all. Both get the prefix.
    if (!url || url->scheme().isEmpty()) url = parsed(QStringLiteral("https://") + trimmed);
    if (!url) return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

std::optional<QUrl> launchableUrl(const QString& link) {
    const std::optional<QString> normalized = normalizeUrl(link);
    if (!normalized) return std::nullopt;
    const std::optional<QUrl> url = parsed(*normalized);
    if (!url) return std::nullopt;
    const QString scheme = url->scheme().toLower();
    // A scheme alone is not enough, as an address can parse without a host. For mailto the
    // recipient is in the path.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url->host().isEmpty())
        return url;
    if (scheme == QLatin1String("mailto") && !url->path().isEmpty()) return url;
    return std::nullopt;
}

ResolvedLink resolveNoteLink(const QJsonValue& payload, const QList<NoteModel>& own,
                             const QList<NoteModel>& accessible) {
    const note_content::LinkTarget target = note_content::readLinkPayload(payload);
    if (!target.isLegacy()) {
        // Another user's shared note is among the accessible ones only; a tap opens it from there too.
        const NoteModel* note = findById(own, *target.id);
        if (!note) note = findById(accessible, *target.id);
        // The id is kept even when no note was found; only the title falls back.
        return {*target.id, note ? note->title : kNoteNotFound};
    }
    const QString title = target.title.value_or(QString());
    const NoteModel* match =
        matchByTitle<NoteModel>(accessible, title, [](const NoteModel& note) { return note.title; });
    if (!match) return {QString(), title};
    // A match without an id of its own still lends its title.
    return {match->id.value_or(QString()), match->title};
}

ResolvedLink resolveCanvasLink(const QJsonValue& payload, const QList<CanvasModel>& own,
                               const QList<CanvasModel>& accessible) {
    const note_content::LinkTarget target = note_content::readLinkPayload(payload);
    if (!target.isLegacy()) {
        const CanvasModel* canvas = findById(own, *target.id);
        if (!canvas) canvas = findById(accessible, *target.id);
        // An untitled canvas falls through to the stored title, so "Sketch" in the payload is
        // shown for it.
        if (canvas && !canvas->title.isEmpty()) return {*target.id, canvas->title};
        return {*target.id, target.title.value_or(kCanvasNotFound)};
    }
    const QString title = target.title.value_or(QString());
    const auto titleOf = [](const CanvasModel& canvas) { return canvas.title; };
    // Own canvases are searched through all three passes first, so a partial match there beats an
    // exact one in `accessible`.
    const CanvasModel* match = matchByTitle<CanvasModel>(own, title, titleOf);
    if (!match) match = matchByTitle<CanvasModel>(accessible, title, titleOf);
    if (!match) return {QString(), title};
    return {match->id.value_or(QString()), match->title};
}

}  // namespace app
