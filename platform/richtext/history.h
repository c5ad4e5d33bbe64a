#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/richtext/delta.h"
#include "platform/richtext/delta_tree.h"
#include "platform/richtext/selection.h"

namespace norv::richtext {

// Undo and redo of changes. Changes that follow each other within `groupInterval` form one step;
// at most `maxSteps` steps are kept. Times come from the program clock (norv::clock()).
class History {
public:
    struct Entry {
        Delta change;  // what was done
        Delta undo;    // what undoes it
        TextSelection selectionBefore;
        TextSelection selectionAfter;
    };

    std::chrono::milliseconds groupInterval{400};
    int maxSteps = 100;

    void record(const Delta& change, const Delta& undo, TextSelection before, TextSelection after);
    // Ends the current group: the next change starts a new step.
    void cutOff();
    void clear();

    bool hasUndo() const { return !undo_.empty(); }
    bool hasRedo() const { return !redo_.empty(); }
    // Moves the newest step to the redo stack and returns it.
    std::optional<Entry> takeUndo();
    // Moves the newest undone step back to the undo stack and returns it.
    std::optional<Entry> takeRedo();

private:
    // The newest step while changes keep joining it: its change and undo as trees, so that joining
    // one costs what the change touches, not the length of the step.
    struct OpenStep {
        DeltaTree change;
        DeltaTree undo;
    };
    // Writes the open step back into the newest entry.
    void closeStep();

    std::vector<Entry> undo_;
    std::vector<Entry> redo_;
    qint64 lastRecorded_ = 0;
    bool grouping_ = false;
    std::optional<OpenStep> open_;
};

}  // namespace norv::richtext
