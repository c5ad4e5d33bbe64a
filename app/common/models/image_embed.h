#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSizeF>
#include <QString>
#include <optional>

namespace app::image_embed {

// The embed type of a picture in a rich-text document: {"image": source}.
inline constexpr char kImage[] = "image";

// The display size of an "image" operation from its attributes: "width"/"height" as numbers or
// numeric text, else from the "style" text, else 300 × 200.
QSizeF imageSize(const QJsonObject& attributes);
// The number a dimension value holds: a number, or the first digits (with decimals) of a text.
std::optional<double> readDimension(const QJsonValue& value);
// "width: W; height: H;" with two decimals each, as a resize writes it.
QString imageStyle(double width, double height);
// A source starting with "http" is an uploaded image; anything else a local path.
bool isRemoteImage(const QString& source);

}  // namespace app::image_embed
