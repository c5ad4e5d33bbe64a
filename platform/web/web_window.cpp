#include "platform/web/web_window.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace norv::web {

namespace {

const QString kMarkerName = QStringLiteral("norvWebComposition");

}  // namespace

void composeForWebViews(QWidget* window) {
    // Only the desktop platforms compose widgets through OpenGL (offscreen and the like do not), and only
    // with the context the engine shares.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return;
    if (!QOpenGLContext::globalShareContext()) return;
    // A hidden OpenGL widget is enough for the window to be made for OpenGL composition.
    auto* marker = new QOpenGLWidget(window);
    marker->setObjectName(kMarkerName);
    marker->setFixedSize(1, 1);
    marker->hide();
}

bool isComposedForWebViews(const QWidget* window) {
    return window && window->findChild<QOpenGLWidget*>(kMarkerName, Qt::FindDirectChildrenOnly);
}

}  // namespace norv::web
