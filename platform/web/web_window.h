#pragma once

#include <QString>

class QWidget;

namespace norv::web {

// Chooses, before the application object exists, how windows compose: where the machine has no graphics
// device (no node in `deviceFolder`), OpenGL could only be a software rasterizer, which composes no faster
// than the window's own painting and loads its compiler (tens of MiB) into the program at start. There the
// program composes without OpenGL, web views included (Qt Quick's software renderer). What the user set in
// the environment for either wins. Either way OpenGL contexts are shared, as the web engine needs once it
// is loaded (with the first web view).
void chooseComposition(const QString& deviceFolder = QStringLiteral("/dev/dri"));
// Whether windows compose without OpenGL (chosen above or set by the user).
bool composesInSoftware();

// Makes the top-level `window` compose its content through OpenGL from its first show, as it has to once
// a web view joins it. Called before the window is shown: a window that switches later has its native
// window made anew, and shows black until it is painted again. Nothing happens where OpenGL is missing or
// windows compose in software.
void composeForWebViews(QWidget* window);
// Whether a web view may join `window` without the window switching its composition: composeForWebViews
// prepared it, or windows compose in software.
bool isComposedForWebViews(const QWidget* window);

}  // namespace norv::web
