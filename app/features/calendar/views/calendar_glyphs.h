#pragma once

#include <QColor>
#include <QIcon>

// The calendar's own glyphs, drawn on the app's 24 x 24 grid.
namespace app::calendar_glyphs {

QIcon calendar(const QColor& color);
QIcon clock(const QColor& color);
QIcon location(const QColor& color);
QIcon description(const QColor& color);
QIcon bell(const QColor& color);
QIcon warning(const QColor& color);
QIcon checklist(const QColor& color);
QIcon plus(const QColor& color);
QIcon close(const QColor& color);
QIcon check(const QColor& color);
QIcon replay(const QColor& color);
QIcon trash(const QColor& color);
QIcon pending(const QColor& color);

}  // namespace app::calendar_glyphs
