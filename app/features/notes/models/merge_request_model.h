#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A `merge_requests` row lacked a required text or held a value of the wrong type.
class MergeRequestFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of `merge_requests`: a proposal to copy a fork's title and content over a shared note.
// Immutable once read; no value equality (every stream emission builds new records).
class MergeRequestModel {
public:
    QString id;
    // Null once the note it targeted is gone.
    std::optional<QString> originalNoteId;
    QString forkedNoteId;
    QString previousVersionNoteId;
    QString title;
    QString description;
    QString creatorId;
    // "open", "merged" or "rejected".
    QString status;
    BackendTime createdAt;

    // Throws MergeRequestFormatError for a missing, null or non-text value (original_note_id may be
    // missing or null) and for a created_at that is not ISO-8601.
    static MergeRequestModel fromJson(const QJsonObject& json);
    // All nine keys; original_note_id is null when there is none.
    QJsonObject toJson() const;
};

}  // namespace app
