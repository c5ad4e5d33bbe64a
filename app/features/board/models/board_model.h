#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A `boards` row lacked a required value or held one of the wrong type.
class BoardFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One post of the community board, one row of `boards`.
class BoardModel {
public:
    // None until the backend stored the post.
    std::optional<QString> id;
    // As typed, not trimmed.
    QString title;
    // The gallery, compared by exact equality (emoji included).
    QString boardName;
    // The body as a Delta operation list; every item a map.
    QJsonArray content;
    // The real author, also of an anonymous post.
    QString creatorId;
    BackendTime createdAt;
    BackendTime updatedAt;
    // Kept by the backend as the number of the post's likes; what the app sends is ignored.
    qint64 likeCount = 0;
    bool isAnonymous = false;
    std::optional<QString> anonymousName;

    // Throws BoardFormatError for a missing or mistyped column.
    static BoardModel fromJson(const QJsonObject& json);
    // Every column but `id`, in declared order.
    QJsonObject toJson() const;
};

}  // namespace app
