/*
 * Checks how automation templates are read from table rows and how script nodes are turned into
 * stored template data and back. Most cases start from row(), a valid minimal row, and change one
 * thing, so that a failure points to that change. nodesOf() takes the whole way from JSON text
 * through the model to the nodes, and the tables of good and bad data both go through it. Wrongly
 * shaped data has to end in a TemplateFormatError, while several missing values have defaults.
 */
#include "app/features/automation/models/automation_template_model.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/support/case_name.h"

namespace app {
namespace {

// Text that is not valid JSON gives an empty object and no error, so a typo in a case would read
// like a template without nodes.
QJsonObject parsed(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Leaves out the sharing level, the version, the public flag, the counters and the description, so
// that reading the row shows their defaults.
QJsonObject row(const QJsonObject& templateData) {
    return QJsonObject{{"id", "t1"},
                       {"name", "Flow"},
                       {"created_by", "u1"},
                       {"template_data", templateData},
                       {"created_at", "2026-03-05T14:07:09.000"},
                       {"updated_at", "2026-03-05T14:07:09.000"}};
}

QList<ScriptNodePtr> nodesOf(const char* templateData) {
    return AutomationTemplateModel::fromJson(row(parsed(templateData))).toScriptNodes();
}

QStringList templateNodeIds(const QList<ScriptNodePtr>& nodes) {
    QStringList ids;
    for (const ScriptNodePtr& node : nodes) ids.append(node->id);
    return ids;
}

TEST(AutomationTemplateModel, RowDefaults) {
    const AutomationTemplateModel model = AutomationTemplateModel::fromJson(row({}));
    EXPECT_EQ(model.shareLevel, "private");
    EXPECT_EQ(model.templateVersion, "1.0");
    EXPECT_FALSE(model.isPublic);
    EXPECT_EQ(model.likesCount, 0);
    EXPECT_EQ(model.usageCount, 0);
    EXPECT_FALSE(model.isLikedByCurrentUser);
    EXPECT_FALSE(model.description.has_value());
    const QJsonObject json = model.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The description is written
    // even when it has no value, while the current user's like is not written at all.
    EXPECT_EQ(json.keys(), QStringList({"created_at", "created_by", "description", "id", "is_public",
                                        "likes_count", "name", "share_level", "template_data",
                                        "template_version", "updated_at", "usage_count"}));
    EXPECT_EQ(AutomationTemplateModel::fromJson(json), model);
}

// An undefined `value` means that the key is taken out of the row; any other value replaces what
// is there.
struct BadRowCase {
    const char* name;
    const char* key;
    QJsonValue value;
};

class AutomationTemplateBadRow : public ::testing::TestWithParam<BadRowCase> {};

// The unchanged row reads without error, as RowDefaults shows, so the one altered key is what
// causes the exception.
TEST_P(AutomationTemplateBadRow, FailsToRead) {
    QJsonObject json = row({});
    if (GetParam().value.isUndefined())
        json.remove(GetParam().key);
    else
        json.insert(GetParam().key, GetParam().value);
    EXPECT_THROW(AutomationTemplateModel::fromJson(json), TemplateFormatError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationTemplateBadRow,
    ::testing::Values(BadRowCase{"missing id", "id", QJsonValue::Undefined},
                      BadRowCase{"missing template data", "template_data", QJsonValue::Undefined},
                      BadRowCase{"template data a list", "template_data", QJsonArray()},
                      BadRowCase{"likes count as text", "likes_count", "3"},
                      BadRowCase{"public flag as text", "is_public", "yes"},
                      BadRowCase{"created at missing", "created_at", QJsonValue::Undefined}),
    norv::test::CaseName());

TEST(AutomationTemplateModel, NodesRoundTripThroughTheStoredForm) {
    // Two cells but a single execution mode: the missing mode is filled in on the way back. The
    // options are named in the order of their declaration, as C++ requires for designated
    // initialisers.
    auto a = std::make_shared<ScriptNode>(
        "a", "First",
        ScriptNodeOptions{.customScriptCells = {"x = 1", "print(x)"},
                          .customScriptExecutionModes = QStringList{"subprocess"},
                          .description = "does a",
                          .isCustomScript = true,
                          .isPublic = true,
                          .originalScriptId = "s1",
                          .position = QPointF(12.5, -3),
                          .shareLevel = "view_only",
                          .userId = "u1"});
    auto b = std::make_shared<ScriptNode>("b", "Second", ScriptNodeOptions{.isCustomScript = true});
    // Both directions of the link are set by hand here, but the stored node has no key for
    // previous nodes. The back link found on the second node after loading is therefore rebuilt
    // from the "next_nodes" of the first.
    a->addConnection("b");
    b->addPreviousConnection("a");
    const QJsonObject data =
        AutomationTemplateModel::fromScriptNodes({a, b}, "u1", QStringLiteral("desc"), "Flow");
    EXPECT_EQ(data.value("template_version").toString(), "1.0");
    EXPECT_EQ(data.value("created_by").toString(), "u1");
    const QJsonArray stored = data.value("nodes").toArray();
    ASSERT_EQ(stored.size(), 2);
    // Both nodes are custom scripts, yet they are stored under different types: the first, which
    // names an original script, as "server_script", and the bare second one as "inline_script".
    EXPECT_EQ(stored.at(0).toObject().value("script_type").toString(), "server_script");
    // A node without description, source, cells or modes has the six fixed keys only.
    EXPECT_EQ(stored.at(1).toObject().keys(),
              QStringList({"id", "name", "next_nodes", "permissions", "position", "script_type"}));
    EXPECT_EQ(stored.at(1).toObject().value("script_type").toString(), "inline_script");

    AutomationTemplateModel model = AutomationTemplateModel::fromJson(row(data));
    const QList<ScriptNodePtr> nodes = model.toScriptNodes();
    ASSERT_EQ(nodes.size(), 2);
    const ScriptNode& first = *nodes.at(0);
    EXPECT_EQ(first.id, "a");
    EXPECT_EQ(first.name, "First");
    EXPECT_EQ(first.description, "does a");
    EXPECT_EQ(first.customScriptCells, a->customScriptCells);
    // The list is padded to the number of cells: {"subprocess"} for two cells becomes
    // {"subprocess", "inline"}.
    EXPECT_EQ(first.customScriptExecutionModes, QStringList({"subprocess", "inline"}));
    EXPECT_EQ(first.originalScriptId, "s1");
    EXPECT_EQ(first.position, QPointF(12.5, -3));
    EXPECT_EQ(first.userId, "u1");
    EXPECT_TRUE(first.isPublic);
    EXPECT_EQ(first.shareLevel, "view_only");
    EXPECT_TRUE(first.isCustomScript);
    EXPECT_EQ(first.nextNodeIds, QStringList({"b"}));
    // The second node was stored with few details, so these checks show the defaults: the origin
    // as position, no cells, no user and private sharing.
    const ScriptNode& second = *nodes.at(1);
    EXPECT_EQ(second.previousNodeIds, QStringList({"a"}));
    EXPECT_EQ(second.position, QPointF(0, 0));
    EXPECT_TRUE(second.customScriptCells.isEmpty());
    EXPECT_FALSE(second.userId.has_value());
    EXPECT_EQ(second.shareLevel, "private");
}

struct ReadingCase {
    const char* name;
    const char* templateData;
    std::function<void(const QList<ScriptNodePtr>&)> check;
};

class TemplateReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TemplateReading, ReadsTheNodes) {
    GetParam().check(nodesOf(GetParam().templateData));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateReading,
    ::testing::Values(
        ReadingCase{"no nodes list", R"({})", [](const auto& nodes) { EXPECT_TRUE(nodes.isEmpty()); }},
        ReadingCase{
            "a dangling link stays without back link",
            R"({"nodes": [{"id": "a", "name": "A", "next_nodes": ["gone", "b"]}, {"id": "b", "name": "B"}]})",
            [](const auto& nodes) {
                // No node has the id "gone", but the link is kept in its place and not dropped.
                // Only "b", which exists, receives a back link.
                EXPECT_EQ(nodes.at(0)->nextNodeIds, QStringList({"gone", "b"}));
                EXPECT_EQ(nodes.at(1)->previousNodeIds, QStringList({"a"}));
            }},
        ReadingCase{"a repeated id keeps the first place, the later content and both links",
                    R"({"nodes": [{"id": "a", "name": "old", "next_nodes": ["b"]}, {"id": "b", "name": "B"},
                                  {"id": "a", "name": "new", "next_nodes": ["c", "b"]}, {"id": "c", "name": "C"}]})",
                    [](const auto& nodes) {
                        // The second "a" does not add a node but updates the first one in place.
                        // Its links c and b are merged into the earlier list {b}: b is already
                        // there, so only c is appended, giving {b, c}. Although b is linked twice,
                        // it lists "a" once as its previous node.
                        EXPECT_EQ(templateNodeIds(nodes), QStringList({"a", "b", "c"}));
                        EXPECT_EQ(nodes.at(0)->name, "new");
                        EXPECT_EQ(nodes.at(0)->nextNodeIds, QStringList({"b", "c"}));
                        EXPECT_EQ(nodes.at(1)->previousNodeIds, QStringList({"a"}));
                        EXPECT_EQ(nodes.at(2)->previousNodeIds, QStringList({"a"}));
                    }},
        ReadingCase{
            "numbers and missing values take their defaults",
            R"({"nodes": [{"id": "a", "name": "A", "position": {"x": 3}, "script_cells": ["p", 7],
                                   "script_execution_modes": ["SUBPROCESS", "subprocess", "inline"],
                                   "permissions": {"user_id": "u2"}}]})",
            [](const auto& nodes) {
                // A missing y counts as 0, and the number 7 among the cells becomes the text "7".
                EXPECT_EQ(nodes.at(0)->position, QPointF(3, 0));
                EXPECT_EQ(nodes.at(0)->customScriptCells, QStringList({"p", "7"}));
                // Three modes for two cells are cut to the first two. The capitals of "SUBPROCESS"
                // stay as they are, so modes are not normalised on reading.
                EXPECT_EQ(nodes.at(0)->customScriptExecutionModes, QStringList({"SUBPROCESS", "subprocess"}));
                EXPECT_EQ(nodes.at(0)->userId, "u2");
                EXPECT_FALSE(nodes.at(0)->isPublic);
                EXPECT_EQ(nodes.at(0)->shareLevel, "private");
            }}),
    norv::test::CaseName());

struct BadDataCase {
    const char* name;
    const char* templateData;
};

class TemplateBadData : public ::testing::TestWithParam<BadDataCase> {};

// nodesOf() reads the row and then builds the nodes, and the exception may come from either step;
// a caller has to guard both.
TEST_P(TemplateBadData, IsTheLoadsError) {
    EXPECT_THROW(nodesOf(GetParam().templateData), TemplateFormatError);
}

// Marks where leniency ends. A cell may be a number but not a list, and a position may lack a
// coordinate but not hold one as text. The id and the link ids must be text, and a node without a
// name is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateBadData,
    ::testing::Values(
        BadDataCase{"nodes an object", R"({"nodes": {"id": "a"}})"},
        BadDataCase{"a node a number", R"({"nodes": [3]})"},
        BadDataCase{"an id a number", R"({"nodes": [{"id": 3, "name": "A"}]})"},
        BadDataCase{"no name", R"({"nodes": [{"id": "a"}]})"},
        BadDataCase{"a position as text", R"({"nodes": [{"id": "a", "name": "A", "position": "0,0"}]})"},
        BadDataCase{"a coordinate as text",
                    R"({"nodes": [{"id": "a", "name": "A", "position": {"x": "1"}}]})"},
        BadDataCase{"cells an object", R"({"nodes": [{"id": "a", "name": "A", "script_cells": {}}]})"},
        BadDataCase{"a cell a list", R"({"nodes": [{"id": "a", "name": "A", "script_cells": [[1]]}]})"},
        BadDataCase{"a link a number", R"({"nodes": [{"id": "a", "name": "A", "next_nodes": [1]}]})"},
        BadDataCase{"permissions a list", R"({"nodes": [{"id": "a", "name": "A", "permissions": []}]})"},
        BadDataCase{"a public flag as text",
                    R"({"nodes": [{"id": "a", "name": "A", "permissions": {"is_public": "yes"}}]})"},
        BadDataCase{"a description a number", R"({"nodes": [{"id": "a", "name": "A", "description": 1}]})"}),
    norv::test::CaseName());

// A template that is not stored yet has an empty id, and its two times must be equal, so they have
// to come from one reading of the clock.
TEST(AutomationTemplateBuilder, MakesAnUnsavedTemplate) {
    auto node = std::make_shared<ScriptNode>("a", "A");
    const AutomationTemplateModel model = AutomationTemplateBuilder::createFromScriptNodes(
        "u1", std::nullopt, true, "Flow", {node}, "fork_edit");
    EXPECT_TRUE(model.id.isEmpty());
    EXPECT_EQ(model.templateVersion, "1.0");
    EXPECT_EQ(model.createdBy, "u1");
    EXPECT_TRUE(model.isPublic);
    EXPECT_EQ(model.shareLevel, "fork_edit");
    EXPECT_EQ(model.nodeCount(), 1);
    EXPECT_EQ(model.likesCount, 0);
    EXPECT_EQ(model.createdAt, model.updatedAt);
    // A missing key would give an undefined value, for which isNull() is false. The check
    // therefore demands that an absent description is written as an explicit null.
    EXPECT_TRUE(model.templateData.value("description").isNull());
}

}  // namespace
}  // namespace app
