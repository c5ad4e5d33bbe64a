/*
 * Works on a chat answer as plain strings, with no state kept between calls. parseThinkingContent
 * separates reasoning from the reply, processSourceText runs rewriteArticleLinks first and then
 * edits table rows in its result, and roomTitle shortens what markdownPlainText extracts. Link
 * labels come from a function the caller passes, so no widget code is needed here.
 */
#include "app/features/command/services/chat_text.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/markdown/markdown_blocks.h"

namespace app::chat_text {

namespace {

// The lazy group ends at the nearest closing tag, so two blocks stay separate and the text between
// them survives; the option lets a block span lines. A block without its closing tag does not
// match and stays in the text.
const QRegularExpression& thinkBlock() {
    static const QRegularExpression pattern(QStringLiteral("<think>(.*?)</think>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

}  // namespace

ThinkingSplit parseThinkingContent(const QString& text) {
    QStringList thinking;
    QString rest = text;
    for (auto it = thinkBlock().globalMatch(text); it.hasNext();) {
        const QString inner = it.next().captured(1).trimmed();
        // Blank blocks are skipped: two of them would otherwise join to a blank line, and the
        // emptiness test below would take that for reasoning.
        if (!inner.isEmpty()) thinking.append(inner);
    }
    rest.remove(thinkBlock());
    QStringList normal;
    // Reasoning paragraphs are added after the tag contents, whatever their place in the text. A
    // "plan" block followed by the paragraphs "Hi" and "Function x" gives "plan" and "Function x"
    // as thinking and "Hi" as the rest. The match is case-sensitive.
    for (const QString& piece : rest.split(QStringLiteral("\n\n"))) {
        const QString trimmed = piece.trimmed();
        if (trimmed.contains(QStringLiteral("Function")) ||
            trimmed.startsWith(QStringLiteral("Extracted content")))
            thinking.append(trimmed);
        else if (!trimmed.isEmpty())
            normal.append(trimmed);
    }
    const QString joined = thinking.join(QStringLiteral("\n\n"));
    if (joined.isEmpty()) return {QString(), text};
    return {joined, normal.join(QStringLiteral("\n\n"))};
}

QString rewriteArticleLinks(const QString& text, const std::function<QString(const QString&)>& domainOf) {
    static const QRegularExpression compact(QStringLiteral(R"(\[🔗\s+(.*?)\]\((.*?)\))"));
    static const QRegularExpression article(QStringLiteral(R"(\[🔗\s+(.*?),\s*\[기사\s*링크\]\((.*?)\))"));
    if (compact.match(text).hasMatch()) return text;
    QString out;
    qsizetype from = 0;
    // Copies the stretch before each match unchanged and moves `from` past the match, so the tail
    // appended after the loop starts at the first uncopied unit.
    for (auto it = article.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString url = match.captured(2);
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += QStringLiteral("[🔗 ") + domainOf(url) + QStringLiteral("](") + url + u')';
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString processSourceText(const QString& text, const std::function<QString(const QString&)>& domainOf) {
    static const QRegularExpression tableRun(
        QStringLiteral(R"((\|[^\n]*\|[\s]*\n(?:\|[^\n]*\|[\s]*\n)*))"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineBreakTag(QStringLiteral(R"(<br\s*/?>)"),
                                                 QRegularExpression::CaseInsensitiveOption);

    // Links go first, and the table matches are taken from the rewritten string, since their
    // offsets must index the same text that is copied below.
    const QString out = rewriteArticleLinks(text, domainOf);
    QString result;
    qsizetype from = 0;
    for (auto it = tableRun.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(out).mid(from, match.capturedStart() - from);
        QString run = match.captured(0);
        // "| a<br>b |" becomes "| a  // b |"; a tag outside a table run is copied as it is.
        run.replace(lineBreakTag, QStringLiteral("  // "));
        result += run;
        from = match.capturedEnd();
    }
    result += QStringView(out).mid(from);
    return result;
}

QString markdownPlainText(const QString& markdown) {
    const auto spansText = [](const std::vector<norv::markdown::Span>& spans) {
        QString text;
        for (const norv::markdown::Span& span : spans) text += span.text;
        return text;
    };
    QStringList lines;
    for (const norv::markdown::Block& block :
         norv::markdown::parseBlocks(markdown.left(kPlainTextRead).toUtf8())) {
        switch (block.kind) {
            case norv::markdown::Block::Kind::Text:
                lines.append(spansText(block.spans));
                break;
            case norv::markdown::Block::Kind::Code:
                lines.append(block.code);
                break;
            case norv::markdown::Block::Kind::Table:
                for (const auto& row : block.rows) {
                    QStringList cells;
                    for (const auto& cell : row) cells.append(spansText(cell));
                    lines.append(cells.join(u' '));
                }
                break;
            case norv::markdown::Block::Kind::Rule:
                break;
        }
    }
    QString text = lines.join(u'\n');
    // roomTitle replaces newlines alone, so the Unicode line separator has to become one here or
    // it would stay inside a title.
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QString roomTitle(const QString& answer) {
    QString title = markdownPlainText(answer);
    title.replace(u'\n', u' ');
    title = title.trimmed();
    constexpr qsizetype kLimit = 40;
    if (title.size() <= kLimit) return title;
    // Index 39 holds the 40th unit. If that is a high surrogate, its partner would be cut off, so
    // 39 units are kept. A title of 45 plain letters gives 40 plus the dots, 43 units.
    const qsizetype cut = title.at(kLimit - 1).isHighSurrogate() ? kLimit - 1 : kLimit;
    return title.left(cut) + QStringLiteral("...");
}

}  // namespace app::chat_text
