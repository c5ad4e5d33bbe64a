#pragma once

#include <QColor>
#include <QString>
#include <array>

#include "platform/markdown/syntax_highlight.h"

namespace norv::markdown {

// How rendered Markdown looks. Sizes are pixels.
struct MarkdownStyle {
    QString fontFamily;  // empty: the application font
    QString monospaceFamily = QStringLiteral("monospace");
    QColor textColor = QColor(0x21, 0x21, 0x21);
    QColor linkColor = QColor(0x19, 0x76, 0xd2);
    qreal paragraphSize = 16;
    std::array<qreal, 6> headingSizes{24, 22, 20, 18, 16, 16};
    qreal inlineCodeSize = 15;
    QColor inlineCodeBackground = QColor(0xee, 0xee, 0xee);
    qreal codeBlockSize = 14;
    // Code, inline and in blocks, before any colouring; invalid: textColor.
    QColor codeTextColor;
    QColor codeBlockBackground = QColor(0xf6, 0xf8, 0xfa);
    QColor codeHeaderBackground = QColor(0xea, 0xee, 0xf2);
    QColor codeBlockBorder = QColor(0xd0, 0xd7, 0xde);
    // Finished code blocks of a language with rules are coloured with this palette; off: one colour.
    bool colourCode = true;
    SyntaxPalette syntaxPalette;
    qreal codeBlockPadding = 12;
    QColor tableBorder = QColor(0xd0, 0xd7, 0xde);
    qreal tableCellPadding = 8;
    qreal quoteBarWidth = 4;
    QColor quoteBarColor = QColor(0xd0, 0xd7, 0xde);
    // How far each quote depth moves its content, and its bar, to the right.
    qreal quoteStep() const { return quoteBarWidth + 12; }
    qreal listIndent = 24;
    qreal blockSpacing = 8;
    // Images are drawn this wide at most (the caller follows its window) and never higher than
    // imageMaxHeight; while loading, and when loading failed, a box of imageWidth by imagePlaceholderHeight
    // stands in.
    int imageWidth = 560;
    int imageMaxHeight = 500;
    int imagePlaceholderHeight = 200;
    QString imageErrorText = QStringLiteral("이미지를 불러올 수 없습니다");
    QString copyToolTip = QStringLiteral("복사하기");
};

}  // namespace norv::markdown
