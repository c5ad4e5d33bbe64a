#pragma once

#include <QIcon>
#include <QString>

namespace norv::host {

// The program's icon, from the installed assets.
QString programIconFile();
QIcon programIcon();

// The menu entry that starts `program`, with a link as its one optional argument.
QString desktopEntryText(const QString& program);

// Puts the program into the desktop's menus for this user: the entry as
// <data>/applications/norvendale.desktop and the icon as <data>/icons/hicolor/256x256/apps/norvendale.png,
// <data> being the user's data folder (XDG_DATA_HOME). Each is written when missing or different (the
// program moved, the icon changed). Never throws: returns what could not be written, or an empty text.
QString installDesktopEntry(const QString& program, const QString& iconFile = programIconFile());

}  // namespace norv::host
