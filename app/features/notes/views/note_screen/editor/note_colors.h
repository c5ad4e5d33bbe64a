#pragma once

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace norv::richtext {
class RichTextController;
}

// Text and background colours of the note editor: reading stored "color" and "background" values, writing
// them in their six-digit form, the two fixed palettes and applying an entry to the selection. No views.
namespace app::note_colors {

// A palette entry; one without a colour is the default entry, which removes the attribute.
struct ColorOption {
    QString label;
    std::optional<QColor> color;
};

const QList<ColorOption>& textPalette();
const QList<ColorOption>& backgroundPalette();

// A stored value as a colour: a colour held as such is taken as it is; text is read as "#RRGGBB",
// "#AARRGGBB", a CSS rgb()/rgba() form or a "0x" integer (ARGB); "transparent", anything else and any
// other kind of value give none.
std::optional<QColor> colorFromAttributeValue(const QVariant& value);
std::optional<QColor> colorFromAttributeValue(const QJsonValue& value);
// "#" and six or eight hexadecimal digits (RRGGBB opaque, AARRGGBB), after trimming; nothing else.
std::optional<QColor> parseHexColor(const QString& text);
// The first rgb(...) or rgba(...) anywhere in the text: integer channels reduced to 8 bits, alpha a
// decimal clamped to 0..1 (1 when absent or unreadable).
std::optional<QColor> parseCssColor(const QString& text);
// "#" and red, green, blue as two lower-case hexadecimal digits each.
QString colorToHex(const QColor& color);
// The value as the six-digit form, none when it reads as no colour or a fully transparent one.
std::optional<QString> attributeHexValue(const QJsonValue& value);

// Whether a tile of `option` is marked for the current value (the six-digit form, or none).
bool isSelected(const ColorOption& option, const std::optional<QString>& current);
// Relative luminance in the WCAG 2.0 sense, 0 (black) to 1 (white).
double relativeLuminance(const QColor& color);

// Sets "background" (when `background`) or "color" of the controller's selection to the option's colour,
// or removes it for the default entry. A collapsed selection sets the style of the text typed next.
void applyColorOption(norv::richtext::RichTextController& controller, const ColorOption& option,
                      bool background);

}  // namespace app::note_colors
