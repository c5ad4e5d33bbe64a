#pragma once

#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextLayout>
#include <vector>

namespace norv::markdown {

// Syntax colouring by a table of rules per language. The same table serves a finished code block of
// rendered Markdown (highlightCode) and an editor that colours line by line (highlightLine with the state
// its previous line ended in, as a QSyntaxHighlighter keeps it).

// What a piece of code is, which decides its colour.
enum class SyntaxRole {
    Keyword,
    Type,
    Builtin,
    String,
    Number,
    Comment,
    Function,
    Decorator,
    Tag,
    Attribute
};

// A construct on one line: where `pattern` matches (its capture `group`, or the whole match) takes `role`.
struct SyntaxRule {
    QRegularExpression pattern;
    SyntaxRole role;
    int group = 0;
};

// A construct that may run over lines (block comments, triple-quoted strings): from a match of `start`
// to the end of the first match of `end` after it, or to the end of the code.
struct SyntaxSpanRule {
    QRegularExpression start;
    QRegularExpression end;
    SyntaxRole role;
};

// The rules of one language. At each place the rule matching first wins (spans and line rules alike; on a
// tie the earlier in the table), its text takes its role and the search goes on after it.
struct SyntaxRules {
    QString name;
    std::vector<SyntaxSpanRule> spans;
    std::vector<SyntaxRule> rules;
};

// The rules for a language as a code block names it ("python", "py", "C++", "ts", ...); null for a
// language without rules. The tables live as long as the program.
const SyntaxRules* syntaxRules(QStringView language);
// The names syntaxRules knows, aliases included.
QStringList syntaxLanguages();

// One coloured piece: UTF-16 offset and length into the text given.
struct SyntaxSpan {
    int start = 0;
    int length = 0;
    SyntaxRole role = SyntaxRole::Keyword;
    bool operator==(const SyntaxSpan&) const = default;
};

// The line state before the first line and after a line that leaves no span open.
inline constexpr int kSyntaxStateNone = -1;

// Colours one line (without its line break) that starts in `state` (kSyntaxStateNone, or the index of the
// span rule left open by the line before) into `spans`, and returns the state the line ends in.
int highlightLine(const SyntaxRules& rules, QStringView line, int state, std::vector<SyntaxSpan>& spans);
// Colours a whole text, line by line; offsets count from the start of the text.
std::vector<SyntaxSpan> highlightCode(const SyntaxRules& rules, QStringView code);

// The colours of the roles.
struct SyntaxPalette {
    QColor keyword{0xcf, 0x22, 0x2e};
    QColor type{0x95, 0x38, 0x00};
    QColor builtin{0x05, 0x50, 0xae};
    QColor string{0x0a, 0x30, 0x69};
    QColor number{0x05, 0x50, 0xae};
    QColor comment{0x6e, 0x77, 0x81};
    QColor function{0x82, 0x50, 0xdf};
    QColor decorator{0x82, 0x50, 0xdf};
    QColor tag{0x11, 0x63, 0x29};
    QColor attribute{0x05, 0x50, 0xae};

    // On a dark ground.
    static SyntaxPalette dark();
};

// The format a role is drawn with: its colour (comments also in italics).
QTextCharFormat syntaxFormat(SyntaxRole role, const SyntaxPalette& palette);
// A text coloured into format ranges, ready for QTextLayout or a QTextCursor; none for a language without
// rules.
QList<QTextLayout::FormatRange> highlightFormats(QStringView language, QStringView code,
                                                 const SyntaxPalette& palette = {});

}  // namespace norv::markdown
