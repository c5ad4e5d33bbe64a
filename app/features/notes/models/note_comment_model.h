#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A `note_comments` row lacked a required value or held one of the wrong type.
class NoteCommentFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One comment on a note, one row of `note_comments`. Note comments are never anonymous.
class NoteCommentModel {
public:
    std::optional<QString> id;
    QString noteId;
    QString creatorId;
    // A reply begins with "@", the answered person's name and a blank.
    QString content;
    BackendTime createdAt;
    // The answered comment; none for a top-level comment.
    std::optional<QString> parentId;
    bool isAnonymous = false;

    // Throws NoteCommentFormatError; a missing or null `is_anonymous` reads as false.
    static NoteCommentModel fromJson(const QJsonObject& json);
    // Every key but `id`.
    QJsonObject toJson() const;
};

}  // namespace app
