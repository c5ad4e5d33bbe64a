#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/common/backend_time.h"

namespace app {

// A row of the notes tables lacked a required column or held one of the wrong type.
class NoteFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A note's rich-text operation list, held in one of two forms: as the list itself (the open note, and
// every content made here), or as its compact JSON text, deflated (the rows of a list read from the backend:
// parsed, a list of operations takes five to six times the bytes of its text, and the notes workspace holds
// every note the user may read; deflated, the text of prose takes about half its bytes). Converts to the
// list wherever one is needed; the text form is inflated and parsed again at each conversion, so code that
// reads one content many times converts it once.
class NoteContent {
public:
    NoteContent() = default;
    NoteContent(QJsonArray operations) : operations_(std::move(operations)) {}  // NOLINT: a list is a content
    // The compact form of `operations`: costs a serialization, so lists are compacted off the GUI thread.
    static NoteContent compacted(const QJsonArray& operations);

    operator QJsonArray() const { return toArray(); }  // NOLINT: read wherever a list is
    QJsonArray toArray() const;
    // The compact JSON text of the list (the form contents are compared and stored in as text).
    QByteArray toJsonText() const;
    bool isCompact() const { return !text_.isNull(); }
    // The bytes a compact content holds (its text deflated), shared by its copies; null otherwise.
    const QByteArray& held() const { return text_; }
    bool isEmpty() const { return isCompact() ? count_ == 0 : operations_.isEmpty(); }
    qsizetype size() const { return isCompact() ? count_ : operations_.size(); }

    // Equal when the lists are: two compact forms compare as texts, a list with a text parses the text.
    bool operator==(const NoteContent& other) const;
    bool operator==(const QJsonArray& operations) const { return *this == NoteContent(operations); }

private:
    QJsonArray operations_;
    QByteArray text_;  // the deflated text; null unless compact
    qsizetype count_ = 0;
};

// One row of `notes`. The id, title, content and the two flags change in place (insert, save, share).
class NoteModel {
public:
    std::optional<QString> id;
    QString title;
    // The rich-text operations, stored and returned unchanged.
    NoteContent content;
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
