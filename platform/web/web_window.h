#pragma once

class QWidget;

namespace norv::web {

// Makes the top-level `window` compose its content through OpenGL from its first show, as it has to once
// a web view joins it. Called before the window is shown: a window that switches later has its native
// window made anew, and shows black until it is painted again. Nothing happens where OpenGL is missing.
void composeForWebViews(QWidget* window);
// Whether composeForWebViews prepared `window`.
bool isComposedForWebViews(const QWidget* window);

}  // namespace norv::web
