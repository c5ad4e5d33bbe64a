/*
 * Keeps steps on an undo and a redo stack, where record() either merges a change into the newest
 * step or pushes a new one, and empties the redo stack both ways. While a step is open, its trees
 * in open_ are ahead of the deltas in undo_.back(), so closeStep() must run before that entry is
 * read, moved or covered by another.
 */
#include "platform/richtext/history.h"

#include "platform/async/clock.h"

namespace norv::richtext {

void History::record(const Delta& change, const Delta& undo, TextSelection before, TextSelection after) {
    const qint64 now = norv::clock().now().toMSecsSinceEpoch();
    const bool merge = grouping_ && !undo_.empty() && now - lastRecorded_ < groupInterval.count();
    if (merge) {
        // Keystrokes in quick succession undo together: the step's undo runs the newest inverse first.
        Entry& top = undo_.back();
        if (!open_ && DeltaTree::isNormalised(top.undo))
            open_ = OpenStep{DeltaTree(top.change), DeltaTree(top.undo)};
        if (open_ && DeltaTree::isNormalised(undo)) {
            open_->change.followWith(change);
            open_->undo.precedeWith(undo);
        } else {
            // The trees take only a normalised undo. They are written back first, or composing
            // onto the outdated entry would lose what they had gathered.
            closeStep();
            top.change = top.change.compose(change);
            top.undo = undo.compose(top.undo);
        }
        top.selectionAfter = after;
    } else {
        // Must come before the push, since closeStep() writes into whichever entry is last.
        closeStep();
        undo_.push_back(Entry{change, undo, before, after});
        // A negative maxSteps counts as 0, which drops even the step just pushed.
        const auto limit = static_cast<size_t>(std::max(maxSteps, 0));
        if (undo_.size() > limit)
            undo_.erase(undo_.begin(), undo_.begin() + static_cast<qsizetype>(undo_.size() - limit));
    }
    lastRecorded_ = now;
    grouping_ = true;
    redo_.clear();
}

void History::closeStep() {
    if (!open_) return;
    undo_.back().change = open_->change.toDelta();
    undo_.back().undo = open_->undo.toDelta();
    open_.reset();
}

void History::cutOff() {
    grouping_ = false;
}

void History::clear() {
    open_.reset();
    undo_.clear();
    redo_.clear();
    lastRecorded_ = 0;
    grouping_ = false;
}

std::optional<History::Entry> History::takeUndo() {
    if (undo_.empty()) return std::nullopt;
    closeStep();
    Entry entry = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(entry);
    return entry;
}

std::optional<History::Entry> History::takeRedo() {
    if (redo_.empty()) return std::nullopt;
    closeStep();
    Entry entry = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(entry);
    return entry;
}

}  // namespace norv::richtext
