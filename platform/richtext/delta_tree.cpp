#include "platform/richtext/delta_tree.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/richtext/delta_compose.h"

namespace norv::richtext {

namespace {

using detail::kEndless;
using detail::OpIterator;

qsizetype inLengthOf(const Op& op) {
    return op.isInsert() ? 0 : op.length();
}

qsizetype outLengthOf(const Op& op) {
    return op.isDelete() ? 0 : op.length();
}

bool isPlainRetain(const Op& op) {
    return op.isRetain() && !op.hasAttributes();
}

}  // namespace

// Walks a tree's operations, taking them out of the tree one at a time as they are reached.
class DeltaTreeCursor {
public:
    DeltaTreeCursor(DeltaTree& tree, int rest) : tree_(tree), rest_(rest) {}

    bool hasNext() {
        load();
        return current_.has_value();
    }
    qsizetype peekLength() {
        load();
        return current_ ? current_->length() - offset_ : kEndless;
    }
    Op::Kind peekKind() {
        load();
        return current_ ? current_->kind() : Op::Kind::Retain;
    }
    const Op* peek() {
        load();
        return current_ ? &*current_ : nullptr;
    }

    Op next(qsizetype length = kEndless) {
        load();
        // Like OpIterator: only the kind of the endless retain is read, its length comes from the other side.
        if (!current_) return Op::retain(std::min(length, kMaxOpLength));
        bool usedUp = false;
        Op piece = detail::takePiece(*current_, offset_, length, usedUp);
        if (usedUp) current_.reset();
        return piece;
    }

    // Puts an operation taken out but not used yet back, so that rest() holds all that is left; false
    // when part of the current operation is used.
    bool unload() {
        if (current_ && offset_ == 0) {
            rest_ = tree_.merge(tree_.make(std::move(*current_)), rest_);
            current_.reset();
        }
        return !current_;
    }
    int& rest() { return rest_; }

private:
    void load() {
        if (!current_ && rest_ >= 0) {
            current_ = tree_.popFront(rest_);
            offset_ = 0;
        }
    }

    DeltaTree& tree_;
    int rest_;
    std::optional<Op> current_;
    qsizetype offset_ = 0;
};

// Builds the result of a compose as Delta::compose builds it, push by push, but keeps only the last
// few operations in a delta of its own: everything before them sits in the tree, where runs that pass
// through the compose unchanged are moved whole.
class DeltaTreeComposer {
public:
    explicit DeltaTreeComposer(DeltaTree& tree) : tree_(tree) {}

    void push(const Op& op) { tail_.push(op); }
    // Appended as it is, as Delta::compose copies some operations without pushing them.
    void pushAsIs(const Op& op) {
        const std::vector<Op> one{op};
        tail_.appendNormalised(one.cbegin(), one.cend());
    }
    void appendAsIs(int tree) {
        if (tree < 0) return;
        flush();
        out_ = tree_.merge(out_, tree);
        // A push looks at the last two operations at most.
        for (int i = 0; i < 2 && out_ >= 0; ++i) {
            std::vector<Op> front{tree_.popBack(out_)};
            front.insert(front.end(), tail_.ops().begin(), tail_.ops().end());
            tail_ = Delta();
            tail_.appendNormalised(front.cbegin(), front.cend());
        }
    }
    // Pushes the operations of a normalised run: once one of them lands as it is, so would the others.
    void appendPushed(int tree) {
        while (tree >= 0) {
            const Op op = tree_.popFront(tree);
            const size_t before = tail_.ops().size();
            tail_.push(op);
            if (tail_.ops().size() == before + 1 && tail_.ops().back() == op) break;
        }
        appendAsIs(tree);
    }

    // The main loop of Delta::compose, from where its start left off.
    template <typename This, typename Other>
    int run(This& self, Other& other) {
        while (self.hasNext() || other.hasNext()) {
            if constexpr (std::is_same_v<Other, DeltaTreeCursor>) {
                if (passUnderPlainRetain(self, other)) return finish();
                // It may have used up both sides; what would follow is only the endless retain that
                // finish() drops.
                if (!self.hasNext() && !other.hasNext()) break;
            }
            if (detail::composeNext(self, other, tail_)) {
                appendRest(self);
                return finish();
            }
        }
        return finish();
    }

private:
    bool endsWith(const Op& op) const { return !tail_.isEmpty() && tail_.ops().back() == op; }

    void flush() {
        for (const Op& op : tail_.ops()) out_ = tree_.merge(out_, tree_.make(op));
        tail_ = Delta();
    }

    int finish() {
        flush();
        if (out_ >= 0 && isPlainRetain(tree_.back(out_))) tree_.popBack(out_);
        return out_;
    }

    void appendRest(OpIterator& self) { self.appendRest(tail_); }
    void appendRest(DeltaTreeCursor& self) {
        if (!self.hasNext()) return;
        push(self.next());
        appendAsIs(std::exchange(self.rest(), -1));
    }

    // Under a plain retain of the first change, the operations of the tree come out as they are: the
    // ones that fit under it are moved in one piece. True when that ended the compose.
    bool passUnderPlainRetain(OpIterator& self, DeltaTreeCursor& other) {
        if (const Op* op = self.peek(); op && !isPlainRetain(*op)) return false;
        if (!other.unload() || other.rest() < 0) return false;
        auto [under, after] = tree_.split(other.rest(), self.peekLength(), DeltaTree::Measure::In);
        other.rest() = after;
        if (under < 0) return false;
        const Op last = tree_.back(under);
        const qsizetype covered = tree_.measure(under, DeltaTree::Measure::In);
        appendPushed(under);
        if (covered > 0) self.next(covered);
        if (other.hasNext() || !last.isRetain() || !endsWith(last)) return false;
        appendRest(self);
        return true;
    }

    DeltaTree& tree_;
    int out_ = -1;
    Delta tail_;
};

DeltaTree::DeltaTree(const Delta& delta) {
    for (const Op& op : delta.ops()) root_ = merge(root_, make(op));
}

bool DeltaTree::isNormalised(const Delta& delta) {
    const std::vector<Op>& ops = delta.ops();
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        if (op.length() <= 0) return false;
        if (i == 0) continue;
        const Op& previous = ops[i - 1];
        if (previous.isDelete() && !op.isRetain()) return false;
        if (previous.attributes() == op.attributes() &&
            ((previous.isText() && op.isText()) || (previous.isRetain() && op.isRetain())))
            return false;
    }
    return true;
}

void DeltaTree::followWith(const Delta& next) {
    DeltaTreeComposer composer(*this);
    OpIterator other(next.ops());
    int rest = std::exchange(root_, -1);
    // Our operations under a leading plain retain of `next` stay as they are.
    if (!next.isEmpty() && isPlainRetain(next.ops().front())) {
        const qsizetype length = next.ops().front().length();
        auto [under, after] = split(rest, length, Measure::Out);
        const qsizetype covered = measure(under, Measure::Out);
        if (covered > 0) other.next(covered);
        composer.appendAsIs(under);
        rest = after;
    }
    DeltaTreeCursor self(*this, rest);
    root_ = composer.run(self, other);
}

void DeltaTree::precedeWith(const Delta& first) {
    DeltaTreeComposer composer(*this);
    OpIterator self(first.ops());
    DeltaTreeCursor other(*this, std::exchange(root_, -1));
    // The operations of `first` under a leading plain retain of ours stay as they are.
    if (const Op* head = other.peek(); head && isPlainRetain(*head)) {
        const qsizetype length = head->length();
        qsizetype left = length;
        while (self.hasNext()) {
            if (self.peekKind() == Op::Kind::Delete) {
                composer.pushAsIs(self.next());
            } else if (self.peekLength() <= left) {
                left -= self.peekLength();
                composer.pushAsIs(self.next());
            } else {
                break;
            }
        }
        if (length - left > 0) other.next(length - left);
    }
    root_ = composer.run(self, other);
}

Delta DeltaTree::toDelta() const {
    std::vector<Op> ops;
    ops.reserve(static_cast<size_t>(opCount()));
    collect(root_, ops);
    Delta delta;
    delta.appendNormalised(ops.cbegin(), ops.cend());
    return delta;
}

qsizetype DeltaTree::opCount() const {
    return root_ < 0 ? 0 : nodes_[static_cast<size_t>(root_)].count;
}

// ---- the tree: a treap ordered by position, each node summing up its subtree ----

int DeltaTree::make(Op op) {
    int node;
    if (!free_.empty()) {
        node = free_.back();
        free_.pop_back();
    } else {
        node = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
    }
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    Node& n = nodes_[static_cast<size_t>(node)];
    n.op = std::move(op);
    n.priority = seed_;
    n.left = n.right = -1;
    update(node);
    return node;
}

void DeltaTree::release(int node) {
    nodes_[static_cast<size_t>(node)].op = Op();
    free_.push_back(node);
}

void DeltaTree::update(int node) {
    Node& n = nodes_[static_cast<size_t>(node)];
    n.inLength = inLengthOf(n.op) + measure(n.left, Measure::In) + measure(n.right, Measure::In);
    n.outLength = outLengthOf(n.op) + measure(n.left, Measure::Out) + measure(n.right, Measure::Out);
    n.count = 1 + (n.left < 0 ? 0 : nodes_[static_cast<size_t>(n.left)].count) +
              (n.right < 0 ? 0 : nodes_[static_cast<size_t>(n.right)].count);
}

qsizetype DeltaTree::measure(int node, Measure which) const {
    if (node < 0) return 0;
    const Node& n = nodes_[static_cast<size_t>(node)];
    return which == Measure::In ? n.inLength : n.outLength;
}

int DeltaTree::merge(int left, int right) {
    if (left < 0) return right;
    if (right < 0) return left;
    if (nodes_[static_cast<size_t>(left)].priority > nodes_[static_cast<size_t>(right)].priority) {
        const int merged = merge(nodes_[static_cast<size_t>(left)].right, right);
        nodes_[static_cast<size_t>(left)].right = merged;
        update(left);
        return left;
    }
    const int merged = merge(left, nodes_[static_cast<size_t>(right)].left);
    nodes_[static_cast<size_t>(right)].left = merged;
    update(right);
    return right;
}

std::pair<int, int> DeltaTree::split(int tree, qsizetype limit, Measure which) {
    if (tree < 0) return {-1, -1};
    const Node& n = nodes_[static_cast<size_t>(tree)];
    const qsizetype through =
        measure(n.left, which) + (which == Measure::In ? inLengthOf(n.op) : outLengthOf(n.op));
    if (through <= limit) {
        const auto [left, right] = split(n.right, limit - through, which);
        nodes_[static_cast<size_t>(tree)].right = left;
        update(tree);
        return {tree, right};
    }
    const auto [left, right] = split(n.left, limit, which);
    nodes_[static_cast<size_t>(tree)].left = right;
    update(tree);
    return {left, tree};
}

Op DeltaTree::popFront(int& tree) {
    return popEnd(tree, true);
}

Op DeltaTree::popBack(int& tree) {
    return popEnd(tree, false);
}

Op DeltaTree::popEnd(int& tree, bool front) {
    Node& n = nodes_[static_cast<size_t>(tree)];
    int& outer = front ? n.left : n.right;
    if (outer >= 0) {
        Op op = popEnd(outer, front);
        update(tree);
        return op;
    }
    const int node = tree;
    tree = front ? n.right : n.left;
    Op op = std::move(nodes_[static_cast<size_t>(node)].op);
    release(node);
    return op;
}

const Op& DeltaTree::back(int tree) const {
    while (nodes_[static_cast<size_t>(tree)].right >= 0) tree = nodes_[static_cast<size_t>(tree)].right;
    return nodes_[static_cast<size_t>(tree)].op;
}

void DeltaTree::collect(int tree, std::vector<Op>& ops) const {
    if (tree < 0) return;
    const Node& n = nodes_[static_cast<size_t>(tree)];
    collect(n.left, ops);
    ops.push_back(n.op);
    collect(n.right, ops);
}

}  // namespace norv::richtext
