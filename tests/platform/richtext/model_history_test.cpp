#include <gtest/gtest.h>

#include "platform/async/fake_clock.h"
#include "platform/richtext/history.h"

namespace {

using namespace norv::richtext;
using namespace std::chrono_literals;

class HistoryTest : public ::testing::Test {
protected:
    norv::FakeClock clock;
    norv::ScopedClock scoped{clock};
    History history;

    // Records typing `text` at `at` in a document that has nothing else to say.
    void type(qsizetype at, const QString& text) {
        history.record(Delta().retain(at).insert(text), Delta().retain(at).remove(text.size()),
                       TextSelection::collapsed(at), TextSelection::collapsed(at + text.size()));
    }
};

TEST_F(HistoryTest, MergedStepComposesChangesAndUndoesInReverse) {
    type(0, "ab");
    clock.advance(399ms);
    type(2, "c");
    clock.advance(10ms);
    type(1, "X");
    const auto step = history.takeUndo();
    ASSERT_TRUE(step.has_value());
    EXPECT_FALSE(history.hasUndo());
    EXPECT_EQ(step->change, Delta().insert("aXbc"));
    EXPECT_EQ(step->undo, Delta().remove(4));
    EXPECT_EQ(step->selectionBefore, TextSelection::collapsed(0));
    EXPECT_EQ(step->selectionAfter, TextSelection::collapsed(2));
}

TEST_F(HistoryTest, StepBoundaries) {
    struct Case {
        const char* name;
        std::function<void(History&, norv::FakeClock&)> between;
        int steps;
    };
    const std::vector<Case> cases{
        {"quick", [](History&, norv::FakeClock& c) { c.advance(399ms); }, 1},
        {"interval_reached", [](History&, norv::FakeClock& c) { c.advance(400ms); }, 2},
        {"cut_off", [](History& h, norv::FakeClock&) { h.cutOff(); }, 2},
        {"longer_interval",
         [](History& h, norv::FakeClock& c) {
             h.groupInterval = 2s;
             c.advance(1500ms);
         },
         1},
    };
    for (const Case& c : cases) {
        history = History();
        type(0, "a");
        c.between(history, clock);
        type(1, "b");
        int steps = 0;
        while (history.takeUndo()) ++steps;
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_TRUE(history.hasRedo()) << c.name;
    }
}

TEST_F(HistoryTest, UndoRedoMoveStepsBetweenStacksAndRecordingClearsRedo) {
    EXPECT_FALSE(history.takeUndo().has_value());
    EXPECT_FALSE(history.takeRedo().has_value());
    type(0, "a");
    clock.advance(1s);
    type(1, "b");
    EXPECT_EQ(history.takeUndo()->change, Delta().retain(1).insert("b"));
    EXPECT_EQ(history.takeUndo()->change, Delta().insert("a"));
    EXPECT_EQ(history.takeRedo()->change, Delta().insert("a"));
    EXPECT_TRUE(history.hasRedo());
    clock.advance(1s);
    type(1, "c");
    EXPECT_FALSE(history.hasRedo());
    history.clear();
    EXPECT_FALSE(history.hasUndo());
}

}  // namespace
