/*
 * Turns loosely structured note content into plain values for display, without throwing on
 * malformed input. The two note link readers share `decodeEmbedJson` and fall back to the raw text
 * when it yields nothing they can use. The other readers work alone: one turns embed data into
 * text, one extracts a note id from a file id, and one flattens a list of insert operations into a
 * preview.
 */
#include "app/common/note_viewer_readers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace app {

namespace {

const QString kUnknownNoteTitle = QStringLiteral("Unknown Note");
const QString kPlainNoteTitle = QStringLiteral("노트");

// The one JSON value `text` holds (any kind, not only objects and arrays), or none.
std::optional<QJsonValue> decodeEmbedJson(const QString& text) {
    QJsonParseError error;
    // QJsonDocument accepts an object or array at the top level, so the text is wrapped in
    // brackets to let a bare string or number parse too. The size check then rejects text that was
    // not one value: empty text gives no elements and `1,2` gives two.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1)
        return std::nullopt;
    return wrapped.array().first();
}

}  // namespace

QString embedDataText(const QJsonValue& data) {
    if (data.isString()) return data.toString();
    if (data.isNull() || data.isUndefined()) return {};
    if (data.isObject())
        return QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    if (data.isArray())
        return QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
    if (data.isBool()) return data.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Seventeen significant digits are enough to restore the same double; a whole number such as 3
    // still prints as "3", but 0.1 prints as "0.10000000000000001".
    return QString::number(data.toDouble(), 'g', 17);
}

NoteLinkData readNoteLinkData(const QString& data) {
    NoteLinkData link{QString(), kUnknownNoteTitle};
    if (!data.isEmpty()) {
        const std::optional<QJsonValue> decoded = decodeEmbedJson(data);
        const NoteLinkData raw{QString(), data};
        if (decoded && decoded->isObject()) {
            const QJsonObject object = decoded->toObject();
            const QJsonValue id = object.value(QStringLiteral("id"));
            const QJsonValue title = object.value(QStringLiteral("title"));
            const bool idMissing = id.isUndefined() || id.isNull();
            const bool titleMissing = title.isUndefined() || title.isNull();
            // One field of the wrong type discards both: `{"id":5,"title":"Plan"}` yields an empty
            // id and the whole JSON text as title, not "Plan". A missing or null field is not an
            // error and takes its default below.
            if ((!idMissing && !id.isString()) || (!titleMissing && !title.isString())) {
                link = raw;
            } else {
                link.id = idMissing ? QString() : id.toString();
                link.title = titleMissing ? kUnknownNoteTitle : title.toString();
            }
        } else if (decoded && decoded->isString()) {
            link.title = decoded->toString();
        } else {
            link = raw;
        }
    }
    // Catches titles that were present but empty, as in `{"title":""}` or a JSON string of no
    // characters.
    if (link.title.isEmpty()) link.title = kUnknownNoteTitle;
    return link;
}

// Differs from `readNoteLinkData` in its fallbacks: a JSON string comes back raw, with its quotes,
// and an empty "title" in an object stays empty.
QString noteLinkPlainTitle(const QString& data) {
    const std::optional<QJsonValue> decoded = data.isEmpty() ? std::nullopt : decodeEmbedJson(data);
    if (decoded && decoded->isObject()) {
        const QJsonValue title = decoded->toObject().value(QStringLiteral("title"));
        if (title.isUndefined() || title.isNull()) return kPlainNoteTitle;
        if (title.isString()) return title.toString();
    }
    return data.isEmpty() ? kPlainNoteTitle : data;
}

std::optional<QString> noteIdOfSpaceFileId(const QString& fileId) {
    static const QRegularExpression kNoteFileId(QStringLiteral("note_([a-f0-9-]{36})_\\d+"));
    const QRegularExpressionMatch match = kNoteFileId.match(fileId);
    if (!match.hasMatch()) return std::nullopt;
    // Group 1 is the 36-character id without the "note_" prefix and the digits after the last
    // underscore.
    return match.captured(1);
}

QString noteContentPreview(const QJsonArray& operations) {
    static const QRegularExpression kNewlines(QStringLiteral("\\n+"));
    QString text;
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        if (insert.isString()) text += insert.toString();
    }
    // Newlines are collapsed after joining, so a run split between two inserts still becomes one
    // space: "Hello\n" and "\nworld" give "Hello world". Trimming comes last to remove the space
    // left by a leading or trailing newline.
    return text.replace(kNewlines, QStringLiteral(" ")).trimmed();
}

}  // namespace app
