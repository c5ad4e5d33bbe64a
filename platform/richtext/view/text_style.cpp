/*
 * Layers partial text styles over one another and supplies the built-in look for each kind of line
 * and inline mark. Style members are optionals, so merging goes member by member and a member set
 * to false or 0 still counts as set. Members the standard set leaves unset fall through to the
 * style underneath when the two are merged.
 */
#include "platform/richtext/view/text_style.h"

namespace norv::richtext {

// Tests whether each optional is set, not its value: an `over` with italic false turns off italic
// set here, while an unset italic keeps it.
TextStyle TextStyle::mergedWith(const TextStyle& over) const {
    TextStyle merged = *this;
    if (over.color) merged.color = over.color;
    if (over.background) merged.background = over.background;
    if (over.fontSize) merged.fontSize = over.fontSize;
    if (over.weight) merged.weight = over.weight;
    if (over.italic) merged.italic = over.italic;
    if (over.underline) merged.underline = over.underline;
    if (over.strikeOut) merged.strikeOut = over.strikeOut;
    if (over.family) merged.family = over.family;
    return merged;
}

bool TextStyle::isEmpty() const {
    return !color && !background && !fontSize && !weight && !italic && !underline && !strikeOut && !family;
}

DefaultStyles DefaultStyles::standard() {
    DefaultStyles styles;
    const QColor black(0, 0, 0);
    const QColor grey(0x9E, 0x9E, 0x9E);

    styles.paragraph.text.color = black;
    styles.paragraph.text.fontSize = 16;
    styles.paragraph.text.weight = 400;
    styles.paragraph.lineHeight = 1.4;

    // Index 0 is level 1. The space below is half the space above, so level 1 gets 16 and 8, level
    // 4 gets 8 and 4.
    const qreal headerSizes[5] = {32, 24, 20, 18, 16};
    const qreal headerSpacing[5] = {16, 12, 10, 8, 8};
    for (int i = 0; i < 5; ++i) {
        BlockStyle& header = styles.headers[i];
        header.text.fontSize = headerSizes[i];
        header.text.weight = 700;
        header.lineHeight = 1.2;
        header.spacingAbove = headerSpacing[i];
        header.spacingBelow = headerSpacing[i] / 2;
    }

    styles.lists.lineHeight = 1.4;

    styles.quote.text.color = QColor(0x61, 0x61, 0x61);
    styles.quote.lineHeight = 1.4;
    styles.quote.indent = 16;
    styles.quote.boxBorder = QColor(0xBD, 0xBD, 0xBD);

    styles.code.text.family = QStringLiteral("monospace");
    styles.code.text.fontSize = 14;
    styles.code.text.color = QColor(0x37, 0x47, 0x4F);
    styles.code.lineHeight = 1.3;
    styles.code.horizontalPadding = 12;
    styles.code.boxBackground = QColor(0xF5, 0xF5, 0xF5);
    styles.code.boxBorder = QColor(0xE0, 0xE0, 0xE0);
    styles.code.boxRadius = 4;

    styles.bold.weight = 700;
    styles.italic.italic = true;
    styles.underline.underline = true;
    styles.strike.strikeOut = true;
    // The strike style carries a colour too, so merged over the link style it replaces the blue
    // but keeps the underline.
    styles.strike.color = grey;
    styles.link.color = QColor(0x19, 0x76, 0xD2);
    styles.link.underline = true;
    styles.placeholder.color = grey;
    return styles;
}

}  // namespace norv::richtext
