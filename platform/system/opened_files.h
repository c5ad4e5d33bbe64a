#pragma once

#include <QString>

namespace norv {

// The application's own folder for files it downloads only to hand them to their default program: a
// folder below the application's cache folder. The URL launcher opens no file outside it.
QString openedFilesFolder();

// Whether the file at `path` is a program, a script, a desktop launcher or a page or picture that carries
// scripts (HTML, SVG, web archives), judged by its name and by its content apart (a script named "x.pdf" is
// still a script). Such files are never handed to the desktop.
bool isRunnableFile(const QString& path);

}  // namespace norv
