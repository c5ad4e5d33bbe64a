#include "app/features/notes/models/note_model.h"

#include <QHash>

#include "app/features/notes/models/row_reading.h"
#include "platform/async/clock.h"

namespace app {

using namespace notes_rows;

QDateTime parseBackendTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A time with an offset is held in UTC so that it is written back ending in "Z".
    if (time.isValid() && time.timeSpec() == Qt::OffsetFromUTC) time = time.toUTC();
    return time;
}

QString formatBackendTime(const QDateTime& time) {
    return time.toString(Qt::ISODateWithMs);
}

QDateTime localNow() {
    const QDateTime now = norv::clock().now().toLocalTime();
    return QDateTime(now.date(), now.time(), Qt::LocalTime);
}

NoteModel NoteModel::fromJson(const QJsonObject& json) {
    static constexpr char table[] = "notes";
    NoteModel note;
    note.id = optionalText(json, table, QStringLiteral("id"));
    note.title = requiredText(json, table, QStringLiteral("title"));
    const QJsonValue content = json.value(QStringLiteral("content"));
    if (!content.isArray()) throw NoteFormatError("notes.content: expected a list");
    note.content = content.toArray();
    note.creator = requiredText(json, table, QStringLiteral("creator_id"));
    note.folder = optionalText(json, table, QStringLiteral("folder_id"));
    note.shared = flag(json, table, QStringLiteral("is_shared"));
    note.forkable = flag(json, table, QStringLiteral("can_fork"));
    note.createdAt = requiredTime(json, table, QStringLiteral("created_at"));
    note.likesCount = count(json, table, QStringLiteral("likes_count"));
    return note;
}

QJsonObject NoteModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("creator_id"), creator);
    json.insert(QStringLiteral("folder_id"), nullable(folder));
    json.insert(QStringLiteral("is_shared"), shared);
    json.insert(QStringLiteral("can_fork"), forkable);
    json.insert(QStringLiteral("likes_count"), likesCount);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    return json;
}

bool NoteModel::operator==(const NoteModel& other) const {
    return id == other.id && likesCount == other.likesCount;
}

size_t qHash(const NoteModel& note, size_t seed) noexcept {
    using ::qHash;
    // Exclusive or of the two parts, so that it agrees with operator==.
    const size_t idHash = note.id ? qHash(*note.id) : 0;
    return (idHash ^ qHash(note.likesCount)) ^ seed;
}

}  // namespace app
