/*
 * Turns slash commands and typed line prefixes into rich text formatting, and works out where the
 * command menu goes. Both slash lookups read one static table of block commands. The space
 * shortcuts are handlers run on the controller: they compare the text before the caret with their
 * trigger, then delete it and apply a format or insert a rule. A handler that returns false has
 * changed nothing in the document.
 */
#include "app/features/notes/views/note_screen/slash_commands.h"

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

// The raise, drop and shift move the menu away from the offset it is given; the room values come
// off the window's height or width to give the largest top or left allowed.
constexpr double kMenuRaise = 380;
constexpr double kMenuDrop = 10;
constexpr double kMenuShiftLeft = 150;
constexpr double kAboveRoom = 50;
constexpr double kBelowRoom = 400;
constexpr double kSideRoom = 600;

const QString kCodeFence = QStringLiteral("```");

struct BlockCommand {
    QLatin1StringView command;
    Attribute attribute;
    QString placeholder;
};

// Built on the first call and kept for the whole run, so the pointers findBlockCommand hands out
// stay valid. A ninth row needs the array size raised in both places.
const std::array<BlockCommand, 8>& blockCommands() {
    static const std::array<BlockCommand, 8> commands{{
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

// The match is exact and minds case: "h1" finds the first row, "H1" gives null, which both callers
// turn into an empty result.
const BlockCommand* findBlockCommand(const QString& command) {
    for (const BlockCommand& block : blockCommands())
        if (block.command == command) return &block;
    return nullptr;
}

// Lower bound first: a window too small for the menu's room puts the menu at 0, not past it.
double clampToRoom(double value, double upper) {
    // A window 500 wide less a room of 600 makes upper -100; min gives -100 and max lifts it to 0.
    // std::clamp must not be called with such crossed bounds.
    return std::max(0.0, std::min(value, upper));
}

// The caret c, the start s of its line, and the line's text before the caret, trimmed.
struct CaretLine {
    qsizetype caret = 0;
    qsizetype start = 0;
    QString before;
};

CaretLine caretLine(const RichTextController& controller) {
    const QString& text = controller.document().toPlainText();
    CaretLine line;
    line.caret = std::clamp<qsizetype>(controller.selection().start(), 0, text.size());
    line.start = NoteScreenState::findLineStart(text, line.caret);
    // Only the text up to the caret counts. Trimming lets an indented prefix match, while caret
    // and start keep the full length: for "  ##" starting at 10 with the caret at 14, before is
    // "##" but replacePrefix deletes all four characters.
    line.before = text.mid(line.start, line.caret - line.start).trimmed();
    return line;
}

// Deletes the prefix before the caret, then applies `attribute` where the caret is: a block attribute to
// the line, an inline one to the text typed next.
void replacePrefix(RichTextController& controller, const CaretLine& line, const Attribute& attribute) {
    // The caret is put at the line start along with the deletion, because formatSelection acts on
    // the current selection.
    controller.replaceText(line.start, line.caret - line.start, QString(),
                           TextSelection::collapsed(line.start));
    controller.formatSelection(attribute);
}

SpaceShortcut prefixShortcut(const QString& trigger, Attribute attribute) {
    // The handler outlives this call, so it holds its own trigger and attribute.
    return {trigger, [trigger, attribute = std::move(attribute)](RichTextController& controller) {
                const CaretLine line = caretLine(controller);
                if (line.before != trigger) return false;
                replacePrefix(controller, line, attribute);
                return true;
            }};
}

}  // namespace

std::optional<Attribute> slashBlockAttribute(const QString& command) {
    const BlockCommand* block = findBlockCommand(command);
    if (!block) return std::nullopt;
    return block->attribute;
}

QString slashPlaceholderText(const QString& command) {
    const BlockCommand* block = findBlockCommand(command);
    return block ? block->placeholder : QString();
}

// For an offset of (500, 700) in a 1280 by 800 window, left is 350; top is 320 when above, while
// below 710 is cut to 800 - 400 = 400.
QPoint slashMenuPosition(QPointF offset, bool above, QSize window) {
    const double top = above ? clampToRoom(offset.y() - kMenuRaise, window.height() - kAboveRoom)
                             : clampToRoom(offset.y() + kMenuDrop, window.height() - kBelowRoom);
    const double left = clampToRoom(offset.x() - kMenuShiftLeft, window.width() - kSideRoom);
    return QPoint(qRound(left), qRound(top));
}

std::vector<SpaceShortcut> noteSpaceShortcuts() {
    std::vector<SpaceShortcut> shortcuts;
    for (int level = 1; level <= 5; ++level)
        shortcuts.push_back(prefixShortcut(QString(level, QLatin1Char('#')), Attribute::header(level)));
    shortcuts.push_back(prefixShortcut(QStringLiteral("-"), Attribute::list(list_values::bullet)));
    shortcuts.push_back(prefixShortcut(QStringLiteral(">"), Attribute::blockquote()));
    shortcuts.push_back(prefixShortcut(QStringLiteral("[]"), Attribute::list(list_values::unchecked)));
    shortcuts.push_back({kCodeFence, [](RichTextController& controller) {
                             const CaretLine line = caretLine(controller);
                             // Both tests together take any text that begins with the fence, such
                             // as the fence followed by "cpp"; what follows it is deleted too.
                             if (line.before != kCodeFence &&
                                 !(line.before.startsWith(kCodeFence) && line.before.size() >= 4))
                                 return false;
                             replacePrefix(controller, line, Attribute::codeBlock());
                             return true;
                         }});
    // A lone "*" right after the line start makes a bullet item; anywhere else the text typed next is
    // italic. Either way the space is taken.
    shortcuts.push_back({QStringLiteral("*"), [](RichTextController& controller) {
                             const CaretLine line = caretLine(controller);
                             // The caret's position is compared as well as the trimmed text, so an
                             // indented asterisk goes to the italic branch, which deletes nothing.
                             if (line.caret == line.start + 1) {
                                 if (line.before == QLatin1StringView("*"))
                                     replacePrefix(controller, line, Attribute::list(list_values::bullet));
                             } else {
                                 controller.formatSelection(Attribute::italic());
                             }
                             return true;
                         }});
    shortcuts.push_back(prefixShortcut(QStringLiteral("**"), Attribute::bold()));
    shortcuts.push_back(prefixShortcut(QStringLiteral("1."), Attribute::list(list_values::ordered)));
    shortcuts.push_back(
        {QStringLiteral("---"), [](RichTextController& controller) {
             const CaretLine line = caretLine(controller);
             if (line.before != QLatin1StringView("---")) return false;
             // The dashes go first, so the rule is then inserted, replacing nothing, at the same
             // start. The embed takes one position, which is why the caret ends at start + 1.
             controller.replaceText(line.start, line.caret - line.start, QString(),
                                    TextSelection::collapsed(line.start));
             controller.replaceText(
                 line.start, 0,
                 norv::richtext::Embed{QString::fromLatin1(note_content::kHorizontalRule), QString()},
                 TextSelection::collapsed(line.start + 1));
             return true;
         }});
    return shortcuts;
}

}  // namespace app
