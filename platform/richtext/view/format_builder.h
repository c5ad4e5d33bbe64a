#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextListFormat>
#include <optional>

#include "platform/richtext/attribute.h"
#include "platform/richtext/view/editor_settings.h"

namespace norv::richtext {

// Turns attributes of the model into Qt formats of the mirror, from the editor's styles.
class FormatBuilder {
public:
    enum class Kind { Paragraph, Header, List, Quote, Code };

    explicit FormatBuilder(const EditorSettings* settings) : settings_(settings) {}

    static Kind kindOf(const Attributes& lineAttributes);
    static int headerLevel(const Attributes& lineAttributes);
    static int indentLevel(const Attributes& lineAttributes);
    // The list value of a line ("bullet", ...), empty when the line is not in a list.
    static QString listKind(const Attributes& lineAttributes);
    // Whether a checklist line is checked; none for other lines.
    static std::optional<bool> checkState(const Attributes& lineAttributes);
    // Lines with equal non-empty keys share one list.
    static QString listKey(const Attributes& lineAttributes);
    // "#rrggbb" (or another "#" form Qt reads); nothing otherwise.
    static std::optional<QColor> parseColor(const QJsonValue& value);
    static QTextCharFormat toCharFormat(const TextStyle& style);

    const BlockStyle& blockStyle(const Attributes& lineAttributes) const;
    TextStyle textStyle(const Attributes& leafAttributes, const Attributes& lineAttributes) const;
    QTextCharFormat charFormat(const Attributes& leafAttributes, const Attributes& lineAttributes) const;
    QTextBlockFormat blockFormat(const Attributes& lineAttributes) const;
    QTextListFormat listFormat(const Attributes& lineAttributes) const;

    // Pixels of one indent level.
    static constexpr int kIndentWidth = 24;
    // Block format property: the state of a checklist line whose box a CheckboxBuilder paints.
    static constexpr int kCheckedProperty = QTextFormat::UserProperty + 10;

private:
    const EditorSettings* settings_;
};

}  // namespace norv::richtext
