#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A row of the notes tables lacked a required column or held one of the wrong type.
class NoteFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of `notes`. The id, title, content and the two flags change in place (insert, save, share).
class NoteModel {
public:
    std::optional<QString> id;
    QString title;
    // The rich-text operations, stored and returned unchanged.
    QJsonArray content;
    QString creator;
    std::optional<QString> folder;
    bool shared = false;
    bool forkable = false;
    BackendTime createdAt;
    qint64 likesCount = 0;

    // Throws NoteFormatError when title, creator_id or created_at is missing or content is not a list.
    static NoteModel fromJson(const QJsonObject& json);
    // Every column but `id`, in column order; the repository names the row by a filter.
    QJsonObject toJson() const;

    // Notes are the same when id and likes count agree; the other fields are not compared.
    bool operator==(const NoteModel& other) const;
};

size_t qHash(const NoteModel& note, size_t seed = 0) noexcept;

}  // namespace app
