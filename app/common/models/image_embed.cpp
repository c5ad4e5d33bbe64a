/*
 * Reads the display size of a picture from its attributes and writes it back as style text.
 * imageSize tries three sources for each dimension, from the most explicit to a fixed fallback,
 * and both readers report an unusable value as an empty optional so that the next source gets its
 * turn.
 */
#include "app/common/models/image_embed.h"

#include <QRegularExpression>

namespace app::image_embed {

namespace {

const QRegularExpression& dimensionNumberPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\d+(?:\.\d+)?)"));
    return pattern;
}

// Finds "key: number" in style text, ignoring case and whatever unit follows the number. For
// "width" the text "Width: 120.50px" gives 120.5, while "width: auto" gives nothing.
std::optional<double> styleDimension(const QString& style, const QString& key) {
    const QRegularExpression pattern(
        QRegularExpression::escape(key) + QStringLiteral(R"(\s*:\s*(\d+(?:\.\d+)?))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(style);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

}  // namespace

std::optional<double> readDimension(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    const QRegularExpressionMatch match = dimensionNumberPattern().match(value.toString());
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0).toDouble();
}

QSizeF imageSize(const QJsonObject& attributes) {
    const QString style = attributes.value(QStringLiteral("style")).toString();
    // Each dimension falls back on its own: a "width" attribute of "400px" with the style "height:
    // 90;" gives 400 × 90.
    auto dimension = [&](const QString& key, double fallback) {
        if (auto value = readDimension(attributes.value(key))) return *value;
        if (auto value = styleDimension(style, key)) return *value;
        return fallback;
    };
    return QSizeF(dimension(QStringLiteral("width"), 300), dimension(QStringLiteral("height"), 200));
}

QString imageStyle(double width, double height) {
    // The 'f' format never uses an exponent, so styleDimension can read the numbers back.
    return QStringLiteral("width: %1; height: %2;").arg(width, 0, 'f', 2).arg(height, 0, 'f', 2);
}

bool isRemoteImage(const QString& source) {
    return source.startsWith(QStringLiteral("http"));
}

}  // namespace app::image_embed
