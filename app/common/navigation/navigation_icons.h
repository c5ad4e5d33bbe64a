#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace app::navigation_icons {

// Drawn here rather than taken from a theme, so the rail looks the same on every desktop.
QPixmap sparkle(int size, const QColor& color);  // an outlined four-pointed sparkle
QPixmap person(int size, const QColor& color, bool crossedOut);
QIcon exit(const QColor& color);
QIcon settings(const QColor& color);

}  // namespace app::navigation_icons
