#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/richtext/attribute.h"

namespace norv::richtext {

// The one character that stands for an embed in plain text.
inline constexpr QChar kEmbedChar = QChar(0xFFFC);

// An embedded object: its type and its payload, stored as {type: data}.
struct Embed {
    QString type;
    QJsonValue data;

    QJsonObject toJson() const { return QJsonObject{{type, data}}; }
    bool operator==(const Embed&) const = default;
};

// An operation list that cannot be read, or a change that does not fit its document.
class DeltaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest retain or delete an operation holds. Longer counts are refused (and merging stops there),
// so that no sum of lengths, position or offset computed from a delta can wrap.
inline constexpr qsizetype kMaxOpLength = std::numeric_limits<qint32>::max();

// One operation of a delta. Lengths count UTF-16 code units; an embed counts one.
class Op {
public:
    enum class Kind { Insert, Retain, Delete };

    static Op insert(QString text, Attributes attributes = {});
    static Op insertEmbed(Embed embed, Attributes attributes = {});
    // Throw DeltaError for a count below 0 or above kMaxOpLength.
    static Op retain(qsizetype count, Attributes attributes = {});
    static Op remove(qsizetype count);

    Kind kind() const { return kind_; }
    bool isInsert() const { return kind_ == Kind::Insert; }
    bool isRetain() const { return kind_ == Kind::Retain; }
    bool isDelete() const { return kind_ == Kind::Delete; }
    bool isEmbed() const { return kind_ == Kind::Insert && embed_; }
    bool isText() const { return kind_ == Kind::Insert && !embed_; }

    qsizetype length() const;
    // Inserted text; empty for an embed and for retains and deletes.
    const QString& text() const { return text_; }
    // The embed; only valid when isEmbed().
    const Embed& embed() const { return embedValue_; }
    const Attributes& attributes() const { return attributes_; }
    bool hasAttributes() const { return !attributes_.isEmpty(); }
    void setAttributes(Attributes attributes) { attributes_ = std::move(attributes); }

    // The part [offset, offset + length) of this operation (embeds and counts cannot be split
    // below one).
    Op slice(qsizetype offset, qsizetype length) const;

    // {"insert": ..., "attributes": ...}, {"retain": n, ...} or {"delete": n}.
    QJsonObject toJson() const;
    // The same as compact JSON text: the operation's member first, then its attributes in the order
    // they were set.
    void appendJsonText(QString& out) const;
    // Throws DeltaError for a map that is no operation, or whose count is not a whole number from 1 to
    // kMaxOpLength.
    static Op fromJson(const QJsonValue& value);

    bool operator==(const Op& other) const;

private:
    // Joins texts in place while merging.
    friend class Delta;

    Kind kind_ = Kind::Insert;
    bool embed_ = false;
    QString text_;
    Embed embedValue_;
    qsizetype count_ = 0;
    Attributes attributes_;
};

// A list of operations: either a document (inserts only) or a change to apply to one.
// Operations are normalised as they are pushed: empty ones are dropped, neighbours of the same kind
// with equal attributes are merged (texts joined; embeds are never merged; counts only up to
// kMaxOpLength), and an insert pushed right after a delete goes before it.
class Delta {
public:
    Delta() = default;

    Delta& insert(const QString& text, const Attributes& attributes = {});
    Delta& insert(const Embed& embed, const Attributes& attributes = {});
    Delta& retain(qsizetype count, const Attributes& attributes = {});
    Delta& remove(qsizetype count);
    Delta& push(const Op& op);

    const std::vector<Op>& ops() const { return ops_; }
    bool isEmpty() const { return ops_.empty(); }
    // Sum of all operation lengths.
    qsizetype length() const;
    // How much a change adds to its document's length.
    qsizetype changeLength() const;
    // Drops a trailing retain without attributes.
    Delta& chop();

    // The change of applying this, then `other`.
    Delta compose(const Delta& other) const;
    // For a change: the change that undoes it, given the document it applies to.
    Delta invert(const Delta& base) const;
    // The operations covering [start, end) of this delta's length; end < 0 means to the end.
    Delta slice(qsizetype start, qsizetype end = -1) const;
    Delta concat(const Delta& other) const;
    // Where a position of the document before this change ends up after it. Text inserted exactly
    // at the position pushes it along, unless `priority` is set.
    qsizetype transformPosition(qsizetype index, bool priority = false) const;

    // The operation list as JSON; attribute maps are omitted when empty.
    QJsonArray toJson() const;
    // The operation list as compact JSON text, keeping the order of attribute keys (a JSON object
    // would sort them): the form in which documents are printed and compared as text.
    QString toJsonText() const;
    // Throws DeltaError when an element is not an operation.
    static Delta fromJson(const QJsonArray& ops);
    // Reads the text form, keeping the order in which it lists attribute keys (a JSON object would sort
    // them). Throws DeltaError when the text is no JSON list of operations.
    static Delta fromJsonText(QStringView text);

    bool operator==(const Delta& other) const { return ops_ == other.ops_; }

    // Appends operations taken from a normalised delta after its first one, without normalising again.
    void appendNormalised(std::vector<Op>::const_iterator from, std::vector<Op>::const_iterator to) {
        ops_.insert(ops_.end(), from, to);
    }

private:
    std::vector<Op> ops_;
};

// Attribute algebra of changes (null values remove keys).
// `a` then `b`: b's values over a's; with keepNull false, null entries are dropped from the result.
Attributes composeAttributes(const Attributes& a, const Attributes& b, bool keepNull = false);
// What turns `base` formatted with `attributes` back into `base`.
Attributes invertAttributes(const Attributes& attributes, const Attributes& base);
// The change that turns `a` into `b` (keys of a missing in b become null).
Attributes diffAttributes(const Attributes& a, const Attributes& b);

}  // namespace norv::richtext
