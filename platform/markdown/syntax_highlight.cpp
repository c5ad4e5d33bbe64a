/*
 * Finds the coloured pieces of source code with tables of regular expressions, one table per
 * language. The tables are built together on the first lookup and are found by lower-case name or
 * alias. Each line is scanned from left to right: the earliest match wins, its text is consumed,
 * and the scan goes on behind it. A construct that may run over lines leaves its index as the
 * state, which the caller hands to the next line. The order inside a table matters, because it
 * decides between matches that start at the same place.
 */
#include "platform/markdown/syntax_highlight.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <memory>

namespace norv::markdown {

namespace {

using Role = SyntaxRole;

// Compiles the expression right away, since the same one is run over many lines.
QRegularExpression pattern(const QString& text,
                           QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    QRegularExpression expression(text, options);
    expression.optimize();
    return expression;
}

// Whole words of `words` (space separated).
QRegularExpression words(const QString& list,
                         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    // The list "if for" becomes \b(?:if|for)\b, so "for" is not found inside "format". The words
    // go in unescaped and must therefore hold no characters special to regular expressions. Their
    // order is free: where "do" fails at the word boundary in "double", the later alternative is
    // still tried.
    return pattern(
        QStringLiteral("\\b(?:") + list.split(u' ', Qt::SkipEmptyParts).join(u'|') + QStringLiteral(")\\b"),
        options);
}

// `group` picks the capture that gets the colour; 0 colours the whole match. The scan moves past
// the whole match either way.
SyntaxRule rule(const QString& text, Role role, int group = 0) {
    return {pattern(text), role, group};
}

// For constructs that may stay open at the end of a line. The place of the result in
// SyntaxRules::spans is also the state that highlightLine returns for it.
SyntaxSpanRule span(const QString& start, const QString& end, Role role) {
    return {pattern(start), pattern(end), role};
}

// The prefixed forms need their own alternatives: the decimal one would stop at the second digit
// of 0x1F. The letters at the end take suffixes and units along, so 1.5e-3f is one number.
const QString kNumber = QStringLiteral(
    "\\b(?:0[xX][0-9a-fA-F_]+|0[bB][01_]+|0[oO][0-7_]+|\\d[\\d_]*(?:\\.\\d[\\d_]*)?(?:[eE][+-]?\\d+)?)"
    "[a-zA-Z]*\\b");
// An escaped quote does not end the string, so "a\"b" is one match. The closing quote is optional,
// so that a string still being written is coloured as well.
const QString kDoubleQuoted = QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"?");
const QString kSingleQuoted = QStringLiteral("'(?:[^'\\\\]|\\\\.)*'?");
// Only the name is captured; the bracket is looked at but not consumed. Keywords before a bracket,
// as in `if (`, match here too, so this rule has to stand after the word lists.
const QString kFunctionCall = QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\s*(?=\\()");

// The languages of the C family share their shape and differ in their words.
SyntaxRules cFamily(const QString& name, const QString& keywords, const QString& types,
                    const QString& builtins, bool templateStrings = false, bool annotations = false,
                    bool preprocessor = false, bool rawStrings = false) {
    SyntaxRules rules;
    rules.name = name;
    rules.spans.push_back(span(QStringLiteral("/\\*"), QStringLiteral("\\*/"), Role::Comment));
    // The end is a backtick after an even number of backslashes: \` goes on with the string, while
    // in \\` the backslashes pair up and the backtick closes it.
    if (templateStrings)
        rules.spans.push_back(
            span(QStringLiteral("`"), QStringLiteral("(?<!\\\\)(?:\\\\\\\\)*`"), Role::String));
    // As a span this wins over the plain string rule at the same quote, which would take the first
    // two quotes for an empty string.
    if (rawStrings)
        rules.spans.push_back(span(QStringLiteral("\"\"\""), QStringLiteral("\"\"\""), Role::String));
    rules.rules.push_back(rule(QStringLiteral("//.*$"), Role::Comment));
    // Anchored to the start of the line, with blanks allowed before and after the hash. Only the
    // directive's word is consumed, so the rest of the line is coloured by the other rules.
    if (preprocessor) rules.rules.push_back(rule(QStringLiteral("^\\s*#\\s*[a-z]+"), Role::Decorator));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    rules.rules.push_back(rule(kSingleQuoted, Role::String));
    if (annotations) rules.rules.push_back(rule(QStringLiteral("@[A-Za-z_][\\w.]*"), Role::Decorator));
    rules.rules.push_back({words(keywords), Role::Keyword, 0});
    // JavaScript passes no types, and an empty list would make an expression that matches only
    // empty text, so the rule is left out.
    if (!types.isEmpty()) rules.rules.push_back({words(types), Role::Type, 0});
    if (!builtins.isEmpty()) rules.rules.push_back({words(builtins), Role::Builtin, 0});
    rules.rules.push_back(rule(kNumber, Role::Number));
    rules.rules.push_back(rule(kFunctionCall, Role::Function, 1));
    return rules;
}

// The optional prefix letters belong to the string, so f"x" is coloured from the f on. The triple
// quotes are spans and so are tried before the one-line strings, which would match at the same
// place.
SyntaxRules python() {
    SyntaxRules rules;
    rules.name = QStringLiteral("python");
    rules.spans.push_back(
        span(QStringLiteral("[rRbBuUfF]{0,2}\"\"\""), QStringLiteral("\"\"\""), Role::String));
    rules.spans.push_back(span(QStringLiteral("[rRbBuUfF]{0,2}'''"), QStringLiteral("'''"), Role::String));
    rules.rules.push_back(rule(QStringLiteral("#.*$"), Role::Comment));
    rules.rules.push_back(rule(QStringLiteral("[rRbBuUfF]{0,2}") + kDoubleQuoted, Role::String));
    rules.rules.push_back(rule(QStringLiteral("[rRbBuUfF]{0,2}") + kSingleQuoted, Role::String));
    // The capture leaves out the indentation. Being tied to the start of the line, the rule does
    // not take the @ of `a @ b` for a decorator.
    rules.rules.push_back(rule(QStringLiteral("^\\s*(@[A-Za-z_][\\w.]*)"), Role::Decorator, 1));
    // Stands before the word lists so that a defined name counts as a function even when it is
    // listed there: in `def print(x)` the name print gets the Function role, not Type. The
    // lookbehind expects exactly one space after def or class.
    rules.rules.push_back(rule(QStringLiteral("(?<=\\bdef |\\bclass )[A-Za-z_]\\w*"), Role::Function));
    rules.rules.push_back(
        {words(QStringLiteral("and as assert async await break class continue def del elif else except "
                              "finally for from global if import in is lambda nonlocal not or pass raise "
                              "return try while with yield match case")),
         Role::Keyword, 0});
    rules.rules.push_back({words(QStringLiteral("True False None self cls")), Role::Builtin, 0});
    rules.rules.push_back(
        {words(QStringLiteral("int float str bool list dict set tuple bytes object type range len print "
                              "open enumerate zip map filter sorted isinstance super Exception ValueError "
                              "TypeError KeyError")),
         Role::Type, 0});
    rules.rules.push_back(rule(kNumber, Role::Number));
    rules.rules.push_back(rule(kFunctionCall, Role::Function, 1));
    return rules;
}

// Has no spans, so nothing is carried from one line to the next.
SyntaxRules shell() {
    SyntaxRules rules;
    rules.name = QStringLiteral("bash");
    // A hash opens a comment only at the start of the line or after white space, which keeps `$#`
    // and `a#b` out. The white space is part of the match but not of the capture.
    rules.rules.push_back(rule(QStringLiteral("(?:^|\\s)(#.*)$"), Role::Comment, 1));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    // Without an escape, unlike kSingleQuoted: in the shell a backslash between single quotes is
    // an ordinary character.
    rules.rules.push_back(rule(QStringLiteral("'[^']*'?"), Role::String));
    // Takes ${name}, $name and one-character parameters such as $? and $1. The closing brace is
    // optional, as the closing quote of a string is.
    rules.rules.push_back(
        rule(QStringLiteral("\\$(?:\\{[^}]*\\}?|[A-Za-z_]\\w*|[0-9#@?$!*-])"), Role::Builtin));
    rules.rules.push_back(
        {words(QStringLiteral("if then else elif fi for while until do done case esac in function return "
                              "local export readonly declare unset shift break continue exit source")),
         Role::Keyword, 0});
    rules.rules.push_back(
        {words(QStringLiteral("echo printf cd ls cat grep sed awk find rm cp mv mkdir chmod chown sudo apt "
                              "pip npm git curl wget tar make test read set eval exec")),
         Role::Function, 0});
    // The lookbehind asks for an option that starts a word: -l and --all match, the -get of
    // apt-get does not.
    rules.rules.push_back(rule(QStringLiteral("(?<![\\w-])-{1,2}[A-Za-z][\\w-]*"), Role::Attribute));
    rules.rules.push_back(rule(kNumber, Role::Number));
    return rules;
}

SyntaxRules sql() {
    SyntaxRules rules;
    rules.name = QStringLiteral("sql");
    rules.spans.push_back(span(QStringLiteral("/\\*"), QStringLiteral("\\*/"), Role::Comment));
    rules.rules.push_back(rule(QStringLiteral("--.*$"), Role::Comment));
    // A doubled quote stands for a quote inside the string, so 'it''s' is one match.
    rules.rules.push_back(rule(QStringLiteral("'(?:[^']|'')*'?"), Role::String));
    // Double quotes enclose names in standard SQL, hence a role other than String.
    rules.rules.push_back(rule(QStringLiteral("\"[^\"]*\"?"), Role::Attribute));
    rules.rules.push_back(
        {words(QStringLiteral("select from where and or not insert into values update set delete create "
                              "table drop alter add index view join left right inner outer full cross on "
                              "as group by order having limit offset union all distinct case when then "
                              "else end is null like in between exists primary key foreign references "
                              "default returning with begin commit rollback desc asc"),
               QRegularExpression::CaseInsensitiveOption),
         Role::Keyword, 0});
    rules.rules.push_back(
        {words(QStringLiteral("int integer bigint smallint text varchar char boolean date timestamp "
                              "timestamptz numeric decimal real float serial uuid jsonb json"),
               QRegularExpression::CaseInsensitiveOption),
         Role::Type, 0});
    rules.rules.push_back(rule(kNumber, Role::Number));
    rules.rules.push_back(rule(kFunctionCall, Role::Function, 1));
    return rules;
}

SyntaxRules json() {
    SyntaxRules rules;
    rules.name = QStringLiteral("json");
    // Must come before the string rule, which matches at the same quote. It applies only when a
    // colon follows, so in "a": "b" the first text is an attribute and the second a string. The
    // colon is consumed without colour.
    rules.rules.push_back(rule(QStringLiteral("(\"(?:[^\"\\\\]|\\\\.)*\")\\s*:"), Role::Attribute, 1));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    rules.rules.push_back({words(QStringLiteral("true false null")), Role::Builtin, 0});
    rules.rules.push_back(rule(QStringLiteral("-?\\b\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?\\b"), Role::Number));
    return rules;
}

SyntaxRules yaml() {
    SyntaxRules rules;
    rules.name = QStringLiteral("yaml");
    rules.rules.push_back(rule(QStringLiteral("(?:^|\\s)(#.*)$"), Role::Comment, 1));
    rules.rules.push_back(
        rule(QStringLiteral("^\\s*(?:-\\s+)?([\\w.-]+)\\s*:(?=\\s|$)"), Role::Attribute, 1));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    rules.rules.push_back(rule(kSingleQuoted, Role::String));
    rules.rules.push_back({words(QStringLiteral("true false null yes no on off")), Role::Builtin, 0});
    rules.rules.push_back(rule(kNumber, Role::Number));
    return rules;
}

SyntaxRules css() {
    SyntaxRules rules;
    rules.name = QStringLiteral("css");
    rules.spans.push_back(span(QStringLiteral("/\\*"), QStringLiteral("\\*/"), Role::Comment));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    rules.rules.push_back(rule(kSingleQuoted, Role::String));
    rules.rules.push_back(rule(QStringLiteral("@[\\w-]+"), Role::Keyword));
    // The lookahead refuses a colon with an opening brace later on the line: `color: red` has a
    // property, `a:hover {` does not.
    rules.rules.push_back(rule(QStringLiteral("([\\w-]+)\\s*:(?![^{]*\\{)"), Role::Attribute, 1));
    // Before the selector rule, which would also match here: #fff is a number, while #main, having
    // no hex digits after the hash, falls through to Tag.
    rules.rules.push_back(rule(QStringLiteral("#[0-9a-fA-F]{3,8}\\b"), Role::Number));
    rules.rules.push_back(
        rule(QStringLiteral("-?\\b\\d+(?:\\.\\d+)?(?:px|em|rem|%|vh|vw|s|ms|deg)?"), Role::Number));
    rules.rules.push_back(rule(QStringLiteral("[.#][A-Za-z_][\\w-]*"), Role::Tag));
    return rules;
}

SyntaxRules markup() {
    SyntaxRules rules;
    rules.name = QStringLiteral("html");
    rules.spans.push_back(span(QStringLiteral("<!--"), QStringLiteral("-->"), Role::Comment));
    // Matches opening and closing tags alike; the bracket and slash are consumed but only the name
    // is coloured.
    rules.rules.push_back(rule(QStringLiteral("</?([A-Za-z][\\w:.-]*)"), Role::Tag, 1));
    // Needs white space before the name and an equals sign after it, so an attribute without a
    // value stays uncoloured. The equals sign is not consumed.
    rules.rules.push_back(rule(QStringLiteral("\\s([A-Za-z_:][\\w:.-]*)(?=\\s*=)"), Role::Attribute, 1));
    rules.rules.push_back(rule(kDoubleQuoted, Role::String));
    rules.rules.push_back(rule(kSingleQuoted, Role::String));
    rules.rules.push_back(rule(QStringLiteral("&[A-Za-z0-9#]+;"), Role::Builtin));
    return rules;
}

const QString kJsKeywords = QStringLiteral(
    "async await break case catch class const continue debugger default delete do else export extends "
    "finally for from function if import in instanceof let new of return static super switch this throw "
    "try typeof var void while with yield");
const QString kJsBuiltins = QStringLiteral(
    "true false null undefined NaN Infinity console window document Math JSON Promise Object Array String "
    "Number Boolean Map Set Error");

// Each rule set is allocated on its own, so the pointers in byName stay valid when the vector
// grows.
struct Table {
    std::vector<std::unique_ptr<SyntaxRules>> languages;
    QHash<QString, const SyntaxRules*> byName;

    // Names and aliases have to be lower case, because syntaxRules lowers what it looks up. They
    // are plain hash keys, not expressions, so c++ and c# need no escaping. A key added twice
    // belongs to the language added last.
    void add(SyntaxRules rules, const QString& aliases) {
        languages.push_back(std::make_unique<SyntaxRules>(std::move(rules)));
        const SyntaxRules* added = languages.back().get();
        byName.insert(added->name, added);
        for (const QString& alias : aliases.split(u' ', Qt::SkipEmptyParts)) byName.insert(alias, added);
    }
};

// Built once, on the first call, and then kept unchanged until the program ends. The pointers that
// syntaxRules gives out, and the reference a RuleHighlighter keeps, rely on that.
const Table& table() {
    static const Table built = [] {
        Table t;
        t.add(python(), QStringLiteral("py python3 py3"));
        // The flags at the end of a cFamily call are, in order: template strings, annotations,
        // preprocessor lines and triple-quoted strings. Those left out are off.
        t.add(cFamily(QStringLiteral("javascript"), kJsKeywords, QString(), kJsBuiltins, true),
              QStringLiteral("js jsx mjs cjs node"));
        // The added words begin with a space; without it the last word of the shared list and the
        // first new one would run together as "yieldinterface".
        t.add(cFamily(QStringLiteral("typescript"),
                      kJsKeywords + QStringLiteral(" interface type enum implements namespace declare "
                                                   "abstract readonly private public protected as keyof"),
                      QStringLiteral("string number boolean any unknown never void object"), kJsBuiltins,
                      true, true),
              QStringLiteral("ts tsx"));
        // Shared by C and C++: the C++ entry appends its own words to both lists, so a word added
        // here reaches both languages.
        const QString cKeywords = QStringLiteral(
            "auto break case const continue default do else enum extern for goto if inline register "
            "restrict return sizeof static struct switch typedef union volatile while");
        const QString cTypes = QStringLiteral(
            "void char short int long float double signed unsigned bool size_t int8_t int16_t int32_t "
            "int64_t uint8_t uint16_t uint32_t uint64_t");
        t.add(cFamily(QStringLiteral("c"), cKeywords, cTypes, QStringLiteral("NULL true false"), false, false,
                      true),
              QStringLiteral("h"));
        t.add(cFamily(QStringLiteral("cpp"),
                      cKeywords + QStringLiteral(
                                      " alignas alignof catch class concept consteval constexpr constinit "
                                      "co_await co_return co_yield decltype delete explicit friend mutable "
                                      "namespace new noexcept operator override final private protected "
                                      "public requires static_cast dynamic_cast reinterpret_cast const_cast "
                                      "template this throw try typename using virtual"),
                      cTypes + QStringLiteral(" auto wchar_t char8_t char16_t char32_t"),
                      QStringLiteral("nullptr true false std"), false, false, true),
              QStringLiteral("c++ cc cxx hpp hxx"));
        t.add(cFamily(QStringLiteral("java"),
                      QStringLiteral("abstract assert break case catch class continue default do else enum "
                                     "extends final finally for if implements import instanceof interface "
                                     "native new package private protected public return static super "
                                     "switch synchronized this throw throws transient try volatile while "
                                     "var record yield"),
                      QStringLiteral("boolean byte char double float int long short void String"),
                      QStringLiteral("true false null"), false, true),
              QString());
        t.add(cFamily(QStringLiteral("csharp"),
                      QStringLiteral("abstract as base break case catch class const continue default "
                                     "delegate do else enum event explicit extern finally fixed for foreach "
                                     "if implicit in interface internal is lock namespace new operator out "
                                     "override params private protected public readonly ref return sealed "
                                     "sizeof static struct switch this throw try typeof using virtual "
                                     "volatile while async await var record"),
                      QStringLiteral("bool byte char decimal double float int long object sbyte short "
                                     "string uint ulong ushort void"),
                      QStringLiteral("true false null"), false, true),
              QStringLiteral("cs c#"));
        // The template string flag gives Go its backtick strings, which may run over lines too.
        t.add(cFamily(QStringLiteral("go"),
                      QStringLiteral("break case chan const continue default defer else fallthrough for "
                                     "func go goto if import interface map package range return select "
                                     "struct switch type var"),
                      QStringLiteral("bool byte error float32 float64 int int8 int16 int32 int64 rune "
                                     "string uint uint8 uint16 uint32 uint64 uintptr any"),
                      QStringLiteral("true false nil iota make new len cap append copy panic recover"), true),
              QStringLiteral("golang"));
        t.add(cFamily(QStringLiteral("rust"),
                      QStringLiteral("as async await break const continue crate dyn else enum extern fn for "
                                     "if impl in let loop match mod move mut pub ref return static struct "
                                     "super trait type unsafe use where while"),
                      QStringLiteral("bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 "
                                     "usize String Vec Option Result Box Self"),
                      QStringLiteral("true false None Some Ok Err self"), false, false, true),
              QStringLiteral("rs"));
        // The flags are positional, so preprocessor lines are switched off explicitly to reach the
        // last one, triple-quoted strings.
        t.add(cFamily(QStringLiteral("kotlin"),
                      QStringLiteral("as break class continue do else false for fun if in interface is "
                                     "null object package return super this throw true try typealias val "
                                     "var when while data sealed open override private protected public "
                                     "internal companion import suspend"),
                      QStringLiteral("Int Long Double Float Boolean String Char Unit Any List Map"),
                      QStringLiteral("true false null"), false, true, false, true),
              QStringLiteral("kt kts"));
        t.add(cFamily(QStringLiteral("swift"),
                      QStringLiteral("associatedtype class deinit enum extension func import init inout "
                                     "internal let operator private protocol public static struct "
                                     "subscript typealias var break case continue default defer do else "
                                     "fallthrough for guard if in repeat return switch where while as "
                                     "catch is rethrows throw throws try async await self Self"),
                      QStringLiteral("Int Double Float Bool String Character Array Dictionary Set Void"),
                      QStringLiteral("true false nil"), false, true, false, true),
              QString());
        t.add(cFamily(QStringLiteral("dart"),
                      QStringLiteral("abstract as assert async await break case catch class const continue "
                                     "default do else enum export extends extension factory final finally "
                                     "for if implements import in is late library mixin new on part "
                                     "required return static super switch this throw try typedef var "
                                     "while with yield"),
                      QStringLiteral("int double num bool String List Map Set Future Stream void dynamic"),
                      QStringLiteral("true false null"), false, true),
              QString());
        t.add(shell(), QStringLiteral("sh shell zsh console shellscript"));
        t.add(sql(), QStringLiteral("postgresql postgres mysql sqlite plpgsql"));
        t.add(json(), QStringLiteral("jsonc json5"));
        t.add(yaml(), QStringLiteral("yml"));
        t.add(css(), QStringLiteral("scss less"));
        t.add(markup(), QStringLiteral("xml htm svg xhtml vue"));
        return t;
    }();
    return built;
}

// The next match of a rule at or after a place, kept until the search passes its start.
struct Next {
    qsizetype start = -1;  // -1: none (left)
    qsizetype end = -1;
    qsizetype markStart = -1;
    qsizetype markEnd = -1;
    // Together with `start` this has three meanings: false asks for a search, true with a start
    // holds a match still ahead, and true with -1 says the expression matches nowhere in the rest
    // of the line and need not run again.
    bool searched = false;
};

}  // namespace

// Null for an empty or unknown language. Blanks around the name and its case do not matter: " C++
// " finds the entry for c++. The result points into the shared table; callers must not delete it.
const SyntaxRules* syntaxRules(QStringView language) {
    const QString key = language.trimmed().toString().toLower();
    if (key.isEmpty()) return nullptr;
    return table().byName.value(key, nullptr);
}

// Holds the aliases as well as the names, sorted because a hash gives its keys in no fixed order.
QStringList syntaxLanguages() {
    QStringList names = table().byName.keys();
    names.sort();
    return names;
}

// Appends to `spans`, with starts counted from the beginning of `line`, in ascending order and
// without overlaps. In Python `x = """a` marks 4 to 8 and returns 0, the index of the open span.
// Given that state, a next line `b""" + 1` marks 0 to 4, scans the rest as usual and returns
// kSyntaxStateNone.
int highlightLine(const SyntaxRules& rules, QStringView line, int state, std::vector<SyntaxSpan>& spans) {
    const auto mark = [&spans](qsizetype start, qsizetype end, SyntaxRole role) {
        // Drops empty pieces, such as an empty line inside an open comment.
        if (end > start) spans.push_back({int(start), int(end - start), role});
    };
    qsizetype at = 0;
    // A span left open by the line before goes on up to its end.
    if (state >= 0 && size_t(state) < rules.spans.size()) {
        const SyntaxSpanRule& open = rules.spans[size_t(state)];
        const QRegularExpressionMatch end = open.end.match(line);
        // The same state goes back out, for an empty line too, so the construct stays open across
        // blank lines.
        if (!end.hasMatch()) {
            mark(0, line.size(), open.role);
            return state;
        }
        mark(0, end.capturedEnd(), open.role);
        at = end.capturedEnd();
    }
    const size_t spanCount = rules.spans.size();
    // One slot per expression, spans first and rules behind them: an index below spanCount is a
    // span, any other is a rule after subtracting spanCount.
    std::vector<Next> next(spanCount + rules.rules.size());
    while (at < line.size()) {
        size_t best = next.size();
        for (size_t i = 0; i < next.size(); ++i) {
            Next& n = next[i];
            // A match that starts before `at` lies in text already consumed and has to be searched
            // for again. One further on stays valid: in `"a" // b` the comment found at 4 is kept
            // while the string from 0 to 3 is taken. This spares running every expression again
            // after every piece.
            if (n.searched && n.start >= 0 && n.start < at) n.searched = false;
            if (!n.searched) {
                n.searched = true;
                const QRegularExpression& expression =
                    i < spanCount ? rules.spans[i].start : rules.rules[i - spanCount].pattern;
                // Searches the whole line from an offset, not a cut-off rest: that way ^ still
                // means the start of the line, and \b and lookbehinds see the characters before
                // `at`.
                const QRegularExpressionMatch match = expression.match(line, at);
                if (!match.hasMatch()) {
                    n.start = -1;
                } else {
                    const int group = i < spanCount ? 0 : rules.rules[i - spanCount].group;
                    n.start = match.capturedStart();
                    n.end = match.capturedEnd();
                    n.markStart = match.capturedStart(group);
                    n.markEnd = match.capturedEnd(group);
                }
            }
            // An empty match would stop nothing from matching it again: it never wins.
            if (n.start < 0 || n.end <= n.start) continue;
            // Strictly less, so among equal starts the lowest index stays. In `if (x)` both the
            // keyword and the function rule match at 0, and the keyword rule wins because it was
            // added first.
            if (best == next.size() || n.start < next[best].start) best = i;
        }
        // Nothing matches in the rest of the line, which keeps its plain colour.
        if (best == next.size()) break;
        const Next& won = next[best];
        if (best < spanCount) {
            const SyntaxSpanRule& open = rules.spans[best];
            // The search for the end begins behind the opening mark, so that the quotes which open
            // a triple-quoted string cannot close it as well.
            const QRegularExpressionMatch end = open.end.match(line, won.end);
            if (!end.hasMatch()) {
                mark(won.start, line.size(), open.role);
                return int(best);
            }
            mark(won.start, end.capturedEnd(), open.role);
            at = std::max(end.capturedEnd(), won.end);
        } else {
            // A capture that took no part in the match has start -1: the text is then consumed
            // without a colour.
            if (won.markStart >= 0) mark(won.markStart, won.markEnd, rules.rules[best - spanCount].role);
            // Goes past the whole match, not just the coloured capture. As empty matches never
            // win, `at` grows with each round and the loop ends.
            at = won.end;
        }
    }
    return kSyntaxStateNone;
}

// Scans line by line, handing the state on, and makes the starts count from the beginning of
// `code`. In Python code "a\n# b" the comment is found at 0 of its line and moved to 2. A
// construct never closed is coloured to the end of the code.
std::vector<SyntaxSpan> highlightCode(const SyntaxRules& rules, QStringView code) {
    std::vector<SyntaxSpan> spans;
    int state = kSyntaxStateNone;
    qsizetype start = 0;
    // With <= a last line that is empty, after a final line break or in empty code, is scanned
    // too. The slice there has length 0, and the next start lies past the size, which ends the
    // loop.
    while (start <= code.size()) {
        qsizetype end = code.indexOf(u'\n', start);
        if (end < 0) end = code.size();
        // Only the spans this line adds are shifted; the earlier ones already count from the
        // beginning of the code.
        const size_t first = spans.size();
        state = highlightLine(rules, code.sliced(start, end - start), state, spans);
        for (size_t i = first; i < spans.size(); ++i) spans[i].start += int(start);
        start = end + 1;
    }
    return spans;
}

// Some roles share a colour: builtins, numbers and attributes have one, functions and decorators
// another. Each is set on its own, so changing one leaves its partners as they are.
SyntaxPalette SyntaxPalette::dark() {
    SyntaxPalette palette;
    palette.keyword = QColor(0xff, 0x7b, 0x72);
    palette.type = QColor(0xff, 0xa6, 0x57);
    palette.builtin = QColor(0x79, 0xc0, 0xff);
    palette.string = QColor(0xa5, 0xd6, 0xff);
    palette.number = QColor(0x79, 0xc0, 0xff);
    palette.comment = QColor(0x8b, 0x94, 0x9e);
    palette.function = QColor(0xd2, 0xa8, 0xff);
    palette.decorator = QColor(0xd2, 0xa8, 0xff);
    palette.tag = QColor(0x7e, 0xe7, 0x87);
    palette.attribute = QColor(0x79, 0xc0, 0xff);
    return palette;
}

// Sets the text colour alone, plus italics for comments, so font family, size and background stay
// open for whoever applies the format. There is no default case: a new role needs a case here, or
// its text gets an empty format.
QTextCharFormat syntaxFormat(SyntaxRole role, const SyntaxPalette& palette) {
    QTextCharFormat format;
    switch (role) {
        case Role::Keyword:
            format.setForeground(palette.keyword);
            break;
        case Role::Type:
            format.setForeground(palette.type);
            break;
        case Role::Builtin:
            format.setForeground(palette.builtin);
            break;
        case Role::String:
            format.setForeground(palette.string);
            break;
        case Role::Number:
            format.setForeground(palette.number);
            break;
        case Role::Comment:
            format.setForeground(palette.comment);
            format.setFontItalic(true);
            break;
        case Role::Function:
            format.setForeground(palette.function);
            break;
        case Role::Decorator:
            format.setForeground(palette.decorator);
            break;
        case Role::Tag:
            format.setForeground(palette.tag);
            break;
        case Role::Attribute:
            format.setForeground(palette.attribute);
            break;
    }
    return format;
}

// An unknown language gives an empty list, which leaves the code in one colour. Positions count
// over the whole of `code`, line breaks included, so they fit a layout or block that holds all of
// it; one that holds a single line needs them shifted.
QList<QTextLayout::FormatRange> highlightFormats(QStringView language, QStringView code,
                                                 const SyntaxPalette& palette) {
    QList<QTextLayout::FormatRange> ranges;
    const SyntaxRules* rules = syntaxRules(language);
    if (!rules) return ranges;
    for (const SyntaxSpan& span : highlightCode(*rules, code))
        ranges.append({span.start, span.length, syntaxFormat(span.role, palette)});
    return ranges;
}

}  // namespace norv::markdown
