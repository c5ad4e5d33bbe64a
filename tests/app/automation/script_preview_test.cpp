/*
 * Builds the script preview dialog from hand-made scripts and checks what a viewer may see and do
 * there. A parameterized test feeds the same data through both factories, from a scenario node and
 * from a stored script, then walks the two tabs and clicks the action button. Two further tests go
 * through the stored-script factory only: one selects a cell and inspects its code editor, the
 * other compares the donation area for the owner and for someone else. Expected texts are
 * literals, so a change of wording in the dialog has to be repeated here.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/automation/views/unified_script_preview_dialog.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/case_name.h"

namespace app::test {
namespace {

// Every text a widget of the dialog shows, and every row of its lists.
QStringList shownTexts(const QWidget& dialog) {
    // findChildren searches the whole tree and also returns hidden widgets, so text on the tab
    // that is not in front is collected too.
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts.append(button->text());
    // List rows are painted by a delegate and have no label of their own, so their text is read
    // from the model's display role.
    for (const QListView* list : dialog.findChildren<QListView*>())
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts.append(list->model()->index(row, 0).data().toString());
    return texts;
}

// Only the code is set; the other fields of the cell keep their defaults.
CustomScriptCellModel cellOf(const QString& code) {
    CustomScriptCellModel cell;
    cell.codeContent = code;
    return cell;
}

// One row of the permission table: the inputs come first, up to shareLevel, and the expected
// results follow.
struct PreviewCase {
    const char* name;
    bool fromNode;  // opened from the scenario screen (edit) rather than the browser (add)
    // No value means nobody is signed in.
    std::optional<QString> viewer;
    // No value means the node carries no owner id, which is different from belonging to someone
    // else.
    std::optional<QString> owner;
    bool isPublic;
    const char* shareLevel;
    bool own;
    bool codeVisible;
    bool actionAllowed;
    const char* subtitle;
    // Heading of the code tab; empty when the code itself is shown.
    const char* codeHeading;
    const char* actionLabel;
};

class ScriptPreviewStates : public LibraryFixture, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(ScriptPreviewStates, FollowThePermissionRules) {
    const PreviewCase& c = GetParam();
    // The second cell is empty and must still count, which gives the "2 cells" of the subtitles.
    // The description is only whitespace, so the first tab has to treat it as missing.
    ScriptNode node(QStringLiteral("n"), QStringLiteral("Tool"),
                    {.customScriptCells = {"secret = 42", ""},
                     .description = QStringLiteral(" \n "),
                     .isPublic = c.isPublic,
                     .shareLevel = c.shareLevel,
                     .userId = c.owner});
    // The stored script copies the node's values, so one set of expectations serves both
    // factories.
    CustomScriptModel script;
    script.id = "s";
    script.name = node.name;
    script.description = node.description;
    // The script's userId is a plain string, so a missing owner becomes an empty one. In the table
    // only a node case has no owner, so that conversion does not decide any result.
    script.userId = c.owner.value_or(QString());
    script.isPublic = c.isPublic;
    script.shareLevel = c.shareLevel;
    for (const QString& code : node.customScriptCells) script.cells.append(cellOf(code));
    // Declared before the dialog because the callback holds a reference to it and must not outlive
    // it.
    int acted = 0;
    std::unique_ptr<UnifiedScriptPreviewDialog> dialog(
        c.fromNode ? UnifiedScriptPreviewDialog::fromScriptNode(
                         node, c.viewer, [&] { ++acted; }, nullptr)
                   : UnifiedScriptPreviewDialog::fromCustomScriptModel(
                         script, c.viewer, [&] { ++acted; }, nullptr));
    EXPECT_EQ(dialog->isOwnScript(), c.own);
    EXPECT_EQ(dialog->isCodeVisible(), c.codeVisible);
    // The two factories answer different questions, edit for a node and add for a stored script,
    // so the case selects which one is compared.
    EXPECT_EQ(c.fromNode ? dialog->isEditAllowed() : dialog->isAddAllowed(), c.actionAllowed);
    EXPECT_EQ(dialog->subtitle()->text(), QString::fromUtf8(c.subtitle));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 0);
    // pageHeading follows the current tab, so it is read once here and again after the switch to
    // the code tab.
    EXPECT_EQ(dialog->pageHeading(), "No Description Available");
    dialog->tabs()->setCurrentIndex(1);
    EXPECT_EQ(dialog->pageHeading(), QString::fromUtf8(c.codeHeading));
    EXPECT_EQ(dialog->status()->text(), c.codeVisible ? "You can view and edit this script"
                                                      : "Code is hidden, but you can still use it");
    // A green check when the code is open to the viewer, an orange info sign when it is hidden.
    const QIcon expectedStatus =
        c.codeVisible ? icons::checkCircle(theme::color::green) : icons::info(theme::color::orange);
    // Icons have no useful equality, so both are rendered at 18 by 18 and compared as images.
    EXPECT_EQ(dialog->statusIcon()->pixmap().toImage(), expectedStatus.pixmap(18, 18).toImage());
    EXPECT_FALSE(dialog->tabs()->tabIcon(0).isNull());
    EXPECT_FALSE(dialog->tabs()->tabIcon(1).isNull());
    ASSERT_NE(dialog->actionButton(), nullptr);
    EXPECT_EQ(dialog->actionButton()->text(), c.actionLabel);
    EXPECT_EQ(dialog->actionButton()->isEnabled(), c.actionAllowed);
    dialog->actionButton()->click();
    // A click on a disabled QPushButton emits nothing, so the count stays 0 when the action is not
    // allowed.
    EXPECT_EQ(acted, c.actionAllowed ? 1 : 0);
    // Hidden code is nowhere in the dialog.
    EXPECT_EQ(shownTexts(*dialog).join('\n').contains("secret = 42"), c.codeVisible);
    // The cell list is required only when the code is visible; its two rows show that the empty
    // cell was kept.
    if (c.codeVisible) {
        ASSERT_NE(dialog->cellList(), nullptr);
        EXPECT_EQ(dialog->cellList()->model()->rowCount(), 2);
    }
}

// The first two cases differ only in share level: "view_only" hides the code and "fork_edit" shows
// it, while adding stays allowed in both. Without a viewer the same public "fork_edit" script is
// hidden and cannot be added. When viewer and owner are both absent the script counts as own, yet
// this gives no access to the code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptPreviewStates,
    ::testing::Values(
        PreviewCase{"another users public view only script in the browser", false, QStringLiteral("me"),
                    QStringLiteral("other"), true, "view_only", false, false, true,
                    "Shared Script \u2022 2 cells", "Code Hidden by Author", "Add to Scenario"},
        PreviewCase{"another users public fork edit script in the browser", false, QStringLiteral("me"),
                    QStringLiteral("other"), true, "fork_edit", false, true, true,
                    "Shared Script \u2022 2 cells", "", "Add to Scenario"},
        PreviewCase{"own private script in the browser", false, QStringLiteral("me"), QStringLiteral("me"),
                    false, "private", true, true, true, "Your Script \u2022 2 cells", "", "Add to Scenario"},
        PreviewCase{"signed out in the browser", false, std::nullopt, QStringLiteral("other"), true,
                    "fork_edit", false, false, false, "Shared Script \u2022 2 cells", "Code Hidden by Author",
                    "Cannot Add"},
        PreviewCase{"another users private node", true, QStringLiteral("me"), QStringLiteral("other"), false,
                    "fork_edit", false, false, false, "Shared Script \u2022 2 cells", "Code Hidden by Author",
                    "Edit Restricted"},
        PreviewCase{"a node without owner signed out counts as own but stays hidden", true, std::nullopt,
                    std::nullopt, false, "private", true, false, false, "Your Script \u2022 2 cells",
                    "Code Hidden by Author", "Edit Restricted"},
        PreviewCase{"own node", true, QStringLiteral("me"), QStringLiteral("me"), true, "view_only", true,
                    true, true, "Your Script \u2022 2 cells", "", "Edit Script"}),
    norv::test::CaseName());

TEST_F(LibraryFixture, ACellsCodeIsSelectableAndCannotBeChanged) {
    CustomScriptModel script;
    script.id = "s";
    script.name = "Tool";
    script.userId = ann;
    script.cells.append(cellOf("first = 1"));
    script.cells.append(cellOf("x = 1\nprint(x)"));
    // The viewer is the owner, so the code is visible without setting any sharing fields. The
    // action callback can be empty because the button is not clicked.
    std::unique_ptr<UnifiedScriptPreviewDialog> dialog(
        UnifiedScriptPreviewDialog::fromCustomScriptModel(script, ann, {}, nullptr));
    // The dialog has to be on screen, because isVisible and the row rectangles used below depend
    // on a shown, laid-out list.
    dialog->show();
    dialog->tabs()->setCurrentIndex(1);
    QListView* list = dialog->cellList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    // A click on the second cell.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates,
    // so the click is sent there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // The editor is looked up by object name after the click, as it belongs to the selected cell.
    auto* code = list->findChild<QPlainTextEdit*>("cellCode");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->toPlainText(), "x = 1\nprint(x)");
    EXPECT_TRUE(code->isReadOnly());
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
    code->selectAll();
    // QTextCursor separates paragraphs with U+2029 in selectedText, so the line break is not a
    // newline here as it is in toPlainText.
    EXPECT_EQ(code->textCursor().selectedText(), QString("x = 1\u2029print(x)"));
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "x = 1\nprint(x)");
}

TEST_F(LibraryFixture, ThePreviewShowsEmptyCellsAndTheDonationAreaByOwnership) {
    CustomScriptModel script;
    script.id = "s";
    script.name = "Tool";
    script.userId = ann;
    script.description = QStringLiteral("# Title\n\ntext");
    script.cells.append(cellOf(""));
    script.cells.append(cellOf("x = 1"));
    std::unique_ptr<UnifiedScriptPreviewDialog> own(
        UnifiedScriptPreviewDialog::fromCustomScriptModel(script, ann, {}, nullptr));
    // The owner of a script not yet made public gets no donation area at all.
    EXPECT_EQ(own->donationArea(), nullptr);
    // A real description leaves the heading empty; the placeholder heading is for blank ones.
    EXPECT_EQ(own->pageHeading(), "");
    EXPECT_EQ(own->cellList()->model()->index(0, 0).data().toString(), "");
    // A new dialog is built after the change, so each one is checked against the script as it was
    // at its construction.
    script.isPublic = true;
    std::unique_ptr<UnifiedScriptPreviewDialog> ownPublic(
        UnifiedScriptPreviewDialog::fromCustomScriptModel(script, ann, {}, nullptr));
    ASSERT_NE(ownPublic->donationNote(), nullptr);
    EXPECT_EQ(ownPublic->donationNote()->text(), "후원기능이 설정되지 않았습니다");
    // The same public script seen by bob: he gets a donation button where the owner gets a note.
    std::unique_ptr<UnifiedScriptPreviewDialog> others(
        UnifiedScriptPreviewDialog::fromCustomScriptModel(script, bob, {}, nullptr));
    ASSERT_NE(others->donationButton(), nullptr);
    others->show();
    // The button exists at once but may become visible only later, so its visibility is waited
    // for.
    waitUntil([&] { return others->donationButton()->isVisible(); });
    EXPECT_EQ(others->donationButton()->text(), "buy me a coffee");
}

}  // namespace
}  // namespace app::test
