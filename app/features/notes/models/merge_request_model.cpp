/*
 * Converts a `merge_requests` row between JSON and the record, key by key. A value that cannot be
 * read surfaces as MergeRequestFormatError.
 */
#include "app/features/notes/models/merge_request_model.h"

#include "app/common/row_reader.h"

namespace app {

MergeRequestModel MergeRequestModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "merge_requests", throwAs<MergeRequestFormatError>);
    MergeRequestModel m;
    m.id = row.text("id");
    // The one column that may be null here; toJson writes its absence back as an explicit null, so
    // the key is present either way.
    m.originalNoteId = row.optionalText("original_note_id");
    m.forkedNoteId = row.text("forked_note_id");
    m.previousVersionNoteId = row.text("previous_version_note_id");
    m.title = row.text("title");
    m.description = row.text("description");
    m.creatorId = row.text("creator_id");
    // Taken as any text: a status outside the three known ones is not rejected here, so code that
    // branches on it must cope with others.
    m.status = row.text("status");
    m.createdAt = row.time("created_at");
    return m;
}

QJsonObject MergeRequestModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("original_note_id"), orNull(originalNoteId));
    json.insert(QStringLiteral("previous_version_note_id"), previousVersionNoteId);
    json.insert(QStringLiteral("forked_note_id"), forkedNoteId);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("description"), description);
    json.insert(QStringLiteral("creator_id"), creatorId);
    json.insert(QStringLiteral("status"), status);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    return json;
}

}  // namespace app
