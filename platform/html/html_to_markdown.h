#pragma once

#include <QString>
#include <QStringList>

#include "platform/html/node.h"

namespace norv::html {

// Writes HTML as Markdown. Block elements become paragraphs, headings, lists, block quotes, fenced or
// indented code and pipe tables; inline ones emphasis, code spans, inlined links and images. Text that
// Markdown would read as syntax is escaped. Whitespace is folded as a browser folds it. Images with
// inline data (data: URLs) are left out: their payload is no text.
class HtmlToMarkdown {
public:
    enum class HeadingStyle { Atx, Setext };
    enum class CodeBlockStyle { Fenced, Indented };

    struct Options {
        HeadingStyle headingStyle = HeadingStyle::Atx;
        QString bulletListMarker = QStringLiteral("*");
        CodeBlockStyle codeBlockStyle = CodeBlockStyle::Fenced;
        QString fence = QStringLiteral("```");
        QString emDelimiter = QStringLiteral("*");
        QString strongDelimiter = QStringLiteral("**");
        // Elements dropped with everything inside them.
        QStringList ignoredTags{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
                                QStringLiteral("iframe")};
    };

    HtmlToMarkdown() = default;
    explicit HtmlToMarkdown(Options options) : options_(std::move(options)) {}

    // Parses `html` (a page or a fragment) and writes its body.
    QString convert(const QString& html) const;
    // Writes `node` and its subtree; the node itself is left as it is.
    QString convert(const Node& node) const;

private:
    Options options_;
};

}  // namespace norv::html
