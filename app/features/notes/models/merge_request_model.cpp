#include "app/features/notes/models/merge_request_model.h"

#include <QJsonValue>

#include "app/features/notes/models/note_model.h"

namespace app {

namespace {

[[noreturn]] void malformed(const QString& key, const char* expected) {
    throw MergeRequestFormatError(
        QStringLiteral("merge_requests.%1: expected %2").arg(key, QLatin1String(expected)).toStdString());
}

QString requiredText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (!value.isString()) malformed(key, "text");
    return value.toString();
}

}  // namespace

MergeRequestModel MergeRequestModel::fromJson(const QJsonObject& json) {
    MergeRequestModel m;
    m.id = requiredText(json, QStringLiteral("id"));
    const QJsonValue original = json.value(QStringLiteral("original_note_id"));
    if (!original.isNull() && !original.isUndefined()) {
        if (!original.isString()) malformed(QStringLiteral("original_note_id"), "text");
        m.originalNoteId = original.toString();
    }
    m.forkedNoteId = requiredText(json, QStringLiteral("forked_note_id"));
    m.previousVersionNoteId = requiredText(json, QStringLiteral("previous_version_note_id"));
    m.title = requiredText(json, QStringLiteral("title"));
    m.description = requiredText(json, QStringLiteral("description"));
    m.creatorId = requiredText(json, QStringLiteral("creator_id"));
    m.status = requiredText(json, QStringLiteral("status"));
    m.createdAt = parseBackendTime(requiredText(json, QStringLiteral("created_at")));
    if (!m.createdAt.isValid()) malformed(QStringLiteral("created_at"), "an ISO-8601 time");
    return m;
}

QJsonObject MergeRequestModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("original_note_id"),
                originalNoteId ? QJsonValue(*originalNoteId) : QJsonValue());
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
