/*
 * Drives the description editor as a user would, through its toolbar buttons, text field and tabs,
 * and checks the text, the cursor and what the change callback receives. Snippet insertion runs
 * from a table of cases, one per button plus a few cursor positions. The other tests cover the
 * opening state and the switch between writing and preview.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextCursor>
#include <QToolButton>

#include "app/features/automation/views/markdown_description_editor.h"
#include "platform/markdown/markdown_view.h"
#include "tests/support/case_name.h"

namespace app {
namespace {

struct InsertionCase {
    const char* name;
    const char* button;
    // Prepares the field: its text, and the cursor or selection as [start, end); none leaves it unfocused.
    QString text;
    std::optional<std::pair<int, int>> selection;
    QString expected;
    // Position after the click, counted from the start of the whole text: "ab" followed by the 13
    // characters of "**bold text**" gives 15.
    int cursor;
};

class EditorInsertion : public ::testing::TestWithParam<InsertionCase> {};

TEST_P(EditorInsertion, PutsTheSnippetInFrontOfTheSelection) {
    const InsertionCase& c = GetParam();
    QStringList reported;
    MarkdownDescriptionEditor editor([&](const QString& text) { reported.append(text); });
    editor.field()->setPlainText(c.text);
    if (c.selection) {
        editor.show();
        editor.field()->setFocus();
        // Sent by hand as well, because `setFocus` alone brings no focus event to a field whose
        // window is not active, as can happen in a test run.
        QFocusEvent focusIn(QEvent::FocusIn);
        QApplication::sendEvent(editor.field(), &focusIn);
        QTextCursor cursor = editor.field()->textCursor();
        cursor.setPosition(c.selection->first);
        // Keeping the anchor turns the move into a selection from start to end. With equal numbers
        // it is just a cursor.
        cursor.setPosition(c.selection->second, QTextCursor::KeepAnchor);
        editor.field()->setTextCursor(cursor);
    }
    // Setting the text may already have been reported, so only what the click causes is kept.
    reported.clear();
    ASSERT_NE(editor.toolbarButton(c.button), nullptr);
    editor.toolbarButton(c.button)->click();
    EXPECT_EQ(editor.field()->toPlainText(), c.expected);
    EXPECT_EQ(editor.field()->textCursor().position(), c.cursor);
    EXPECT_FALSE(editor.field()->textCursor().hasSelection());
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), c.expected);
    // One step of the field's history, which stays.
    editor.field()->undo();
    EXPECT_EQ(editor.field()->toPlainText(), c.text);
}

const QString kTable =
    QStringLiteral("\n| Header 1 | Header 2 |\n|----------|----------|\n| Cell 1   | Cell 2   |\n");

// The selected text is kept and not replaced: with "two" selected in "one two", the snippet goes
// in at 4, the cursor lands at 4 + 13 = 17, and "two" follows it unselected. The table snippet
// ends with a line end, so its cursor stands at the start of the next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorInsertion,
    ::testing::Values(
        InsertionCase{"bold at the end", "Bold", "ab", std::pair{2, 2}, "ab**bold text**", 15},
        InsertionCase{"italic before a selected range", "Italic", "one two", std::pair{4, 7},
                      "one *italic text*two", 17},
        InsertionCase{"table ends on the next line", "Table", "x", std::pair{1, 1}, "x" + kTable,
                      int(1 + kTable.size())},
        InsertionCase{"heading in the middle", "Heading", "ab", std::pair{1, 1}, "a\n# headingb", 11},
        InsertionCase{"inline code", "Inline Code", "", std::pair{0, 0}, "`code`", 6},
        InsertionCase{"bullet list", "Bullet List", "", std::pair{0, 0}, "\n- list item", 12},
        InsertionCase{"numbered list", "Numbered List", "", std::pair{0, 0}, "\n1. list item", 13},
        InsertionCase{"link", "Link", "", std::pair{0, 0}, "[link text](url)", 16},
        InsertionCase{"code block", "Code Block", "", std::pair{0, 0}, "\n```python\ncode here\n```", 24},
        InsertionCase{"quote", "Quote", "", std::pair{0, 0}, "\n> quote text", 13},
        InsertionCase{"divider", "Divider", "", std::pair{0, 0}, "\n--- ", 5},
        InsertionCase{"a field never focused takes it at the end", "Bold", "start", std::nullopt,
                      "start**bold text**", 18}),
    norv::test::CaseName());

TEST(MarkdownDescriptionEditor, OpensWithTheExampleAndReportsNothingUntilAChange) {
    int reports = 0;
    MarkdownDescriptionEditor editor([&](const QString&) { ++reports; });
    EXPECT_EQ(editor.field()->toPlainText(), MarkdownDescriptionEditor::exampleText());
    EXPECT_EQ(MarkdownDescriptionEditor::exampleText().count(QLatin1Char('\n')), 31);
    EXPECT_TRUE(MarkdownDescriptionEditor::exampleText().contains("- Python packages: `pandas`, `numpy`\n"));
    // Filling in the example is not a change by the user, so the callback must stay silent until
    // the insertion below.
    EXPECT_EQ(reports, 0);
    editor.field()->insertPlainText(QStringLiteral("x"));
    EXPECT_GT(reports, 0);
    EXPECT_EQ(editor.height(), 450);
}

TEST(MarkdownDescriptionEditor, ThePreviewTabHidesTheToolbarAndRendersTheText) {
    MarkdownDescriptionEditor editor({});
    // A widget counts as visible only when its window is shown, so without this the toolbar checks
    // could not tell the tabs apart.
    editor.show();
    EXPECT_TRUE(editor.toolbar()->isVisible());
    editor.field()->clear();
    editor.tabs()->setCurrentIndex(1);
    EXPECT_FALSE(editor.toolbar()->isVisible());
    // With an empty field the preview shows a hint in place of the text.
    EXPECT_EQ(editor.preview()->renderer().markdown(), "> Start writing to see preview...");
    editor.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(editor.toolbar()->isVisible());
    editor.field()->setPlainText(QStringLiteral("**bold**"));
    editor.tabs()->setCurrentIndex(1);
    EXPECT_EQ(editor.preview()->renderer().markdown(), "**bold**");
    // The renderer keeps the Markdown source, while the displayed text must have lost its
    // asterisks.
    EXPECT_FALSE(editor.preview()->toPlainText().contains("**"));
}

}  // namespace
}  // namespace app
