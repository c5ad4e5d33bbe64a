#pragma once

#include <QColor>
#include <QIcon>
#include <functional>

class QPainter;

namespace app {

// An icon drawn by `draw` on a 24 x 24 grid, scaled to the usual sizes, so glyphs look the same on every
// desktop. The painter starts antialiased with a round-capped pen of width 2 in `color` and no brush.
QIcon drawnIcon(const QColor& color, const std::function<void(QPainter&)>& draw);

}  // namespace app
