#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <functional>

class QPainter;
class QRectF;

// The app's glyphs, drawn here rather than taken from a desktop theme so they look the same on every
// desktop.
namespace app::icons {

// An icon drawn by `draw` on a 24 x 24 grid, scaled to the usual sizes. The painter starts antialiased
// with a round-capped pen of width 2 in `color` and no brush.
QIcon drawn(const QColor& color, const std::function<void(QPainter&)>& draw);

// The rail and the account menu.
QPixmap sparkle(int size, const QColor& color);  // an outlined four-pointed sparkle
QPixmap person(int size, const QColor& color, bool crossedOut);
QIcon exit(const QColor& color);
QIcon settings(const QColor& color);

// The authentication screens.
QIcon envelope(const QColor& color);
QIcon arrowForward(const QColor& color);
QIcon arrowBack(const QColor& color);
// An open eye, or one struck through.
QIcon eye(const QColor& color, bool struckThrough);
QIcon checkCircle(const QColor& color);

// The note views.
QIcon tag(const QColor& color);
// An upward chevron: "fold this away".
QIcon collapse(const QColor& color);
QIcon search(const QColor& color);
QIcon clear(const QColor& color);
// Two heads and shoulders: shared with others.
QIcon people(const QColor& color);
// A filled page with a folded corner and the letters of the format.
QIcon pdf(const QColor& color);
QIcon moreVertical(const QColor& color);
QIcon terminal(const QColor& color);
QIcon thumbUp(const QColor& color, bool filled);
QIcon quote(const QColor& color);
QIcon info(const QColor& color);
// A circled exclamation mark.
QIcon error(const QColor& color);
// One box above two, joined: a hierarchy.
QIcon tree(const QColor& color);
QIcon coffeeCup(const QColor& color);
// A page with lines of text.
QIcon note(const QColor& color);
// A circled question mark.
QIcon help(const QColor& color);

// The board: a heart (filled when liked) and the share sign, three dots joined from the middle one on the
// left; painted into `box` with a pen of 1.5 in `color`, or as icons.
void paintHeart(QPainter& painter, const QRectF& box, const QColor& color, bool filled);
void paintShare(QPainter& painter, const QRectF& box, const QColor& color);
QIcon heart(const QColor& color, bool filled);
QIcon share(const QColor& color);

// The PDF viewer's header and its progress dialog: an outlined page with the letters of the format.
QIcon pdfOutlined(const QColor& color);

}  // namespace app::icons
