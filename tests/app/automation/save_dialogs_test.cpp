/*
 * Drives the dialogs that save a script and a template, and checks what each leaves in its
 * optional result, its QDialog code and its snack bar. The script dialog answers at once when its
 * save button is clicked, so a table of cases acts on a fresh dialog and compares the answer. The
 * template dialog saves asynchronously: a test waits for the sign-in state, starts saveTemplate(),
 * may look at the dialog while the save is pending, then waits for its end. The tables object of
 * the fixture shows which requests went out and can be told to refuse them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/view_models/template_notifiers.h"
#include "app/features/automation/views/markdown_description_editor.h"
#include "app/features/automation/views/script_save_dialog.h"
#include "app/features/automation/views/sharing_choice.h"
#include "app/features/automation/views/template_save_dialog.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/case_name.h"

namespace app::test {
namespace {

// One row of the table: the first three values after the name go to the constructor, act plays the
// user between construction and the click on save, and an empty expected means that the dialog
// refuses to save.
struct ScriptSaveCase {
    const char* name;
    QString initialName;
    bool isServerScript;
    bool isOwner;
    std::function<void(ScriptSaveDialog&)> act;
    std::optional<ScriptSaveResult> expected;
};

class ScriptSaveDialogResults : public ::testing::TestWithParam<ScriptSaveCase> {};

TEST_P(ScriptSaveDialogResults, AnswerAsChosen) {
    const ScriptSaveCase& c = GetParam();
    // Declared before the dialog so that it is destroyed after it. A Qt parent deletes the
    // children it still has, which must not happen to a dialog on the stack.
    QWidget window;
    window.resize(1000, 800);
    ScriptSaveDialog dialog(c.initialName, c.isServerScript, c.isOwner, &window);
    // The choice between updating and saving anew exists only when both flags are set; in the
    // other cases updateChoice() is null and act must not touch it.
    EXPECT_EQ(dialog.updateChoice() != nullptr, c.isServerScript && c.isOwner);
    c.act(dialog);
    // The dialog is neither shown nor executed, so the answer has to be complete by the time
    // click() returns.
    dialog.saveButton()->click();
    EXPECT_EQ(dialog.result(), c.expected);
    // ScriptSaveDialog has its own result(), which hides the one of QDialog, hence the qualified
    // call. Rejected is also the code of a dialog that was never finished, so a refused save and
    // an open dialog look alike here.
    EXPECT_EQ(dialog.QDialog::result(), c.expected ? QDialog::Accepted : QDialog::Rejected);
}

// Fills the result by position, so the parameters must stay in the order that ScriptSaveResult
// takes them. Swapping isPublic and update would still compile, as both are bool.
ScriptSaveResult answer(QString name, std::optional<QString> description, bool isPublic, QString level,
                        bool update) {
    return {std::move(name), std::move(description), isPublic, std::move(level), update};
}

// A blank initial name and a blank title end differently: "   " given to the constructor is
// replaced by "Custom Script", while a title blanked afterwards is refused. The share level is
// part of the answer even for a private script, where it stays "fork_edit" unless another button
// is pressed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSaveDialogResults,
    ::testing::Values(
        ScriptSaveCase{"untouched keeps no description", "  My tool ", false, false, [](ScriptSaveDialog&) {},
                       answer("My tool", std::nullopt, false, "fork_edit", false)},
        ScriptSaveCase{"a blank name proposes Custom Script", "   ", false, false, [](ScriptSaveDialog&) {},
                       answer("Custom Script", std::nullopt, false, "fork_edit", false)},
        ScriptSaveCase{"a blank title is refused", "x", false, false,
                       [](ScriptSaveDialog& d) { d.titleField()->setText("  "); }, std::nullopt},
        ScriptSaveCase{"public use only", "x", false, false,
                       [](ScriptSaveDialog& d) {
                           d.sharing()->publicBox()->setChecked(true);
                           // The button is found by its label, while the answer carries the stored
                           // name of the level: "Use Only" becomes "view_only".
                           d.sharing()->levels()->button("Use Only")->click();
                       },
                       answer("x", std::nullopt, true, "view_only", false)},
        ScriptSaveCase{"an edited description is trimmed", "x", false, false,
                       [](ScriptSaveDialog& d) { d.descriptionEditor()->field()->setPlainText("  # Hi \n"); },
                       answer("x", QStringLiteral("# Hi"), false, "fork_edit", false)},
        ScriptSaveCase{
            "own cloud script updated", "x", true, true,
            [](ScriptSaveDialog& d) { d.updateChoice()->button("Update existing script")->click(); },
            answer("x", std::nullopt, false, "fork_edit", true)},
        ScriptSaveCase{"own cloud script saved anew by default", "x", true, true, [](ScriptSaveDialog&) {},
                       answer("x", std::nullopt, false, "fork_edit", false)},
        ScriptSaveCase{"another users cloud script offers no update", "x", true, false,
                       [](ScriptSaveDialog&) {}, answer("x", std::nullopt, false, "fork_edit", false)}),
    norv::test::CaseName());

TEST(ScriptSaveDialog, TheSaveButtonAndTheUpdateNoticeCarryIcons) {
    ScriptSaveDialog dialog("x", true, true);
    EXPECT_FALSE(dialog.saveButton()->icon().isNull());
    QLabel* notice = nullptr;
    // The notice has no accessor, so it is found by its exact text; a change of wording makes the
    // assertion below fail.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == "This is your existing server script") notice = label;
    ASSERT_NE(notice, nullptr);
    bool iconBeside = false;
    // Looks only at direct children of the notice's parent, so an icon elsewhere in the dialog
    // does not count as standing beside it.
    for (QLabel* label : notice->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        iconBeside = iconBeside || !label->pixmap().isNull();
    EXPECT_TRUE(iconBeside);
}

TEST(ScriptSaveDialog, ABlankTitleSaysSoAndStaysOpen) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    ScriptSaveDialog dialog(QStringLiteral("x"), false, false, &window);
    // Needed for the last check: a dialog that was never shown is not visible, whether or not the
    // save was refused.
    dialog.show();
    dialog.titleField()->clear();
    dialog.saveButton()->click();
    ASSERT_NE(SnackBar::current(&dialog), nullptr);
    EXPECT_EQ(SnackBar::current(&dialog)->text(), "제목을 입력해주세요.");
    EXPECT_TRUE(dialog.isVisible());
}

class TemplateSaveDialogTest : public LibraryFixture {
protected:
    // Links a to b and b to c and leaves d alone, which gives four nodes and two connections. A
    // link is written at both ends, as a next id in its source and a previous id in its target.
    QList<ScriptNodePtr> chain() {
        auto a = std::make_shared<ScriptNode>("a", "A", ScriptNodeOptions{.customScriptCells = {"1"}});
        auto b = std::make_shared<ScriptNode>("b", "B");
        auto c = std::make_shared<ScriptNode>("c", "C");
        auto alone = std::make_shared<ScriptNode>("d", "D");
        a->addConnection("b");
        b->addPreviousConnection("a");
        b->addConnection("c");
        c->addPreviousConnection("b");
        return {a, b, c, alone};
    }
};

TEST_F(TemplateSaveDialogTest, CountsNodesAndConnections) {
    TemplateSaveDialog dialog(chain());
    EXPECT_EQ(dialog.nodesLine()->text(), "\u2022 4 nodes");
    // Two, not four: a link counts once although both of its nodes record it.
    EXPECT_EQ(dialog.connectionsLine()->text(), "\u2022 2 connections");
}

TEST_F(TemplateSaveDialogTest, CountsOneInTheSingular) {
    auto a = std::make_shared<ScriptNode>("a", "A");
    auto b = std::make_shared<ScriptNode>("b", "B");
    a->addConnection("b");
    b->addPreviousConnection("a");
    // The link of a leads to a node outside this list, so only the node count is read from this
    // dialog.
    TemplateSaveDialog one({a});
    EXPECT_EQ(one.nodesLine()->text(), "\u2022 1 node");
    TemplateSaveDialog linked({a, b});
    EXPECT_EQ(linked.connectionsLine()->text(), "\u2022 1 connection");
}

TEST_F(TemplateSaveDialogTest, ABlankTitleIsRefusedAndNothingIsSent) {
    TemplateSaveDialog dialog(chain());
    dialog.titleField()->setText("   ");
    // Emptied after the dialog is built, so that whatever is recorded below comes from the save
    // itself.
    tables->requests.clear();
    wait(dialog.saveTemplate());
    EXPECT_EQ(dialog.titleError()->text(), "템플릿 이름을 입력해주세요");
    EXPECT_TRUE(tables->requests.isEmpty());
    EXPECT_FALSE(dialog.result().has_value());
}

TEST_F(TemplateSaveDialogTest, SavesTrimmedWithoutTheUntouchedExampleAndTheChosenLevel) {
    QWidget window;
    window.show();
    TemplateSaveDialog dialog(chain(), &window);
    dialog.show();
    // The sign-in state arrives asynchronously, and the saved template takes its createdBy from
    // it, so it must have a value before the save starts.
    waitUntil([] { return norv::container().read(authStateProvider).hasValue(); });
    dialog.titleField()->setText("  Flow  ");
    dialog.sharing()->publicBox()->setChecked(true);
    dialog.sharing()->levels()->button("Fork & Edit")->click();
    // Switching public off again must not reset the level. An untouched dialog answers
    // "view_only", so "fork_edit" below shows that the earlier choice was kept.
    dialog.sharing()->publicBox()->setChecked(false);
    wait(dialog.saveTemplate());
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(dialog.result()->name, "Flow");
    // The editor starts with an example text, which is not saved as a description unless it was
    // edited.
    EXPECT_FALSE(dialog.result()->description.has_value());
    EXPECT_FALSE(dialog.result()->isPublic);
    EXPECT_EQ(dialog.result()->shareLevel, "fork_edit");
    EXPECT_EQ(dialog.result()->createdBy, ann);
    EXPECT_EQ(dialog.result()->toScriptNodes().size(), 4);
    // After a success the message is looked up on the parent window, as the dialog has closed; a
    // failed save shows it on the dialog itself.
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(), "Template \"Flow\" saved successfully!");
}

TEST_F(TemplateSaveDialogTest, AnEditedExampleBecomesTheDescription) {
    TemplateSaveDialog dialog(chain());
    waitUntil([] { return norv::container().read(authStateProvider).hasValue(); });
    dialog.titleField()->setText("Flow");
    // insertPlainText() writes at the cursor, so the cursor goes to the end first; otherwise the
    // text would not match the example followed by "!".
    dialog.descriptionEditor()->field()->moveCursor(QTextCursor::End);
    dialog.descriptionEditor()->field()->insertPlainText("!");
    wait(dialog.saveTemplate());
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->description, (MarkdownDescriptionEditor::exampleText() + "!").trimmed());
    EXPECT_EQ(dialog.result()->shareLevel, "view_only");
}

TEST_F(TemplateSaveDialogTest, EscapeDoesNothingWhileTheSaveRuns) {
    TemplateSaveDialog dialog(chain());
    dialog.show();
    waitUntil([] { return norv::container().read(authStateProvider).hasValue(); });
    dialog.titleField()->setText("Flow");
    // Runs up to the first suspension and returns with the save pending. The task is kept so that
    // the test can act in between and wait for the end later.
    auto saving = dialog.saveTemplate();
    ASSERT_TRUE(dialog.isSaving());
    // Escape normally rejects a QDialog, which here would close it under a running save.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    wait(std::move(saving));
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.result().has_value());
}

TEST_F(TemplateSaveDialogTest, TheSaveButtonShowsASpinnerWhileTheSaveRuns) {
    TemplateSaveDialog dialog(chain());
    dialog.show();
    EXPECT_FALSE(dialog.saveButton()->icon().isNull());
    // Searches anew at each call, because the indicator does not exist before the first save.
    const auto spinner = [&] { return dialog.saveButton()->findChild<CustomLoadingIndicator*>(); };
    EXPECT_EQ(spinner(), nullptr);
    waitUntil([] { return norv::container().read(authStateProvider).hasValue(); });
    dialog.titleField()->setText("Flow");
    auto saving = dialog.saveTemplate();
    ASSERT_TRUE(dialog.isSaving());
    ASSERT_NE(spinner(), nullptr);
    EXPECT_TRUE(spinner()->isVisible());
    EXPECT_EQ(dialog.saveButton()->accessibleName(), "Saving...");
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isEnabled());
    wait(std::move(saving));
    // The indicator is hidden at the end but still a child of the button, so the search finds it
    // and the pointer is not null.
    EXPECT_FALSE(spinner()->isVisible());
    EXPECT_EQ(dialog.saveButton()->text(), "Save Template");
    EXPECT_FALSE(dialog.saveButton()->icon().isNull());
}

TEST_F(TemplateSaveDialogTest, AFailedSaveShowsTheErrorAndKeepsTheInputs) {
    TemplateSaveDialog dialog(chain());
    dialog.show();
    waitUntil([] { return norv::container().read(authStateProvider).hasValue(); });
    dialog.titleField()->setText("Flow");
    // Set just before the save, so that the sign-in and the building of the dialog still get their
    // normal answers.
    tables->refuse = true;
    wait(dialog.saveTemplate());
    EXPECT_FALSE(dialog.result().has_value());
    ASSERT_NE(SnackBar::current(&dialog), nullptr);
    EXPECT_EQ(SnackBar::current(&dialog)->text(), "Failed to create template: backend is down");
    EXPECT_EQ(dialog.titleField()->text(), "Flow");
    // Enabled again, so the user can retry with the title still in place.
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
}

TEST_F(TemplateSaveDialogTest, SignedOutItAsksForALogin) {
    wait(auth().signOut());
    waitUntil([] {
        const auto state = norv::container().read(authStateProvider).valueOrNull();
        // Two layers are told apart: the outer value is missing while the state is unknown, the
        // inner one when it is known that nobody is signed in. Only the second ends the wait.
        return state && !state->has_value();
    });
    TemplateSaveDialog dialog(chain());
    dialog.show();
    dialog.titleField()->setText("Flow");
    tables->requests.clear();
    wait(dialog.saveTemplate());
    ASSERT_NE(SnackBar::current(&dialog), nullptr);
    EXPECT_EQ(SnackBar::current(&dialog)->text(), "로그인이 필요합니다");
    EXPECT_TRUE(tables->requests.isEmpty());
}

}  // namespace
}  // namespace app::test
