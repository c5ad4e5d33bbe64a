/*
 * Turns a slash command or a Markdown-like prefix typed before a space into formatting of the
 * note's text, and works out where the slash menu stands. Block commands are looked up in one
 * fixed table, which gives both the line attribute and the grey hint. Each space shortcut is a
 * trigger with a handler that reads the caret's line from the controller, compares it with the
 * trigger, and edits the text before it formats. A handler returns true when the space is taken
 * and false when it has left the text untouched.
 */
#include "app/features/notes/views/note_screen/editor/slash_commands.h"

#include <QJsonValue>
#include <QLatin1StringView>
#include <algorithm>
#include <array>
#include <utility>

#include "app/features/notes/models/note_content.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/selection.h"

namespace app {

namespace {

using norv::richtext::Attribute;
using norv::richtext::RichTextController;
using norv::richtext::SpaceShortcut;
using norv::richtext::TextSelection;
namespace list_values = norv::richtext::list_values;

constexpr double kSlashMenuRaise = 380;
constexpr double kSlashMenuDrop = 10;
constexpr double kSlashMenuShiftLeft = 150;
// The three rooms are taken off the window's size to give the largest top or left. In a window
// 1000 high, the menu starts at 950 at most when above its anchor and at 600 at most when below.
constexpr double kSlashAboveRoom = 50;
constexpr double kSlashBelowRoom = 400;
constexpr double kSlashSideRoom = 600;

// Serves as both the trigger and the text its handler compares, so the two must stay the same.
const QString kSlashCodeFence = QStringLiteral("```");

// Keeps a command's attribute and hint in one row, so a command has both or neither.
struct SlashBlockCommand {
    QLatin1StringView command;
    Attribute attribute;
    QString placeholder;
};

// The command texts must match those in kSlashCommands exactly. "image", "link" and "notelink"
// have no row because they give their line no attribute.
const std::array<SlashBlockCommand, 8>& slashBlockCommands() {
    // Built on the first call and kept until the program ends, so the row pointers that
    // findSlashBlockCommand hands out stay valid.
    static const std::array<SlashBlockCommand, 8> commands{{
        {QLatin1StringView("h1"), Attribute::header(1), QStringLiteral("제목 1")},
        {QLatin1StringView("h2"), Attribute::header(2), QStringLiteral("제목 2")},
        {QLatin1StringView("h3"), Attribute::header(3), QStringLiteral("제목 3")},
        {QLatin1StringView("bullet"), Attribute::list(list_values::bullet), QStringLiteral("리스트 항목")},
        {QLatin1StringView("numbered"), Attribute::list(list_values::ordered), QStringLiteral("번호 목록")},
        {QLatin1StringView("checkbox"), Attribute::list(list_values::unchecked), QStringLiteral("(할 일)")},
        {QLatin1StringView("quote"), Attribute::blockquote(), QStringLiteral("인용문을 입력하세요")},
        {QLatin1StringView("code"), Attribute::codeBlock(), QStringLiteral("코드를 입력하세요")},
    }};
    return commands;
}

const SlashBlockCommand* findSlashBlockCommand(const QString& command) {
    for (const SlashBlockCommand& block : slashBlockCommands())
        if (block.command == command) return &block;
    return nullptr;
}

// Lower bound first: a window too small for the menu's room puts the menu at 0, not past it.
double clampToSlashRoom(double value, double upper) {
    // std::clamp is undefined when the upper bound is below the lower one. A window 300 high gives
    // 300 - 400 = -100 for a menu below its anchor; min yields at most -100, then max lifts it to
    // 0.
    return std::max(0.0, std::min(value, upper));
}

// The caret c, the start s of its line, and the line's text before the caret, trimmed.
struct ShortcutCaretLine {
    qsizetype caret = 0;
    qsizetype start = 0;
    // Trimmed for comparing only. With "  -" before the caret this is "-", one character long,
    // while caret - start is 3, so deletions must use the offsets and not this text's size.
    QString before;
};

ShortcutCaretLine shortcutCaretLine(const RichTextController& controller) {
    const QString& text = controller.document().toPlainText();
    ShortcutCaretLine line;
    // A selection start outside the text is pulled to its nearest end, so the line search and the
    // cut below work on a valid offset. For a selected range, its start counts as the caret.
    line.caret = std::clamp<qsizetype>(controller.selection().start(), 0, text.size());
    line.start = NoteScreenState::findLineStart(text, line.caret);
    line.before = text.mid(line.start, line.caret - line.start).trimmed();
    return line;
}

// Deletes the prefix before the caret, then applies `attribute` where the caret is: a block attribute to
// the line, an inline one to the text typed next.
void replaceShortcutPrefix(RichTextController& controller, const ShortcutCaretLine& line,
                           const Attribute& attribute) {
    controller.replaceText(line.start, line.caret - line.start, QString(),
                           TextSelection::collapsed(line.start));
    // Must follow the deletion: it formats the current selection, which the replacement has just
    // collapsed at the line's start.
    controller.formatSelection(attribute);
}

SpaceShortcut prefixSpaceShortcut(const QString& trigger, Attribute attribute) {
    // The handler outlives this call, so it holds its own copies of the trigger and the attribute.
    return {trigger, [trigger, attribute = std::move(attribute)](RichTextController& controller) {
                const ShortcutCaretLine line = shortcutCaretLine(controller);
                // The trigger must be all that stands before the caret, blanks aside: "-" matches,
                // "a -" does not.
                if (line.before != trigger) return false;
                replaceShortcutPrefix(controller, line, attribute);
                return true;
            }};
}

}  // namespace

std::optional<Attribute> slashBlockAttribute(const QString& command) {
    const SlashBlockCommand* block = findSlashBlockCommand(command);
    if (!block) return std::nullopt;
    return block->attribute;
}

QString slashPlaceholderText(const QString& command) {
    const SlashBlockCommand* block = findSlashBlockCommand(command);
    return block ? block->placeholder : QString();
}

// Example: for the anchor (500, 600) in a 1200 x 900 window, left is 500 - 150 = 350. Above, top
// is 600 - 380 = 220; below, 610 exceeds the bound 900 - 400, so top is 500.
QPoint slashMenuPosition(QPointF offset, bool above, QSize window) {
    const double top = above
                           ? clampToSlashRoom(offset.y() - kSlashMenuRaise, window.height() - kSlashAboveRoom)
                           : clampToSlashRoom(offset.y() + kSlashMenuDrop, window.height() - kSlashBelowRoom);
    const double left = clampToSlashRoom(offset.x() - kSlashMenuShiftLeft, window.width() - kSlashSideRoom);
    return QPoint(qRound(left), qRound(top));
}

std::vector<SpaceShortcut> noteSpaceShortcuts() {
    std::vector<SpaceShortcut> shortcuts;
    // The trigger is the mark repeated once per level, so level 3 pairs "###" with header 3.
    // Levels 4 and 5 can be reached here but have no slash command.
    for (int level = 1; level <= 5; ++level)
        shortcuts.push_back(prefixSpaceShortcut(QString(level, QLatin1Char('#')), Attribute::header(level)));
    shortcuts.push_back(prefixSpaceShortcut(QStringLiteral("-"), Attribute::list(list_values::bullet)));
    shortcuts.push_back(prefixSpaceShortcut(QStringLiteral(">"), Attribute::blockquote()));
    shortcuts.push_back(prefixSpaceShortcut(QStringLiteral("[]"), Attribute::list(list_values::unchecked)));
    shortcuts.push_back({kSlashCodeFence, [](RichTextController& controller) {
                             const ShortcutCaretLine line = shortcutCaretLine(controller);
                             // Text right after the fence is accepted too. With a fence followed
                             // by "cpp", the whole prefix, "cpp" included, is deleted before the
                             // line becomes a code block.
                             if (line.before != kSlashCodeFence &&
                                 !(line.before.startsWith(kSlashCodeFence) && line.before.size() >= 4))
                                 return false;
                             replaceShortcutPrefix(controller, line, Attribute::codeBlock());
                             return true;
                         }});
    // A lone "*" right after the line start makes a bullet item; anywhere else the text typed next is
    // italic. Either way the space is taken.
    shortcuts.push_back({QStringLiteral("*"), [](RichTextController& controller) {
                             const ShortcutCaretLine line = shortcutCaretLine(controller);
                             // Compares raw offsets, not the trimmed text, so a star after a
                             // leading blank counts as being elsewhere in the line.
                             if (line.caret == line.start + 1) {
                                 if (line.before == QLatin1StringView("*"))
                                     replaceShortcutPrefix(controller, line,
                                                           Attribute::list(list_values::bullet));
                             } else {
                                 controller.formatSelection(Attribute::italic());
                             }
                             return true;
                         }});
    // Bold is an inline attribute: the two stars go, and the text typed next is bold while the
    // line keeps its block format.
    shortcuts.push_back(prefixSpaceShortcut(QStringLiteral("**"), Attribute::bold()));
    shortcuts.push_back(prefixSpaceShortcut(QStringLiteral("1."), Attribute::list(list_values::ordered)));
    shortcuts.push_back(
        {QStringLiteral("---"), [](RichTextController& controller) {
             const ShortcutCaretLine line = shortcutCaretLine(controller);
             if (line.before != QLatin1StringView("---")) return false;
             // The dashes are removed separately because a rule is an embedded object, not an
             // attribute that replaceShortcutPrefix could apply.
             controller.replaceText(line.start, line.caret - line.start, QString(),
                                    TextSelection::collapsed(line.start));
             // The embed takes one position in the text, so the caret goes just behind it. For a
             // line starting at 10 with the caret at 13, three dashes go, the rule is put in at 10
             // and the caret ends at 11.
             controller.replaceText(
                 line.start, 0,
                 norv::richtext::Embed{QString::fromLatin1(note_content::kHorizontalRule), QString()},
                 TextSelection::collapsed(line.start + 1));
             return true;
         }});
    return shortcuts;
}

}  // namespace app
