/*
 * Turns stored colour values into QColor and back into the lower-case "#rrggbb" text that the
 * editor writes and compares. Reading tries the "#" form, then the CSS form, then "0x", and yields
 * no colour when none fits. The two palettes hold opaque colours plus one default entry without a
 * colour; applyColorOption writes an entry to the selection, or removes the attribute for the
 * default one. Marking the current entry is a text comparison, so attributeHexValue and isSelected
 * both rely on colorToHex.
 */
#include "app/features/notes/views/note_screen/editor/note_colors.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"

namespace app::note_colors {

namespace {

bool isHexDigits(QStringView text) {
    // std::all_of is true for an empty range, so empty text is refused first; otherwise a bare
    // "0x" would pass as digits.
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

// Alpha in bits 24 to 31, then red, green and blue.
QColor fromArgb(quint64 argb) {
    return QColor::fromRgba(
        qRgba(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int((argb >> 24) & 0xFF)));
}

// Undoes the sRGB gamma for one channel of 0..255. Channels up to 10 (10 / 255 = 0.0392) take the
// linear branch, 11 and above the power curve.
double linearChannel(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

ColorOption colorOption(const char* label, std::optional<QRgb> rgb) {
    ColorOption entry{QString::fromUtf8(label), std::nullopt};
    // QColor::fromRgb ignores the alpha bits, so a palette value such as 0x828282 becomes opaque
    // although its top byte is 0.
    if (rgb) entry.color = QColor::fromRgb(*rgb);
    return entry;
}

}  // namespace

const QList<ColorOption>& textPalette() {
    static const QList<ColorOption> palette{
        colorOption("기본", std::nullopt), colorOption("회색", 0x828282),   colorOption("갈색", 0xAD6E3B),
        colorOption("주황색", 0xD9712B),   colorOption("노란색", 0xC99A1A), colorOption("녹색", 0x588B3E),
        colorOption("파란색", 0x2B83A4),   colorOption("보라색", 0x6C5B9C), colorOption("분홍색", 0xA44E88),
        colorOption("빨간색", 0xB54646),
    };
    return palette;
}

const QList<ColorOption>& backgroundPalette() {
    static const QList<ColorOption> palette{
        colorOption("기본 배경", std::nullopt), colorOption("회색 배경", 0xEBECED),
        colorOption("갈색 배경", 0xF3E4DA),     colorOption("주황색 배경", 0xFBE5D0),
        colorOption("노란색 배경", 0xFDF3C9),   colorOption("녹색 배경", 0xE3F4E1),
        colorOption("파란색 배경", 0xE1F0F9),   colorOption("보라색 배경", 0xEDE9F7),
        colorOption("분홍색 배경", 0xF9E6F1),   colorOption("빨간색 배경", 0xFDE1E5),
    };
    return palette;
}

std::optional<QColor> parseHexColor(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('#'))) return std::nullopt;
    const QStringView digits = QStringView(trimmed).mid(1);
    // Strict digits: a sign or blanks inside are no colour, although a number parser would take them.
    if ((digits.size() != 6 && digits.size() != 8) || !isHexDigits(digits)) return std::nullopt;
    const quint64 value = digits.toULongLong(nullptr, 16);
    // Six digits get a full alpha byte: "#AD6E3B" becomes 0xFFAD6E3B. With eight, the first two
    // are the alpha, so "#80FF0000" is a half-transparent red.
    return fromArgb(digits.size() == 6 ? (0xFF000000ull | value) : value);
}

std::optional<QColor> parseCssColor(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("rgba?\\(([^)]+)\\)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QStringList pieces = match.captured(1).split(QLatin1Char(','));
    for (QString& piece : pieces) piece = piece.trimmed();
    if (pieces.size() < 3) return std::nullopt;
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qlonglong value = pieces[i].toLongLong(&ok);
        if (!ok) return std::nullopt;
        // Keeps the low 8 bits instead of clamping: 300 becomes 44 and -1 becomes 255.
        channels[i] = int(value & 0xFF);
    }
    double alpha = 1;
    if (pieces.size() > 3) {
        bool ok = false;
        const double read = pieces[3].toDouble(&ok);
        // "nan" reads as a number but means nothing: it counts as unreadable.
        if (ok && !std::isnan(read)) alpha = std::clamp(read, 0.0, 1.0);
    }
    QColor color(channels[0], channels[1], channels[2]);
    color.setAlphaF(float(alpha));
    return color;
}

std::optional<QColor> colorFromAttributeValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.metaType() == QMetaType::fromType<QColor>()) return value.value<QColor>();
    if (value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    const QString text = value.toString();
    if (text.toLower() == QLatin1StringView("transparent")) return std::nullopt;
    if (auto color = parseHexColor(text)) return color;
    if (auto color = parseCssColor(text)) return color;
    // Unlike in the "#" form, the digits are taken as ARGB whatever their count: "0xAD6E3B" has
    // alpha 0, while "0xFFAD6E3B" is opaque. A number too large for 64 bits fails to parse and
    // gives no colour.
    if (text.startsWith(QLatin1StringView("0x")) && isHexDigits(QStringView(text).mid(2))) {
        bool ok = false;
        const quint64 value64 = QStringView(text).mid(2).toULongLong(&ok, 16);
        if (ok) return fromArgb(value64);
    }
    return std::nullopt;
}

std::optional<QColor> colorFromAttributeValue(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return colorFromAttributeValue(QVariant(value.toString()));
}

QString colorToHex(const QColor& color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

std::optional<QString> attributeHexValue(const QJsonValue& value) {
    const std::optional<QColor> color = colorFromAttributeValue(value);
    if (!color || color->alpha() == 0) return std::nullopt;
    // A partial alpha is dropped here: "#80FF0000" comes out as "#ff0000".
    return colorToHex(*color);
}

bool isSelected(const ColorOption& option, const std::optional<QString>& current) {
    if (!option.color) return !current;
    // The comparison is by exact text, so current has to be in the lower-case form that colorToHex
    // gives.
    return current && colorToHex(*option.color) == *current;
}

double relativeLuminance(const QColor& color) {
    // The weights add up to 1, so white (255 in all three channels) gives 1 and black gives 0.
    return 0.2126 * linearChannel(color.red()) + 0.7152 * linearChannel(color.green()) +
           0.0722 * linearChannel(color.blue());
}

void applyColorOption(norv::richtext::RichTextController& controller, const ColorOption& option,
                      bool background) {
    using norv::richtext::Attribute;
    const QString hex = option.color ? colorToHex(*option.color) : QString();
    const Attribute attribute = background ? Attribute::background(hex) : Attribute::color(hex);
    // The default entry goes through unset() of the same attribute, so it clears just the kind of
    // colour chosen by background and leaves the other as it is.
    controller.formatSelection(option.color ? attribute : attribute.unset());
}

}  // namespace app::note_colors
