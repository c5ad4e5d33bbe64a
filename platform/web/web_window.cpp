#include "platform/web/web_window.h"

#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace norv::web {

namespace {

const QString kMarkerName = QStringLiteral("norvWebComposition");

// Set by the user or chosen by chooseComposition.
const char* const kGlIntegration = "QT_XCB_GL_INTEGRATION";
const char* const kQuickBackend = "QT_QUICK_BACKEND";

}  // namespace

void chooseComposition(const QString& deviceFolder) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet(kGlIntegration) || qEnvironmentVariableIsSet(kQuickBackend) ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    const QStringList devices = QDir(deviceFolder)
                                    .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                                               QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    if (!devices.isEmpty()) return;
    qputenv(kGlIntegration, "none");
    qputenv(kQuickBackend, "software");
#else
    Q_UNUSED(deviceFolder);
#endif
}

bool composesInSoftware() {
    return qEnvironmentVariable(kQuickBackend) == QLatin1String("software");
}

void composeForWebViews(QWidget* window) {
    if (composesInSoftware()) return;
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
    if (window && composesInSoftware()) return true;
    return window && window->findChild<QOpenGLWidget*>(kMarkerName, Qt::FindDirectChildrenOnly);
}

}  // namespace norv::web
