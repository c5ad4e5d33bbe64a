#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

#include "app/common/models/image_embed.h"
#include "platform/richtext/delta.h"

namespace app {

// The stored form of a note's body (a rich-text operation list) and the embeds and attributes the notes
// workspace writes into it.
namespace note_content {

inline constexpr char kNoteLink[] = "noteLink";
inline constexpr char kCanvasLink[] = "canvasLink";
inline constexpr char kPdfLink[] = "pdfLink";
using image_embed::kImage;
inline constexpr char kHorizontalRule[] = "hr";
inline constexpr char kPlaceholder[] = "placeholder";

// A note or canvas link as read from its payload. A legacy link (a bare title) has no id and is
// resolved by title; a JSON link with a null or absent "id" has the empty id.
struct LinkTarget {
    std::optional<QString> id;
    std::optional<QString> title;

    bool isLegacy() const { return !id.has_value(); }
    bool operator==(const LinkTarget&) const = default;
};

// Reads a "noteLink"/"canvasLink" payload: JSON text of an object, an already decoded object, or
// anything else as a legacy title.
LinkTarget readLinkPayload(const QJsonValue& payload);
// {"id":…,"title":…} in that order, compact, non-ASCII characters as they are.
QString writeLinkPayload(const QString& id, const QString& title);
// The file name a "pdfLink" payload names.
QString pdfFileName(const QJsonValue& payload);

enum class LinkKind { Note, Canvas, Pdf };

struct DocumentLink {
    LinkKind kind;
    QJsonValue payload;
};

// The note, canvas and PDF links of a document, in document order.
QList<DocumentLink> findLinks(const QJsonArray& operations);

// The picture embeds' sizes and sources, shared with the other editors that show pictures.
using image_embed::imageSize;
using image_embed::imageStyle;
using image_embed::isRemoteImage;
using image_embed::readDimension;

// Hint text taken out of a document: where it stood in the cleaned document, and what it was.
struct PlaceholderRun {
    qsizetype position = 0;
    QString text;
    QJsonObject attributes;

    bool operator==(const PlaceholderRun&) const = default;
};

// The document without placeholder-marked text and without the "placeholder" key anywhere; what was
// taken out is appended to `taken` when given.
norv::richtext::Delta withoutPlaceholders(const norv::richtext::Delta& delta,
                                          QList<PlaceholderRun>* taken = nullptr);
QJsonArray withoutPlaceholders(const QJsonArray& operations, QList<PlaceholderRun>* taken = nullptr);
// Whether any operation's attributes hold the "placeholder" key (a read of the list, no rebuild).
bool mentionsPlaceholder(const QJsonArray& operations);

}  // namespace note_content

}  // namespace app
