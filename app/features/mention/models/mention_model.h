#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A `mentions` row lacked a required value or held one of the wrong type.
class MentionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of `mentions`: somebody answered a comment of `toUserId`. No value equality: every stream
// emission builds new records, so the same mention is recognised by its id.
class MentionModel {
public:
    QString id;
    QString commentId;
    QString fromUserId;
    QString toUserId;
    // The board post, or the note for a reply under a note.
    QString boardId;
    BackendTime createdAt;
    bool isRead = false;
    bool isAnonymous = false;
    std::optional<QString> anonymousName;
    QString content;

    // Who the mention names as its sender: the anonymous display name for an anonymous reply, else the
    // sender's user name.
    QString senderName(const QString& senderUserName) const;

    // Throws MentionFormatError for a missing required text or a value of the wrong type.
    static MentionModel fromJson(const QJsonObject& json);
    // All ten keys; created_at as ISO-8601 text: a time read with a zone is written in UTC, ending in "Z",
    // and a time without zone stays without one.
    QJsonObject toJson() const;
};

}  // namespace app
