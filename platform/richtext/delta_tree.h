#pragma once

#include <utility>
#include <vector>

#include "platform/richtext/delta.h"

namespace norv::richtext {

// A delta kept as a balanced tree of its operations, for a delta that many small changes are composed
// into (a history step that keeps growing). Composing a change walks only the operations the change
// reaches, plus a logarithmic search, where Delta::compose copies the whole list; the result is the
// very operation list Delta::compose gives.
class DeltaTree {
public:
    explicit DeltaTree(const Delta& delta = Delta());

    // Whether pushing the operations of `delta` one by one onto an empty delta gives them back
    // unchanged. precedeWith() passes runs of this delta through whole, where Delta::compose pushes
    // them one by one: both give the same only while this delta and every `first` are normalised.
    static bool isNormalised(const Delta& delta);

    // Becomes this.compose(next).
    void followWith(const Delta& next);
    // Becomes first.compose(this); this delta and `first` must be normalised.
    void precedeWith(const Delta& first);

    Delta toDelta() const;
    qsizetype opCount() const;

private:
    friend class DeltaTreeComposer;
    friend class DeltaTreeCursor;

    struct Node {
        Op op;
        qsizetype inLength = 0;   // retained and deleted: how much of the document before it covers
        qsizetype outLength = 0;  // retained and inserted: how much of the document after it covers
        qsizetype count = 0;
        quint32 priority = 0;
        int left = -1;
        int right = -1;
    };
    enum class Measure { In, Out };

    int make(Op op);
    void release(int node);
    void update(int node);
    qsizetype measure(int node, Measure which) const;
    int merge(int left, int right);
    // Splits off the leading operations whose running total of `which` stays within `limit`.
    std::pair<int, int> split(int tree, qsizetype limit, Measure which);
    Op popFront(int& tree);
    Op popBack(int& tree);
    Op popEnd(int& tree, bool front);
    const Op& back(int tree) const;
    void collect(int tree, std::vector<Op>& ops) const;

    std::vector<Node> nodes_;
    std::vector<int> free_;
    int root_ = -1;
    quint32 seed_ = 0x9E3779B9u;
};

}  // namespace norv::richtext
