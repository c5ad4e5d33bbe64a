/*
 * Describes a change to rich text as a list of operations that insert, retain or delete, and does
 * the arithmetic on such lists. The builder calls go through push(), which merges neighbours and
 * puts an insert ahead of a delete it follows. Composing two changes, inverting one and slicing
 * walk the lists with an OpIterator or operation by operation, while formatting is combined,
 * undone and compared by the attribute functions. A null attribute value stands for removing that
 * key. Reading JSON checks each operation and throws DeltaError on bad input.
 */
#include "platform/richtext/delta.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/richtext/delta_compose.h"

namespace norv::richtext {

namespace {

using detail::kEndless;
using detail::OpIterator;

// Reading a missing key from a JSON object gives undefined, while a null is written on purpose to
// remove a key; both mean there is no value to set.
bool isNullish(const QJsonValue& value) {
    return value.isNull() || value.isUndefined();
}

}  // namespace

// ---- Op ----

Op Op::insert(QString text, Attributes attributes) {
    Op op;
    op.kind_ = Kind::Insert;
    op.text_ = std::move(text);
    op.attributes_ = std::move(attributes);
    return op;
}

// The embed flag, not the content, tells the two kinds of insert apart; text_ stays empty here.
Op Op::insertEmbed(Embed embed, Attributes attributes) {
    Op op;
    op.kind_ = Kind::Insert;
    op.embed_ = true;
    op.embedValue_ = std::move(embed);
    op.attributes_ = std::move(attributes);
    return op;
}

namespace {

// Zero passes, since Delta::push() drops empty operations anyway. A negative or oversized count
// throws before an operation with it exists.
qsizetype checkedCount(qsizetype count) {
    if (count < 0 || count > kMaxOpLength)
        throw DeltaError("Operation length " + std::to_string(count) + " is out of range");
    return count;
}

}  // namespace

Op Op::retain(qsizetype count, Attributes attributes) {
    Op op;
    op.kind_ = Kind::Retain;
    op.count_ = checkedCount(count);
    op.attributes_ = std::move(attributes);
    return op;
}

Op Op::remove(qsizetype count) {
    Op op;
    op.kind_ = Kind::Delete;
    op.count_ = checkedCount(count);
    return op;
}

// Text counts in QString's UTF-16 units and an embed counts as 1, whatever its data.
qsizetype Op::length() const {
    if (kind_ != Kind::Insert) return count_;
    return embed_ ? 1 : text_.size();
}

// The offset matters only for text: insert "hello" sliced at 1 for 3 gives "ell". Retains and
// deletes are the same all along, so the new length is enough, and an embed comes back whole
// because it cannot be split.
Op Op::slice(qsizetype offset, qsizetype length) const {
    switch (kind_) {
        case Kind::Delete:
            return remove(length);
        case Kind::Retain:
            return retain(length, attributes_);
        case Kind::Insert:
            break;
    }
    if (embed_) return *this;
    return insert(text_.mid(offset, length), attributes_);
}

QJsonObject Op::toJson() const {
    QJsonObject object;
    switch (kind_) {
        case Kind::Insert:
            object.insert(QStringLiteral("insert"),
                          embed_ ? QJsonValue(embedValue_.toJson()) : QJsonValue(text_));
            break;
        case Kind::Retain:
            object.insert(QStringLiteral("retain"), static_cast<qint64>(count_));
            break;
        case Kind::Delete:
            object.insert(QStringLiteral("delete"), static_cast<qint64>(count_));
            break;
    }
    // A delete is written without attributes, in both the object and the text form.
    if (kind_ != Kind::Delete && !attributes_.isEmpty())
        object.insert(QStringLiteral("attributes"), attributes_.toJsonObject());
    return object;
}

// Writes the shape of toJson() straight into the caller's string without building JSON objects on
// the way. Each case opens the outer brace and the last line closes it.
void Op::appendJsonText(QString& out) const {
    switch (kind_) {
        case Kind::Insert:
            out += QLatin1String("{\"insert\":");
            if (embed_) {
                // The embed's one member, in a map of its own.
                out += QLatin1Char('{');
                // The qualified name is needed: inside this method the plain name would find the
                // member function and hide the free one.
                norv::richtext::appendJsonText(out, embedValue_.type);
                out += QLatin1Char(':');
                norv::richtext::appendJsonText(out, embedValue_.data);
                out += QLatin1Char('}');
            } else {
                norv::richtext::appendJsonText(out, text_);
            }
            break;
        case Kind::Retain:
            out += QLatin1String("{\"retain\":") + QString::number(count_);
            break;
        case Kind::Delete:
            out += QLatin1String("{\"delete\":") + QString::number(count_);
            break;
    }
    if (kind_ != Kind::Delete && !attributes_.isEmpty()) {
        out += QLatin1String(",\"attributes\":");
        attributes_.appendJsonText(out);
    }
    out += QLatin1Char('}');
}

// Looks for insert, then retain, then delete, and takes the first one present. Attributes are
// checked before that, so malformed ones throw even on a delete, which otherwise ignores them.
Op Op::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        throw DeltaError("Operation is not a map: " +
                         QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString());
    const QJsonObject object = value.toObject();
    Attributes attributes;
    const QJsonValue attributesValue = object.value(QStringLiteral("attributes"));
    if (attributesValue.isObject()) {
        attributes = attributesValue.toObject();
    } else if (!isNullish(attributesValue)) {
        throw DeltaError("Operation attributes are not a map");
    }
    auto count = [&](const QJsonValue& number, const char* what) {
        const double value = number.toDouble();
        // Written as a negated comparison so that NaN is refused too. 0 and 2.5 also throw: a
        // count is a whole number from 1 up.
        if (!number.isDouble() || !(value >= 1) || value != std::floor(value))
            throw DeltaError(std::string("Operation ") + what + " is not a count");
        // Has to be checked while the value is still a double, because casting one that does not
        // fit the integer type is undefined behaviour.
        if (value > double(kMaxOpLength)) throw DeltaError(std::string("Operation ") + what + " is too long");
        return static_cast<qsizetype>(value);
    };
    if (object.contains(QStringLiteral("insert"))) {
        const QJsonValue insert = object.value(QStringLiteral("insert"));
        // An empty string is accepted here and disappears when the operation is pushed onto a
        // delta.
        if (insert.isString()) return Op::insert(insert.toString(), attributes);
        if (insert.isObject()) {
            const QJsonObject embed = insert.toObject();
            // The single member's key becomes the embed's type and its value the data, so with
            // none or several there would be no clear type.
            if (embed.size() != 1) throw DeltaError("An embed must hold exactly one member");
            return Op::insertEmbed(Embed{embed.begin().key(), embed.begin().value()}, attributes);
        }
        throw DeltaError("Operation insert is neither text nor an embed");
    }
    if (object.contains(QStringLiteral("retain")))
        return Op::retain(count(object.value(QStringLiteral("retain")), "retain"), attributes);
    if (object.contains(QStringLiteral("delete")))
        return Op::remove(count(object.value(QStringLiteral("delete")), "delete"));
    throw DeltaError("Operation has no insert, retain or delete");
}

bool Op::operator==(const Op& other) const {
    if (kind_ != other.kind_ || embed_ != other.embed_ || attributes_ != other.attributes_) return false;
    // Retains and deletes have no content beyond their count and the attributes compared above.
    if (kind_ != Kind::Insert) return count_ == other.count_;
    return embed_ ? embedValue_ == other.embedValue_ : text_ == other.text_;
}

// ---- attributes ----

Attributes composeAttributes(const Attributes& a, const Attributes& b, bool keepNull) {
    // Keys of `a` keep their places; keys that `b` sets anew come after them.
    if (b.isEmpty() && (keepNull || a.isEmpty())) return a;
    // Take a with bold true and color red, and b with bold null and size 2. Without keepNull the
    // result is color red and size 2. With it, bold stays as null, so the removal can still act on
    // text the result is applied to later.
    Attributes result = a;
    if (!keepNull) {
        // Nulls already in a go as well, so without keepNull the result holds no null from either
        // side.
        for (auto it = result.begin(); it != result.end();) {
            if (isNullish(it.value()))
                it = result.erase(it);
            else
                ++it;
        }
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!keepNull && isNullish(it.value()))
            result.remove(QStringView(it.key()));
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

// Gives the formatting that undoes attributes on text that had base. With bold null and italic
// true applied over bold true, the first loop brings back bold true and the second sets italic to
// null.
Attributes invertAttributes(const Attributes& attributes, const Attributes& base) {
    Attributes result;
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (attributes.contains(it.key()) && attributes.value(it.key()) != it.value())
            result.insert(it.key(), it.value());
    }
    // A null for a key the base never had removed nothing, so there is nothing to undo.
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (!base.contains(it.key()) && !isNullish(it.value())) result.insert(it.key(), QJsonValue::Null);
    }
    return result;
}

// Gives the formatting that turns a into b. From bold true and size 1 to size 2 and italic true,
// it is bold null, size 2 and italic true.
Attributes diffAttributes(const Attributes& a, const Attributes& b) {
    Attributes result;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            result.insert(it.key(), QJsonValue::Null);
        else if (b.value(it.key()) != it.value())
            result.insert(it.key(), b.value(it.key()));
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key())) result.insert(it.key(), it.value());
    }
    return result;
}

// ---- Delta ----

Delta& Delta::insert(const QString& text, const Attributes& attributes) {
    if (text.isEmpty()) return *this;
    return push(Op::insert(text, attributes));
}

Delta& Delta::insert(const Embed& embed, const Attributes& attributes) {
    return push(Op::insertEmbed(embed, attributes));
}

Delta& Delta::retain(qsizetype count, const Attributes& attributes) {
    // Callers may pass a computed distance of 0 without testing it first. A negative count is
    // ignored here too and does not reach the check that throws.
    if (count <= 0) return *this;
    return push(Op::retain(count, attributes));
}

Delta& Delta::remove(qsizetype count) {
    if (count <= 0) return *this;
    return push(Op::remove(count));
}

// Keeps the list compact as it grows: empty operations vanish, and neighbours of the same kind
// with equal attributes become one, except embeds, which stay separate.
Delta& Delta::push(const Op& op) {
    if (op.length() <= 0) return *this;
    size_t index = ops_.size();
    if (index > 0) {
        Op& last = ops_[index - 1];
        // The limit is compared by subtraction, so the sum cannot overflow. Two deletes that would
        // exceed it together stay separate.
        if (last.isDelete() && op.isDelete() && last.length() <= kMaxOpLength - op.length()) {
            last = Op::remove(last.length() + op.length());
            return *this;
        }
        // An insert next to a delete goes first: both orders mean the same change.
        if (last.isDelete() && op.isInsert()) {
            // The index now points at the delete, so the insert is matched with what comes before
            // it. Pushing "b" onto insert "a", delete 2 gives insert "ab", delete 2.
            --index;
            // The delete is the only operation, so there is nothing before it to merge with.
            if (index == 0) {
                ops_.insert(ops_.begin(), op);
                return *this;
            }
        }
        Op& previous = ops_[index - 1];
        // Equal in any order of keys; the joined run keeps the order of the first.
        if (previous.attributes() == op.attributes()) {
            if (previous.isText() && op.isText()) {
                // Appended where it lies: a run merged from many pushes (the lines of a plain note) grows by
                // what is pushed, not by a new copy of all of it each time.
                previous.text_ += op.text();
                return *this;
            }
            if (previous.isRetain() && op.isRetain() && previous.length() <= kMaxOpLength - op.length()) {
                previous = Op::retain(previous.length() + op.length(), previous.attributes());
                return *this;
            }
        }
    }
    // The index is the end of the list, or the place of the trailing delete when an insert has to
    // go ahead of it.
    ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(index), op);
    return *this;
}

// Adds up all operations, deletes included, so it is neither the length of the text before the
// change nor the one after.
qsizetype Delta::length() const {
    qsizetype total = 0;
    for (const Op& op : ops_) total += op.length();
    return total;
}

// How much longer the document gets: insert "abc" with delete 1 gives 2, and retains add nothing.
// The result is negative when more is deleted than inserted.
qsizetype Delta::changeLength() const {
    qsizetype total = 0;
    for (const Op& op : ops_) {
        if (op.isInsert())
            total += op.length();
        else if (op.isDelete())
            total -= op.length();
    }
    return total;
}

Delta& Delta::chop() {
    // Retaining the rest without formatting says nothing, so it is dropped from the end. One with
    // attributes is kept, as it changes the text.
    if (!ops_.empty() && ops_.back().isRetain() && !ops_.back().hasAttributes()) ops_.pop_back();
    return *this;
}

// Gives one change with the effect of this one followed by other. The order matters, since the
// positions in other refer to the text as this change leaves it.
Delta Delta::compose(const Delta& other) const {
    OpIterator thisIter(ops_);
    OpIterator otherIter(other.ops_);
    Delta result;

    // A leading plain retain of `other` keeps our operations under it as they are (our deletes take
    // no room in it), so they are copied across whole instead of composed one by one.
    if (const Op* first = otherIter.peek(); first && first->isRetain() && !first->hasAttributes()) {
        // How much of the leading retain is not yet covered by operations copied across.
        qsizetype left = first->length();
        result.ops_.reserve(ops_.size() + other.ops_.size());
        while (thisIter.hasNext()) {
            if (thisIter.peekKind() == Op::Kind::Delete) {
                result.ops_.push_back(thisIter.next());
            } else if (thisIter.peekLength() <= left) {
                left -= thisIter.peekLength();
                result.ops_.push_back(thisIter.next());
            } else {
                // This operation reaches past the retain, so it has to be split and is left to the
                // general loop.
                break;
            }
        }
        // Skips the part already covered. With insert "abc", retain 4 under a leading retain of 5,
        // the insert is copied and 3 is skipped, leaving a retain of 2 to meet the retain of 4.
        if (first->length() - left > 0) otherIter.next(first->length() - left);
    }

    while (thisIter.hasNext() || otherIter.hasNext()) {
        // Nothing more to change: the rest of this delta stays as it is.
        if (detail::composeNext(thisIter, otherIter, result)) {
            thisIter.appendRest(result);
            return result.chop();
        }
    }
    return result.chop();
}

// Needs base to be the content before the change, as that is where deleted text and old formatting
// come from. With base "Hello", the change retain 1, insert "a", delete 2 gives "Halo"; its
// inverse is retain 1, insert "el", delete 1.
Delta Delta::invert(const Delta& base) const {
    Delta inverted;
    qsizetype baseIndex = 0;
    for (const Op& op : ops_) {
        if (op.isInsert()) {
            // Inserted text is not in the base, so the base index stays where it is.
            inverted.remove(op.length());
        } else if (op.isRetain() && !op.hasAttributes()) {
            inverted.retain(op.length());
            baseIndex += op.length();
        } else {
            const qsizetype length = op.length();
            // The stretch may hold several runs with different attributes, and each needs its own
            // inverse. A delete puts the run back as it was; a formatted retain restores that
            // run's old values.
            const Delta slice = base.slice(baseIndex, baseIndex + length);
            for (const Op& baseOp : slice.ops_) {
                if (op.isDelete())
                    inverted.push(baseOp);
                else
                    inverted.retain(baseOp.length(), invertAttributes(op.attributes(), baseOp.attributes()));
            }
            baseIndex += length;
        }
    }
    return inverted.chop();
}

Delta Delta::slice(qsizetype start, qsizetype end) const {
    // A negative end means up to the end of the delta.
    if (end < 0) end = kEndless;
    Delta result;
    OpIterator iter(ops_);
    qsizetype index = 0;
    while (index < end && iter.hasNext()) {
        // First steps up to start without crossing it, then takes pieces up to end. For "abc"
        // followed by a bold "de", the slice from 1 to 4 skips "a", takes "bc" and then the bold
        // "d".
        Op next = index < start ? iter.next(start - index) : iter.next(end - index);
        if (index >= start) result.ops_.push_back(next);
        index += next.length();
    }
    return result;
}

Delta Delta::concat(const Delta& other) const {
    Delta result = *this;
    if (!other.ops_.empty()) {
        // The first operation goes through push(), so it can merge with our last one at the seam.
        // The others are appended as they stand.
        result.push(other.ops_.front());
        result.ops_.insert(result.ops_.end(), other.ops_.begin() + 1, other.ops_.end());
    }
    return result;
}

// Follows a position through the change, with offset marking how far the walk has come in the
// changed text. Deletes therefore do not advance it, while inserts and retains do.
qsizetype Delta::transformPosition(qsizetype index, bool priority) const {
    // No delta reaches that far, and what its inserts add to it cannot wrap.
    index = std::min(index, kEndless);
    OpIterator iter(ops_);
    qsizetype offset = 0;
    // Runs on while the two are equal, so an insert exactly at the position is still considered.
    while (iter.hasNext() && offset <= index) {
        const qsizetype length = iter.peekLength();
        const Op::Kind kind = iter.peekKind();
        iter.next();
        if (kind == Op::Kind::Delete) {
            // A position inside the deleted range falls back to its start: for 5 with retain 2,
            // delete 4, the smaller of 4 and 3 is taken off, giving 2.
            index -= std::min(length, index - offset);
            continue;
        }
        // An insert before the position pushes it along. One exactly at it does so only without
        // priority: position 2 with retain 2, insert "ab" becomes 4, or stays 2 with priority.
        if (kind == Op::Kind::Insert && (offset < index || !priority)) index += length;
        offset += length;
    }
    return index;
}

QString Delta::toJsonText() const {
    QString out;
    out += QLatin1Char('[');
    for (size_t i = 0; i < ops_.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        ops_[i].appendJsonText(out);
    }
    out += QLatin1Char(']');
    return out;
}

QJsonArray Delta::toJson() const {
    QJsonArray array;
    for (const Op& op : ops_) array.append(op.toJson());
    return array;
}

Delta Delta::fromJson(const QJsonArray& ops) {
    Delta delta;
    // Pushing normalizes what is read: two neighbouring inserts "a" and "b" with equal attributes
    // come out as one "ab". A malformed operation throws, and no partial delta is returned.
    for (const QJsonValue& value : ops) delta.push(Op::fromJson(value));
    return delta;
}

}  // namespace norv::richtext
