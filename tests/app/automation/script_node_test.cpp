/*
 * Fixes the rules of a script node as a plain value: execution modes fitted to cells, ids and
 * sharing fields filled in by its factories, link lists without repeats, edit rights, and the
 * order in which linked nodes run. Nodes refer to each other by id alone, so the order is worked
 * out from the list passed in, and an id may name a node that is not there. Rules with several
 * inputs are written as tables of named cases, each run as its own test.
 */
#include "app/features/automation/models/script_node.h"

#include <gtest/gtest.h>

#include <QSet>

#include "app/features/automation/models/custom_script_model.h"
#include "platform/async/fake_clock.h"
#include "tests/support/case_name.h"

namespace app {
namespace {

using norv::test::CaseName;

// Reduces nodes to their ids, in order, so that a failed comparison prints names and not pointers.
QStringList idsOf(const QList<ScriptNodePtr>& nodes) {
    QStringList ids;
    for (const ScriptNodePtr& node : nodes) ids.append(node->id);
    return ids;
}

// No value in modes means that none were given, which is a different input from an empty list.
struct PaddingCase {
    const char* name;
    QStringList cells;
    std::optional<QStringList> modes;
    QStringList expected;
};

class ScriptNodePadding : public ::testing::TestWithParam<PaddingCase> {};

// The constructor fits the modes to the cells and leaves the cells alone: missing modes are filled
// with "inline" at the end and surplus ones are cut. Afterwards both lists have the same length,
// so the mode at an index belongs to the cell at that index.
TEST_P(ScriptNodePadding, ModesMatchTheCells) {
    const PaddingCase& c = GetParam();
    const ScriptNode node(QStringLiteral("n"), QStringLiteral("N"),
                          {.customScriptCells = c.cells, .customScriptExecutionModes = c.modes});
    EXPECT_EQ(node.customScriptExecutionModes, c.expected);
    EXPECT_EQ(node.customScriptCells, c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptNodePadding,
    ::testing::Values(PaddingCase{"three cells and no modes",
                                  {"a", "b", "c"},
                                  std::nullopt,
                                  {"inline", "inline", "inline"}},
                      PaddingCase{"two modes for three cells are filled up",
                                  {"a", "b", "c"},
                                  QStringList{"subprocess", "inline"},
                                  {"subprocess", "inline", "inline"}},
                      PaddingCase{"one cell keeps the first of two modes",
                                  {"a"},
                                  QStringList{"subprocess", "inline"},
                                  {"subprocess"}},
                      PaddingCase{"no cells and no modes", {}, std::nullopt, {}},
                      PaddingCase{"modes without cells are dropped", {}, QStringList{"subprocess"}, {}}),
    CaseName());

// Reading compares the stored text exactly, upper and lower case included. The capitalised
// "Subprocess" and the empty string fall back to Inline without an error. The toString form is a
// separate text and not the stored one.
TEST(PythonExecutionMode, StoredFormAndText) {
    EXPECT_EQ(pythonExecutionModeToStorage(PythonExecutionMode::Inline), "inline");
    EXPECT_EQ(pythonExecutionModeToStorage(PythonExecutionMode::Subprocess), "subprocess");
    EXPECT_EQ(pythonExecutionModeFromStorage("subprocess"), PythonExecutionMode::Subprocess);
    EXPECT_EQ(pythonExecutionModeFromStorage("Subprocess"), PythonExecutionMode::Inline);
    EXPECT_EQ(pythonExecutionModeFromStorage(""), PythonExecutionMode::Inline);
    EXPECT_EQ(pythonExecutionModeFromStorage("inline"), PythonExecutionMode::Inline);
    EXPECT_EQ(toString(PythonExecutionMode::Inline), "PythonExecutionMode.inline");
    EXPECT_EQ(toString(PythonExecutionMode::Subprocess), "PythonExecutionMode.subprocess");
}

// These calls change this node alone, so whoever links two nodes has to update the other end too.
// As an id is held at most once, removing its first occurrence removes it altogether, and removing
// an unknown id changes nothing.
TEST(ScriptNode, LinksHoldNoRepeatsAndRemoveTheFirstOccurrence) {
    ScriptNode node(QStringLiteral("a"), QStringLiteral("A"));
    node.addConnection("b");
    node.addConnection("b");
    node.addConnection("c");
    EXPECT_EQ(node.nextNodeIds, QStringList({"b", "c"}));
    node.addPreviousConnection("x");
    node.addPreviousConnection("x");
    EXPECT_EQ(node.previousNodeIds, QStringList({"x"}));
    node.removeConnection("b");
    node.removeConnection("missing");
    EXPECT_EQ(node.nextNodeIds, QStringList({"c"}));
    node.removePreviousConnection("x");
    EXPECT_TRUE(node.previousNodeIds.isEmpty());
}

TEST(ScriptNode, CustomScriptNodesMadeInOneMillisecondDiffer) {
    // With the clock standing still every id gets the same time part, so the ids can differ only
    // through what comes after it. On a running clock the test could pass just because time had
    // moved on.
    norv::FakeClock clock(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    const norv::ScopedClock installed(clock);
    QSet<QString> ids;
    for (int i = 0; i < 5; ++i) {
        const ScriptNodePtr node = ScriptNode::customScript(QStringLiteral("u1"));
        EXPECT_TRUE(node->id.startsWith("custom_1700000000123")) << node->id.toStdString();
        EXPECT_EQ(node->name, "Custom Script");
        EXPECT_TRUE(node->isCustomScript);
        EXPECT_EQ(node->userId, "u1");
        EXPECT_FALSE(node->isPublic);
        EXPECT_EQ(node->shareLevel, "private");
        EXPECT_TRUE(node->customScriptCells.isEmpty());
        EXPECT_TRUE(node->customScriptExecutionModes.isEmpty());
        // A set drops repeats, so five entries at the end mean five different ids.
        ids.insert(node->id);
    }
    EXPECT_EQ(ids.size(), 5);
}

// The node's id gets a prefix while originalScriptId keeps the bare "s9", which is what still
// leads back to the stored script.
TEST(ScriptNode, FromCustomScriptModelCarriesTheScript) {
    CustomScriptModel script;
    script.id = "s9";
    script.userId = "owner";
    script.name = "Tool";
    script.description = "does things";
    script.isPublic = true;
    script.shareLevel = "view_only";
    // The cells are added in an order that is not alphabetical, so any sorting on the way into the
    // node would show. No mode is set on them, and each ends up as "inline".
    for (const char* code : {"print(2)", "print(1)"}) {
        CustomScriptCellModel cell;
        cell.codeContent = code;
        script.cells.append(cell);
    }
    const ScriptNodePtr node = ScriptNode::fromCustomScriptModel(script);
    EXPECT_EQ(node->id, "server_script_s9");
    EXPECT_EQ(node->name, "Tool");
    EXPECT_EQ(node->description, "does things");
    EXPECT_TRUE(node->isCustomScript);
    EXPECT_EQ(node->customScriptCells, QStringList({"print(2)", "print(1)"}));
    EXPECT_EQ(node->customScriptExecutionModes, QStringList({"inline", "inline"}));
    EXPECT_EQ(node->userId, "owner");
    EXPECT_TRUE(node->isPublic);
    EXPECT_EQ(node->shareLevel, "view_only");
    EXPECT_EQ(node->originalScriptId, "s9");
}

// A node without parent or root, which is enough here because the order is computed from a plain
// list.
ScriptNodePtr node(const char* id) {
    return std::make_shared<ScriptNode>(id, id);
}

// Both ends are written: the next list says whom a finished node may release, and the previous
// list what a node waits for. Some cases below set just one end on purpose.
void link(const ScriptNodePtr& from, const ScriptNodePtr& to) {
    from->addConnection(to->id);
    to->addPreviousConnection(from->id);
}

// The graph comes from a function and not as ready nodes, so it is built inside the test. The
// parameters are created when tests are registered, and nodes kept in them would be shared by
// every run of a case.
struct OrderCase {
    const char* name;
    std::function<QList<ScriptNodePtr>()> build;
    QStringList expected;
};

class ExecutionOrder : public ::testing::TestWithParam<OrderCase> {};

// Besides the order, this checks that the calculation leaves the nodes as they were. Ticking off
// finished links in the nodes' own lists would give the right order once and lose the scenario's
// links.
TEST_P(ExecutionOrder, FollowsTheLinks) {
    const QList<ScriptNodePtr> nodes = GetParam().build();
    QList<QStringList> linksBefore;
    for (const ScriptNodePtr& n : nodes) linksBefore.append(n->nextNodeIds + n->previousNodeIds);
    EXPECT_EQ(idsOf(ScriptNode::calculateExecutionOrder(nodes)), GetParam().expected);
    QList<QStringList> linksAfter;
    for (const ScriptNodePtr& n : nodes) linksAfter.append(n->nextNodeIds + n->previousNodeIds);
    EXPECT_EQ(linksAfter, linksBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionOrder,
    ::testing::Values(OrderCase{"diamond given backwards",
                                [] {
                                    // A alone waits for nothing, so it runs first and releases B
                                    // and C in the order of its links, although C comes before B
                                    // in the list given. D has two predecessors and has to wait
                                    // for both.
                                    auto a = node("A"), b = node("B"), c = node("C"), d = node("D");
                                    link(a, b);
                                    link(a, c);
                                    link(b, d);
                                    link(c, d);
                                    return QList<ScriptNodePtr>{d, c, b, a};
                                },
                                {"A", "B", "C", "D"}},
                      OrderCase{"independent nodes keep their order",
                                [] {
                                    // With no links every node is ready from the start, and the
                                    // order given is kept.
                                    return QList<ScriptNodePtr>{node("Z"), node("Y"), node("X")};
                                },
                                {"Z", "Y", "X"}},
                      OrderCase{"a cycle is left out",
                                [] {
                                    // A and B wait for each other, so neither becomes ready. They
                                    // are left out without an error, and C still runs.
                                    auto a = node("A"), b = node("B"), c = node("C");
                                    link(a, b);
                                    link(b, a);
                                    return QList<ScriptNodePtr>{a, b, c};
                                },
                                {"C"}},
                      OrderCase{"a node after a cycle is left out",
                                [] {
                                    // C is not in the cycle but waits for B, which never runs, so
                                    // the result is empty. A caller can notice this by comparing
                                    // the number of ids with the number of nodes.
                                    auto a = node("A"), b = node("B"), c = node("C");
                                    link(a, b);
                                    link(b, a);
                                    link(b, c);
                                    return QList<ScriptNodePtr>{a, b, c};
                                },
                                {}},
                      OrderCase{"a link from a deleted node keeps its target out",
                                [] {
                                    auto a = node("A"), b = node("B");
                                    // Only the previous list is set, as if the node before B had
                                    // been removed. No listed node can fulfil "gone", so B stays
                                    // out.
                                    b->addPreviousConnection("gone");
                                    return QList<ScriptNodePtr>{a, b};
                                },
                                {"A"}},
                      OrderCase{"a link to a missing node is skipped",
                                [] {
                                    auto a = node("A"), b = node("B");
                                    // The unknown id comes first in A's next list, so this also
                                    // shows that skipping it does not stop B from being released
                                    // after it.
                                    a->addConnection("gone");
                                    link(a, b);
                                    return QList<ScriptNodePtr>{a, b};
                                },
                                {"A", "B"}},
                      OrderCase{"a chain given backwards",
                                [] {
                                    // The list runs exactly against the links, and the links
                                    // decide.
                                    auto a = node("A"), b = node("B"), c = node("C");
                                    link(a, b);
                                    link(b, c);
                                    return QList<ScriptNodePtr>{c, b, a};
                                },
                                {"A", "B", "C"}}),
    CaseName());

// Owner and viewer may both be absent: a node without an owner, and nobody signed in.
struct EditCase {
    const char* name;
    std::optional<QString> owner;
    bool isPublic;
    const char* shareLevel;
    std::optional<QString> viewer;
    bool expected;
};

class CanEdit : public ::testing::TestWithParam<EditCase> {};

// The owner may edit whatever the sharing says. Anyone else needs both a public node and
// "fork_edit"; either one alone is not enough.
TEST_P(CanEdit, FollowsOwnerAndSharing) {
    const EditCase& c = GetParam();
    const ScriptNode n(QStringLiteral("n"), QStringLiteral("N"),
                       {.isPublic = c.isPublic, .shareLevel = c.shareLevel, .userId = c.owner});
    EXPECT_EQ(n.canEdit(c.viewer), c.expected);
}

// The first two cases use the most open sharing there is here, public with "fork_edit", so the
// refusal can come only from the missing viewer or the missing owner.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanEdit,
    ::testing::Values(EditCase{"no viewer", QStringLiteral("u1"), true, "fork_edit", std::nullopt, false},
                      EditCase{"no owner", std::nullopt, true, "fork_edit", QStringLiteral("u1"), false},
                      EditCase{"owner of a private node", QStringLiteral("u1"), false, "private",
                               QStringLiteral("u1"), true},
                      EditCase{"other user public view only", QStringLiteral("u1"), true, "view_only",
                               QStringLiteral("u2"), false},
                      EditCase{"other user public fork edit", QStringLiteral("u1"), true, "fork_edit",
                               QStringLiteral("u2"), true},
                      EditCase{"other user private fork edit", QStringLiteral("u1"), false, "fork_edit",
                               QStringLiteral("u2"), false}),
    CaseName());

}  // namespace
}  // namespace app
