#pragma once

#include <QString>
#include <functional>

namespace app::chat_text {

// An answer split into its reasoning and the rest.
struct ThinkingSplit {
    QString thinking;
    QString normal;
};

// Reasoning is the content of closed <think> blocks and every paragraph (text between blank lines) that
// mentions "Function" or starts with "Extracted content". With any reasoning, the other paragraphs joined
// by a blank line are the rest; without, the text comes back whole and unchanged.
ThinkingSplit parseThinkingContent(const QString& text);

// Rewrites an answer before it is rendered: article links that the compact link form does not already
// cover become compact links labelled with their domain, and line-break tags inside tables become
// "  // " so that a row stays one row.
QString processSourceText(const QString& text);
// The same with the labels made by `domainOf` (the pills' site names for the one above).
QString processSourceText(const QString& text, const std::function<QString(const QString&)>& domainOf);

// Only the first half of processSourceText: article links become compact links, tables stay as they are.
QString rewriteArticleLinks(const QString& text);
QString rewriteArticleLinks(const QString& text, const std::function<QString(const QString&)>& domainOf);

// The text a reader sees of a Markdown answer: each block's text (a code block's code, a table's cells) on
// a line of its own, without the marks. Only the answer's first kPlainTextRead units are read.
inline constexpr qsizetype kPlainTextRead = 4000;
QString markdownPlainText(const QString& markdown);

// The room title an answer gives: its plain text with line breaks as spaces, trimmed, and past 40 UTF-16
// units the first 40 followed by "..." (39 when the 40th would split a surrogate pair).
QString roomTitle(const QString& answer);

}  // namespace app::chat_text
