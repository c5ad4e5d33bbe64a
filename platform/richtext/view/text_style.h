#pragma once

#include <QColor>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>

namespace norv::richtext {

// How a run of text is drawn; unset members leave what lies underneath.
struct TextStyle {
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<qreal> fontSize;  // pixels
    std::optional<int> weight;      // QFont::Weight scale: 400 normal, 700 bold
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strikeOut;
    std::optional<QString> family;

    // Members set in `over` win.
    TextStyle mergedWith(const TextStyle& over) const;
    bool isEmpty() const;
};

// How a line (block) of a kind is laid out.
struct BlockStyle {
    TextStyle text;
    qreal lineHeight = 1.0;  // multiple of the font's height
    qreal spacingAbove = 0;
    qreal spacingBelow = 0;
    qreal indent = 0;                     // extra left margin, pixels
    qreal horizontalPadding = 0;          // inner space left and right (code blocks)
    std::optional<QColor> boxBackground;  // a box drawn behind consecutive lines of the kind
    std::optional<QColor> boxBorder;
    qreal boxRadius = 0;
};

// The editor's styles for each kind of line and each inline mark.
struct DefaultStyles {
    BlockStyle paragraph;
    BlockStyle headers[5];  // levels 1 to 5
    BlockStyle lists;
    BlockStyle quote;
    BlockStyle code;
    TextStyle bold;
    TextStyle italic;
    TextStyle underline;
    TextStyle strike;
    TextStyle link;
    TextStyle placeholder;  // the editor's own hint when the document is empty

    // Black text of size 16 with line height 1.4, bold at weight 700, blue underlined links, grey
    // struck-through text, headings of 32, 24, 20, 18 and 16 pixels.
    static DefaultStyles standard();
};

// A caller's extra style for one attribute (key and value) of a run or of a whole line (for block
// attributes); an empty style adds nothing.
using StyleRule = std::function<TextStyle(const QString& key, const QJsonValue& value)>;

}  // namespace norv::richtext
