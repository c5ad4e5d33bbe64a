#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A `comments` row lacked a required value or held one of the wrong type.
class CommentFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One comment of a board post, one row of `comments`.
class CommentModel {
public:
    std::optional<QString> id;
    QString boardId;
    QString creatorId;
    bool isAnonymous = false;
    // The answered comment; none for a top-level comment.
    std::optional<QString> parentId;
    // A reply begins with "@", the answered person's name and a blank.
    QString content;
    BackendTime createdAt;
    std::optional<QString> anonymousName;

    // Throws CommentFormatError; `like_count` and `is_liked` of a row are not kept.
    static CommentModel fromJson(const QJsonObject& json);
    // Every key but `id`.
    QJsonObject toJson() const;
};

}  // namespace app
