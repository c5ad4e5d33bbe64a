/*
 * Checks the sharing rules of script nodes, custom scripts and templates against one table, so
 * that the three models can't drift apart unnoticed. Each case sets the same owner, public flag
 * and share level on each model it builds and asks what one viewer may do.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/features/automation/models/automation_template_model.h"
#include "app/features/automation/models/custom_script_model.h"
#include "app/features/automation/models/script_node.h"
#include "tests/support/case_name.h"

namespace app {
namespace {

// One owner ("owner") and one sharing setting, seen by one viewer; what every rule of the library says.
struct PermissionCase {
    const char* name;
    // No value means a viewer who is not signed in.
    std::optional<QString> viewer;
    // No value means a node without an owner; the other two models are then left out.
    std::optional<QString> owner;
    bool isPublic;
    const char* shareLevel;
    bool canEdit;           // ScriptNode::canEdit
    bool canViewCode;       // CustomScriptModel::canViewCode
    bool canAddToScenario;  // CustomScriptModel::canAddToScenario
    bool canView;           // AutomationTemplateModel::canView
};

class PermissionRules : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionRules, HoldForEveryModel) {
    const PermissionCase& c = GetParam();
    const ScriptNode node(QStringLiteral("n"), QStringLiteral("N"),
                          {.isPublic = c.isPublic, .shareLevel = c.shareLevel, .userId = c.owner});
    EXPECT_EQ(node.canEdit(c.viewer), c.canEdit);
    // Both models below take a plain owner id, and dereferencing an empty optional is undefined.
    if (c.owner) {
        CustomScriptModel script;
        script.userId = *c.owner;
        script.isPublic = c.isPublic;
        script.shareLevel = c.shareLevel;
        EXPECT_EQ(script.canViewCode(c.viewer), c.canViewCode);
        EXPECT_EQ(script.canAddToScenario(c.viewer), c.canAddToScenario);
        AutomationTemplateModel model;
        model.createdBy = *c.owner;
        model.isPublic = c.isPublic;
        model.shareLevel = c.shareLevel;
        EXPECT_EQ(model.canView(c.viewer), c.canView);
    }
}

const std::optional<QString> kOwner = QStringLiteral("owner");
const std::optional<QString> kOther = QStringLiteral("other");
const std::optional<QString> kNobody = std::nullopt;

// The owner may do everything. Another signed-in viewer needs a public item to add or view it, and
// "fork_edit" as well to edit it or see its code: public "view_only" gives false, false, true,
// true. "fork_edit" on a private item gives nothing, nor does a public item to a signed-out
// viewer. In the last case only canEdit is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionRules,
    ::testing::Values(
        //             name                                    viewer   owner    public shareLevel  edit code
        //             add    view
        PermissionCase{"owner private", kOwner, kOwner, false, "private", true, true, true, true},
        PermissionCase{"owner public view only", kOwner, kOwner, true, "view_only", true, true, true, true},
        PermissionCase{"other public fork edit", kOther, kOwner, true, "fork_edit", true, true, true, true},
        PermissionCase{"other public view only", kOther, kOwner, true, "view_only", false, false, true, true},
        PermissionCase{"other private fork edit", kOther, kOwner, false, "fork_edit", false, false, false,
                       false},
        PermissionCase{"other private", kOther, kOwner, false, "private", false, false, false, false},
        PermissionCase{"signed out public fork edit", kNobody, kOwner, true, "fork_edit", false, false, false,
                       false},
        PermissionCase{"node without owner", kOther, kNobody, true, "fork_edit", false, false, false, false}),
    norv::test::CaseName());

}  // namespace
}  // namespace app
