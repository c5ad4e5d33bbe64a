/*
 * Tests that edits recorded close together become one undo step, and that the merged step equals
 * composing its changes by hand. The fixture puts a fake clock in place, so advancing it between
 * records decides whether two edits share a step. The larger test lets a document give the undo of
 * each change, records the pairs, and compares the step it takes back with plain Delta
 * composition. The last test leaves the history out and drives DeltaTree directly, adding changes
 * after and before a list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "platform/async/fake_clock.h"
#include "platform/richtext/delta_tree.h"
#include "platform/richtext/document.h"
#include "platform/richtext/history.h"
#include "tests/platform/richtext/model_json.h"

namespace {

using namespace norv::richtext;
using namespace std::chrono_literals;

// Members are built in declaration order, the clock before the scope that refers to it, and
// destroyed in reverse, so the scope is gone before its clock.
class HistoryTest : public ::testing::Test {
protected:
    norv::FakeClock clock;
    norv::ScopedClock scoped{clock};
    History history;

    // Records typing `text` at `at` in a document that has nothing else to say.
    void type(qsizetype at, const QString& text) {
        // The undo fits the document after the change: type(2, "c") records retain 2, insert c
        // against retain 2, remove 1, and the caret goes from 2 to 3.
        history.record(Delta().retain(at).insert(text), Delta().retain(at).remove(text.size()),
                       TextSelection::collapsed(at), TextSelection::collapsed(at + text.size()));
    }
};

// The gap counts from the latest change, not from the first: the third edit comes 409 ms after the
// first but 10 ms after the second, and all three end in one step.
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
    // The step keeps the selection from before its first edit and the one after its last, which
    // typed X at 1 and left the caret at 2.
    EXPECT_EQ(step->selectionBefore, TextSelection::collapsed(0));
    EXPECT_EQ(step->selectionAfter, TextSelection::collapsed(2));
}

TEST_F(HistoryTest, StepBoundaries) {
    struct Case {
        const char* name;
        // Runs between the two records. It gets the history as well, since some cases change that
        // and not just the time.
        std::function<void(History&, norv::FakeClock&)> between;
        int steps;
    };
    // 399 ms and 400 ms lie on either side of the default limit: a gap equal to the interval
    // already starts a new step.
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
        // A fresh history also puts groupInterval back to its default, which the last case
        // changes. The clock just runs on.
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
    // The step undone last is redone first; b stays on the redo stack until the new edit below
    // drops it.
    EXPECT_EQ(history.takeRedo()->change, Delta().insert("a"));
    EXPECT_TRUE(history.hasRedo());
    clock.advance(1s);
    type(1, "c");
    EXPECT_FALSE(history.hasRedo());
    history.clear();
    EXPECT_FALSE(history.hasUndo());
}

// Random edits of a document, each fitting the document the ones before it left.
class EditMaker {
public:
    explicit EditMaker(unsigned seed) : random_(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    Delta make(const Document& document) {
        const qsizetype length = document.length();
        // The highest position is that of the closing line break, so an insert goes before it at
        // the latest and the document still ends with a break.
        const qsizetype at = pick(0, int(length - 1));
        // Characters between the position and the closing break. Removals and bold ranges are
        // capped by it so that they leave that break alone: with length 10 and position 7, room is
        // 2 and a removal of 5 becomes 2.
        const qsizetype room = length - 1 - at;
        Delta change;
        change.retain(at);
        switch (pick(0, 7)) {
            case 0:
            case 1:
                // A pick of 0 counts as false, so about one insert in four is bold.
                change.insert(QStringLiteral("가b c").left(pick(1, 4)),
                              pick(0, 3) ? Attributes() : bold(true));
                break;
            case 2:
                change.insert(QStringLiteral("\n"), pick(0, 1) ? Attributes() : block());
                break;
            case 3:
                change.insert(Embed{QStringLiteral("hr"), QString()});
                break;
            case 4:
                change.remove(std::min<qsizetype>(pick(1, 5), room));
                break;
            case 5:
                change.insert(QStringLiteral("xy")).remove(std::min<qsizetype>(pick(1, 3), room));
                break;
            case 6:
                change.retain(std::min<qsizetype>(pick(1, 12), room),
                              bold(pick(0, 1) ? QJsonValue(true) : QJsonValue()));
                break;
            default: {
                // A line's format: the retain reaches its line break.
                const QString& plain = document.toPlainText();
                // Replaces the retain begun above. A break is found because the position is at
                // most that of the closing one, and its index in the plain text serves as a
                // document position.
                change = Delta().retain(plain.indexOf(QLatin1Char('\n'), at)).retain(1, block());
            }
        }
        return change;
    }

private:
    static Attributes bold(const QJsonValue& value) { return {{keys::bold, value}}; }
    Attributes block() {
        static const QJsonValue values[] = {QJsonValue(1), QJsonValue(2), QJsonValue()};
        return {{keys::header, values[pick(0, 2)]}};
    }

    std::mt19937 random_;
};

Document startingDocument() {
    Delta note;
    for (int i = 0; i < 12; ++i) {
        note.insert(QStringLiteral("줄 %1 plain ").arg(i))
            .insert(QStringLiteral("bold"), {{keys::bold, true}});
        note.insert(QStringLiteral("\n"),
                    i % 4 == 0 ? Attributes{{keys::list, list_values::bullet}} : Attributes());
    }
    return Document(note);
}

// Changes made one after another, each `change` with the `undo` that the document gave for it.
struct Edit {
    Delta change;
    Delta undo;
};

// `next` sees the document as the earlier edits left it. Composing changes the document and
// returns the undo for that state, so an edit's undo fits only once the later edits are undone.
std::vector<Edit> applyAll(Document& document, const std::function<Delta(const Document&, int)>& next,
                           int count) {
    std::vector<Edit> edits;
    for (int i = 0; i < count; ++i) {
        const Delta change = next(document, i);
        edits.push_back({change, document.compose(change)});
    }
    return edits;
}

TEST_F(HistoryTest, MergedStepEqualsComposingEveryChangeIntoTheWholeStep) {
    struct Case {
        const char* name;
        int count;
        std::function<Delta(const Document&, int)> next;
    };
    EditMaker maker(11);
    // Backspacing starts at 180, the last character before the closing break at 181, and goes down
    // to 31. A shorter starting document would put such positions out of range.
    const std::vector<Case> cases{
        {"typing_at_start", 200, [](const Document&, int) { return Delta().insert(QStringLiteral("a")); }},
        {"typing_in_the_middle", 200,
         [](const Document&, int i) { return Delta().retain(60 + i).insert(QStringLiteral("가")); }},
        {"typing_at_the_end", 200,
         [](const Document& d, int) { return Delta().retain(d.length() - 1).insert(QStringLiteral("z")); }},
        {"typing_lines", 120,
         [](const Document& d, int i) {
             return Delta()
                 .retain(d.length() - 1)
                 .insert(i % 5 == 4 ? QStringLiteral("\n") : QStringLiteral("w"));
         }},
        {"backspacing_from_the_middle", 150,
         [](const Document&, int i) { return Delta().retain(180 - i).remove(1); }},
        {"deleting_forward_at_the_start", 150, [](const Document&, int) { return Delta().remove(1); }},
        {"typing_then_backspacing_own_text", 200,
         [](const Document&, int i) {
             // Types at 40 to 139, then removes 139 down to 40, so the typed text cancels out.
             return i < 100 ? Delta().retain(40 + i).insert(QStringLiteral("q"))
                            : Delta().retain(239 - i).remove(1);
         }},
        {"formatting_as_typing_goes", 200,
         [](const Document&, int i) {
             // Step 3 sets italic on positions 31 and 32, step 6 clears it on 32 and 33, so later
             // formats overlap earlier ones.
             if (i % 3 == 0)
                 return Delta()
                     .retain(30 + i / 3)
                     .retain(2, {{keys::italic, i % 2 ? QJsonValue(true) : QJsonValue()}});
             return Delta().retain(30 + i).insert(QStringLiteral("f"));
         }},
        {"line_formats_everywhere", 60,
         [](const Document& d, int i) {
             // The search starts at length - 2 at the latest, so it finds a break; step 1 starts
             // at 37 and reaches the one at 44.
             const qsizetype at = d.toPlainText().indexOf(QLatin1Char('\n'), (i * 37) % (d.length() - 1));
             return Delta().retain(at).retain(1, {{keys::header, i % 3 ? QJsonValue(i % 3) : QJsonValue()}});
         }},
        {"embeds_in_and_out", 120,
         [](const Document&, int i) {
             // Step 0 puts an embed at 20 and step 1 removes the character behind it, at 21, so
             // each pair of steps brings the length back to 182.
             return i % 2 ? Delta().retain(20 + i).remove(1)
                          : Delta().retain(20 + i).insert(Embed{QStringLiteral("hr"), QString()});
         }},
        {"random_edits_anywhere", 600, [&maker](const Document& d, int) { return maker.make(d); }},
    };
    for (const Case& c : cases) {
        Document document = startingDocument();
        const Document before = document;
        const std::vector<Edit> edits = applyAll(document, c.next, c.count);

        // What the step was before trees: every change composed into the whole step.
        Delta change = edits.front().change;
        Delta undo = edits.front().undo;
        for (size_t i = 1; i < edits.size(); ++i) {
            change = change.compose(edits[i].change);
            // Undos compose the other way round: the newest runs first, as it is the one that fits
            // the final document.
            undo = edits[i].undo.compose(undo);
        }

        history = History();
        for (const Edit& edit : edits) {
            history.record(edit.change, edit.undo, TextSelection::collapsed(0), TextSelection::collapsed(0));
            // Small gaps keep the edits in one step, even though the 600 random ones together span
            // more than the default interval.
            clock.advance(1ms);
        }
        const auto step = history.takeUndo();
        ASSERT_TRUE(step.has_value()) << c.name;
        EXPECT_FALSE(history.hasUndo()) << c.name;
        EXPECT_EQ(test::jsonText(step->change), test::jsonText(change)) << c.name;
        EXPECT_EQ(test::jsonText(step->undo), test::jsonText(undo)) << c.name;

        // Matching lists are not enough: the undo must turn the final document back into the
        // first, and the step now on the redo stack must do the reverse.
        Document undone = document;
        undone.compose(step->undo);
        EXPECT_TRUE(undone == before) << c.name;
        Document redone = before;
        redone.compose(history.takeRedo()->change);
        EXPECT_TRUE(redone == document) << c.name;
    }
}

// Any operation lists, also ones no document gave (nulls in inserts, unnormalised lists through the
// history), compose as Delta::compose composes them.
TEST(DeltaTree, ComposesAsDeltaComposeDoes) {
    std::mt19937 random(5);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto attributes = [&]() -> Attributes {
        switch (pick(0, 4)) {
            case 0:
                return {{keys::bold, true}};
            case 1:
                return {{keys::bold, QJsonValue()}};
            case 2:
                return {{keys::italic, true}, {keys::bold, QJsonValue()}};
            default:
                return {};
        }
    };
    auto randomDelta = [&](int size) {
        Delta delta;
        for (int i = 0; i < size; ++i) {
            switch (pick(0, 4)) {
                case 0:
                    delta.retain(pick(1, 9), attributes());
                    break;
                case 1:
                    delta.remove(pick(1, 4));
                    break;
                case 2:
                    delta.insert(Embed{QStringLiteral("hr"), QString()}, attributes());
                    break;
                default:
                    delta.insert(QStringLiteral("abcdef").left(pick(1, 6)), attributes());
            }
        }
        return delta;
    };
    for (int round = 0; round < 40; ++round) {
        const Delta start = randomDelta(pick(0, 30));
        DeltaTree forward(start);
        DeltaTree backward(start);
        Delta expectedForward = start;
        Delta expectedBackward = start;
        for (int step = 0; step < 60; ++step) {
            // The leading retain spreads the edits over the list and can also run past its end.
            const Delta change = Delta().retain(pick(0, 80)).concat(randomDelta(pick(0, 4)));
            forward.followWith(change);
            expectedForward = expectedForward.compose(change);
            // Stops at the first difference, since each later step builds on this result.
            ASSERT_EQ(test::jsonText(forward.toDelta()), test::jsonText(expectedForward))
                << round << "/" << step;
            // Here the change runs first and the content of the tree follows it, the order in
            // which the undos of a merged step are composed.
            backward.precedeWith(change);
            expectedBackward = change.compose(expectedBackward);
            ASSERT_EQ(test::jsonText(backward.toDelta()), test::jsonText(expectedBackward))
                << round << "/" << step;
        }
    }
}

}  // namespace
