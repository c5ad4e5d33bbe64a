#pragma once

#include <QColor>
#include <QIcon>

namespace app::library_icons {

// The glyphs of the script and template library's cards and dialogs, drawn on icons::drawn's grid.
// "</>": a script of one's own.
QIcon code(const QColor& color);
// A globe: another user's script or template.
QIcon globe(const QColor& color);
QIcon plus(const QColor& color);
// A circle struck through: an action that is not allowed.
QIcon block(const QColor& color);
QIcon close(const QColor& color);
QIcon heart(const QColor& color, bool filled);
QIcon play(const QColor& color);
// An arrow down onto a tray.
QIcon download(const QColor& color);
QIcon folder(const QColor& color);
// A cloud with an arrow down: the stored scripts.
QIcon cloudDownload(const QColor& color);
// A tray: nothing to list.
QIcon inbox(const QColor& color);
// Two overlapping pages: free to copy.
QIcon copy(const QColor& color);
// A floppy disk.
QIcon save(const QColor& color);

}  // namespace app::library_icons
