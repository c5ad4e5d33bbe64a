#pragma once

#include <QColor>
#include <QIcon>

// The few glyphs of the authentication screens, drawn here so they look the same on every desktop.
namespace app::auth_icons {

QIcon envelope(const QColor& color);
QIcon arrowForward(const QColor& color);
QIcon arrowBack(const QColor& color);
// An open eye, or one struck through.
QIcon eye(const QColor& color, bool struckThrough);
QIcon checkCircle(const QColor& color);
QIcon error(const QColor& color);

}  // namespace app::auth_icons
