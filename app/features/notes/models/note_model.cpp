#include "app/features/notes/models/note_model.h"

#include <QHash>
#include <QJsonDocument>

#include "app/common/row_reader.h"

namespace app {

namespace {

// The fastest level: a note's text deflates nearly as far as at the default level, in a fraction of the
// time, and lists of thousands of notes are deflated at every read.
constexpr int kDeflateLevel = 1;

}  // namespace

NoteContent NoteContent::compacted(const QJsonArray& operations) {
    NoteContent content;
    content.text_ = qCompress(QJsonDocument(operations).toJson(QJsonDocument::Compact), kDeflateLevel);
    content.text_.squeeze();
    content.count_ = operations.size();
    return content;
}

QJsonArray NoteContent::toArray() const {
    if (!isCompact()) return operations_;
    return QJsonDocument::fromJson(qUncompress(text_)).array();
}

QByteArray NoteContent::toJsonText() const {
    return isCompact() ? qUncompress(text_) : QJsonDocument(operations_).toJson(QJsonDocument::Compact);
}

bool NoteContent::operator==(const NoteContent& other) const {
    // Deflating is deterministic (one level, one library): equal texts deflate to equal bytes, and unequal
    // ones to unequal bytes, as each inflates back to its own text.
    if (isCompact() && other.isCompact()) return text_ == other.text_;
    if (size() != other.size()) return false;
    return toArray() == other.toArray();
}

NoteModel NoteModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "notes", throwAs<NoteFormatError>);
    NoteModel note;
    note.id = row.optionalText("id");
    note.title = row.text("title");
    note.content = row.list("content");
    note.creator = row.text("creator_id");
    note.folder = row.optionalText("folder_id");
    note.shared = row.flag("is_shared");
    note.forkable = row.flag("can_fork");
    note.createdAt = row.time("created_at");
    note.likesCount = row.optionalInteger("likes_count").value_or(0);
    return note;
}

QJsonObject NoteModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("content"), content.toArray());
    json.insert(QStringLiteral("creator_id"), creator);
    json.insert(QStringLiteral("folder_id"), orNull(folder));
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
