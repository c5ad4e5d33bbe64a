/*
 * Attributes of a line and of a leaf are turned into Qt block, character and list formats.
 * kindOf() settles on one kind per line, blockStyle() picks the matching style from the settings,
 * and the format methods build on both. The results depend on the arguments and the settings
 * alone; the settings are held by plain pointer and must outlive the builder.
 */
#include "platform/richtext/view/format_builder.h"

#include <QFont>

namespace norv::richtext {

namespace {

// Accepts numbers and numeric strings: 2 and "2" both give 2. A fraction such as 2.5, unreadable
// text or another type gives 0.
int intOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toInt();
    if (value.isString()) return value.toString().toInt();
    return 0;
}

// Missing, null and false count as unset. Any other value counts as set, even 0 or an empty
// string.
bool isSet(const Attributes& attributes, const QString& key) {
    const QJsonValue value = attributes.value(key);
    return !(value.isNull() || value.isUndefined() || (value.isBool() && !value.toBool()));
}

}  // namespace

// The order of the tests is the precedence: a line with both a code block and a header is Code,
// and one with both a header and a list is Header. Other methods ask kindOf() instead of testing
// attributes themselves, so they agree on such lines.
FormatBuilder::Kind FormatBuilder::kindOf(const Attributes& line) {
    if (isSet(line, keys::codeBlock)) return Kind::Code;
    if (headerLevel(line) > 0) return Kind::Header;
    if (!listKind(line).isEmpty()) return Kind::List;
    if (isSet(line, keys::blockquote)) return Kind::Quote;
    return Kind::Paragraph;
}

int FormatBuilder::headerLevel(const Attributes& line) {
    const int level = intOf(line.value(keys::header));
    // Levels outside 1 to 5 become 0, so a header of 6 doesn't make a Header line. blockStyle()
    // relies on this range for its array index.
    return level >= 1 && level <= 5 ? level : 0;
}

int FormatBuilder::indentLevel(const Attributes& line) {
    // A negative indent is treated as none, which keeps margins and list indents from going below
    // their base.
    return std::max(0, intOf(line.value(keys::indent)));
}

// An unknown list value gives an empty string, and kindOf() then doesn't treat the line as a list
// item.
QString FormatBuilder::listKind(const Attributes& line) {
    const QString value = line.value(keys::list).toString();
    if (value == list_values::bullet || value == list_values::ordered || value == list_values::checked ||
        value == list_values::unchecked)
        return value;
    return {};
}

std::optional<bool> FormatBuilder::checkState(const Attributes& line) {
    const QString kind = listKind(line);
    if (kind != list_values::checked && kind != list_values::unchecked) return std::nullopt;
    // The result is three-way: true, false or none. Callers that test the optional itself ask
    // whether the line has a box, not whether it is ticked.
    return kind == list_values::checked;
}

QString FormatBuilder::listKey(const Attributes& line) {
    // Asks for the kind rather than the list value, so a header line that also carries a list
    // value gets no key and joins no list.
    if (kindOf(line) != Kind::List) return {};
    QString kind = listKind(line);
    // Checked and unchecked items form one check list.
    if (kind == list_values::checked) kind = list_values::unchecked;
    // The level is part of the key, so a bullet item at level 0 and one at level 2 go to different
    // lists.
    return kind + QLatin1Char('/') + QString::number(indentLevel(line));
}

std::optional<QColor> FormatBuilder::parseColor(const QJsonValue& value) {
    const QString text = value.toString();
    // Colour names such as "red" are turned down here although Qt could read them. A value that
    // isn't a string reads as empty text and is turned down too.
    if (!text.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QColor color = QColor::fromString(text);
    if (!color.isValid()) return std::nullopt;
    return color;
}

// Writes just the properties the style has. One that is absent stays unset in the format instead
// of being fixed to a default.
QTextCharFormat FormatBuilder::toCharFormat(const TextStyle& style) {
    QTextCharFormat format;
    if (style.color) format.setForeground(*style.color);
    if (style.background) format.setBackground(*style.background);
    // Qt's pixel size property is a whole number, so 13.5 becomes 14.
    if (style.fontSize) format.setProperty(QTextFormat::FontPixelSize, qRound(*style.fontSize));
    if (style.weight) format.setFontWeight(*style.weight);
    if (style.italic) format.setFontItalic(*style.italic);
    if (style.underline) format.setFontUnderline(*style.underline);
    if (style.strikeOut) format.setFontStrikeOut(*style.strikeOut);
    if (style.family) format.setFontFamilies(QStringList{*style.family});
    return format;
}

const BlockStyle& FormatBuilder::blockStyle(const Attributes& line) const {
    const DefaultStyles& styles = settings_->styles;
    switch (kindOf(line)) {
        case Kind::Code:
            return styles.code;
        case Kind::Header:
            // kindOf() returned Header, so the level is 1 to 5 and the index 0 to 4; settings need
            // a style for each of them.
            return styles.headers[headerLevel(line) - 1];
        case Kind::List:
            return styles.lists;
        case Kind::Quote:
            return styles.quote;
        case Kind::Paragraph:
            break;
    }
    return styles.paragraph;
}

// Builds the style in layers: paragraph, the line's kind, inline attributes, explicit colours,
// then the settings' style rule. The order matters where two layers set the same thing.
TextStyle FormatBuilder::textStyle(const Attributes& leaf, const Attributes& line) const {
    const DefaultStyles& styles = settings_->styles;
    TextStyle style = styles.paragraph.text;
    if (kindOf(line) != Kind::Paragraph) style = style.mergedWith(blockStyle(line).text);

    if (isSet(leaf, keys::bold)) style = style.mergedWith(styles.bold);
    if (isSet(leaf, keys::italic)) style = style.mergedWith(styles.italic);
    if (isSet(leaf, keys::underline)) style = style.mergedWith(styles.underline);
    if (isSet(leaf, keys::strike)) style = style.mergedWith(styles.strike);
    if (isSet(leaf, keys::link)) style = style.mergedWith(styles.link);
    // An explicit colour replaces what the layers so far gave, the link style included. One that
    // can't be parsed leaves them as they are.
    if (auto color = parseColor(leaf.value(keys::color))) style.color = color;
    if (auto background = parseColor(leaf.value(keys::background))) style.background = background;

    // The rule runs last and once per attribute, first for the leaf and then for the line's block
    // attributes, so it can build on everything above.
    if (settings_->styleRule) {
        for (auto it = leaf.begin(); it != leaf.end(); ++it)
            style = style.mergedWith(settings_->styleRule(it.key(), it.value()));
        const Attributes block = AttributeRegistry::blockOnly(line);
        for (auto it = block.begin(); it != block.end(); ++it)
            style = style.mergedWith(settings_->styleRule(it.key(), it.value()));
    }
    return style;
}

QTextCharFormat FormatBuilder::charFormat(const Attributes& leaf, const Attributes& line) const {
    return toCharFormat(textStyle(leaf, line));
}

QTextBlockFormat FormatBuilder::blockFormat(const Attributes& line) const {
    const BlockStyle& style = blockStyle(line);
    QTextBlockFormat format;
    // Qt takes proportional height in percent: a line height of 1.5 becomes 150.
    format.setLineHeight(style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    format.setTopMargin(style.spacingAbove);
    format.setBottomMargin(style.spacingBelow);
    qreal left = style.indent + style.horizontalPadding;
    // List items take their indent from their list.
    if (kindOf(line) != Kind::List) left += indentLevel(line) * kIndentWidth;
    format.setLeftMargin(left);
    format.setRightMargin(style.horizontalPadding);

    // A missing or unknown value falls to the last branch and is aligned left.
    const QString align = line.value(keys::align).toString();
    if (align == QLatin1String("center"))
        format.setAlignment(Qt::AlignHCenter);
    else if (align == QLatin1String("right"))
        format.setAlignment(Qt::AlignRight);
    else if (align == QLatin1String("justify"))
        format.setAlignment(Qt::AlignJustify);
    else
        format.setAlignment(Qt::AlignLeft);

    const std::optional<bool> checked = checkState(line);
    // checkState() looks at the list value alone, so the kind is tested too: a header line with a
    // checked value gets no box.
    if (kindOf(line) != Kind::List || !checked) return format;
    // With a check box builder the text area paints the boxes; the state in the format still makes a
    // toggle re-lay out (and repaint) the line.
    if (settings_->checkboxBuilder)
        format.setProperty(kCheckedProperty, *checked);
    else
        format.setMarker(*checked ? QTextBlockFormat::MarkerType::Checked
                                  : QTextBlockFormat::MarkerType::Unchecked);
    return format;
}

QTextListFormat FormatBuilder::listFormat(const Attributes& line) const {
    QTextListFormat format;
    // Ordered lists are settled first. The next test asks whether a check state exists, so
    // unchecked items lose their bullet as well as checked ones.
    if (listKind(line) == list_values::ordered)
        format.setStyle(QTextListFormat::ListDecimal);
    else if (settings_->checkboxBuilder && checkState(line))
        format.setStyle(QTextListFormat::ListStyleUndefined);  // no bullet under the painted box
    else
        format.setStyle(QTextListFormat::ListDisc);
    // Qt's list indent starts at 1 for the outermost level, so level 0 gives 1 and level 2 gives
    // 3.
    format.setIndent(1 + indentLevel(line));
    return format;
}

}  // namespace norv::richtext
