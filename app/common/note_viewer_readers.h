#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace app {

// The readers of the read-only note viewers, over content other users wrote.

// The text an embed's data holds: a text as it is, nothing for null or absent data, any other JSON value
// in its compact text form.
QString embedDataText(const QJsonValue& data);

// The note id and title a "noteLink" embed's data gives, as the preview shows and taps it.
struct NoteLinkData {
    QString id;
    QString title;
    bool operator==(const NoteLinkData&) const = default;
};
// A JSON object gives its "id" and "title" texts (empty id and "Unknown Note" when absent or null), a JSON
// text is the title, anything else (or an id or title that is no text) leaves the raw data as the title;
// an empty title is "Unknown Note".
NoteLinkData readNoteLinkData(const QString& data);
// The title in a note link's plain-text form: the JSON object's "title" text ("노트" when absent or null),
// else the raw data ("노트" when empty).
QString noteLinkPlainTitle(const QString& data);

// The note id of a space file id: the first "note_" + 36 lower-case hex digits or hyphens + "_" + digits
// anywhere in it; none without one.
std::optional<QString> noteIdOfSpaceFileId(const QString& fileId);

// The text inserts of `operations` joined, every run of newlines one space, trimmed; embeds and anything
// else give nothing.
QString noteContentPreview(const QJsonArray& operations);

}  // namespace app
