#pragma once

#include <QColor>
#include <QIcon>

// The glyphs of the small note views, drawn so they look the same on every desktop.
namespace app::note_view_icons {

QIcon tag(const QColor& color);
// An upward chevron: "fold this away".
QIcon collapse(const QColor& color);
QIcon search(const QColor& color);
QIcon clear(const QColor& color);
// Two heads and shoulders: shared with others.
QIcon people(const QColor& color);
// A page with a folded corner and the letters of the format.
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

}  // namespace app::note_view_icons
