#include "platform/web/web_window.h"

#include <QOpenGLWidget>

namespace norv::web {

void composeForWebViews(QWidget* window) {
    // A hidden OpenGL widget is enough for the window to be made for OpenGL composition.
    auto* marker = new QOpenGLWidget(window);
    marker->setObjectName(QStringLiteral("norvWebComposition"));
    marker->setFixedSize(1, 1);
    marker->hide();
}

}  // namespace norv::web
