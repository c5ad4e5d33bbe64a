#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/richtext/delta.h"

// The steps of composing two deltas, shared by Delta::compose and DeltaTree.
namespace norv::richtext::detail {

// Stands for "everything that is left" when one side of a compose runs out.
inline constexpr qsizetype kEndless = std::numeric_limits<qsizetype>::max() / 4;

// The piece of at most `length` of `op` from `offset` on. Moves `offset` past it, or back to 0 with
// `usedUp` set when that was the rest of `op`.
inline Op takePiece(const Op& op, qsizetype& offset, qsizetype length, bool& usedUp) {
    const qsizetype from = offset;
    const qsizetype left = op.length() - offset;
    usedUp = length >= left;
    if (usedUp) {
        length = left;
        offset = 0;
    } else {
        offset += length;
    }
    if (from == 0 && length == op.length()) return op;
    return op.slice(from, length);
}

// Walks the operations of a delta, handing out pieces of a requested length.
class OpIterator {
public:
    explicit OpIterator(const std::vector<Op>& ops) : ops_(ops) {}

    bool hasNext() const { return peekLength() < kEndless; }
    qsizetype peekLength() const { return index_ < ops_.size() ? ops_[index_].length() - offset_ : kEndless; }
    // Past the end, an endless retain.
    Op::Kind peekKind() const { return index_ < ops_.size() ? ops_[index_].kind() : Op::Kind::Retain; }
    const Op* peek() const { return index_ < ops_.size() ? &ops_[index_] : nullptr; }

    Op next(qsizetype length = kEndless) {
        // Callers only read the kind of the endless retain and take its length from the other side.
        if (index_ >= ops_.size()) return Op::retain(std::min(length, kMaxOpLength));
        bool usedUp = false;
        Op piece = takePiece(ops_[index_], offset_, length, usedUp);
        if (usedUp) ++index_;
        return piece;
    }

    // Pushes what is left onto `delta`: the first piece normalised, the others copied as they are.
    void appendRest(Delta& delta) {
        if (!hasNext()) return;
        delta.push(next());
        delta.appendNormalised(ops_.begin() + static_cast<std::ptrdiff_t>(index_), ops_.end());
        index_ = ops_.size();
        offset_ = 0;
    }

private:
    const std::vector<Op>& ops_;
    size_t index_ = 0;
    qsizetype offset_ = 0;
};

// One step of the main loop of composing `self` then `other` onto `result`. True when `other` has run
// out and nothing more changes: the rest of `self` then goes over as it is (appendRest).
template <typename This, typename Other>
bool composeNext(This& self, Other& other, Delta& result) {
    if (other.peekKind() == Op::Kind::Insert) {
        result.push(other.next());
        return false;
    }
    if (self.peekKind() == Op::Kind::Delete) {
        result.push(self.next());
        return false;
    }
    const qsizetype length = std::min(self.peekLength(), other.peekLength());
    const Op thisOp = self.next(length);
    const Op otherOp = other.next(length);
    if (otherOp.isRetain()) {
        const Attributes attributes =
            composeAttributes(thisOp.attributes(), otherOp.attributes(), thisOp.isRetain());
        Op op = thisOp.isRetain() ? Op::retain(length, attributes) : thisOp;
        if (!thisOp.isRetain()) op.setAttributes(attributes);
        result.push(op);
        return !other.hasNext() && !result.ops().empty() && result.ops().back() == op;
    }
    // A delete of something we inserted cancels both.
    if (otherOp.isDelete() && thisOp.isRetain()) result.push(otherOp);
    return false;
}

}  // namespace norv::richtext::detail
