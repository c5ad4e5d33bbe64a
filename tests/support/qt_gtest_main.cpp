#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs inside a QApplication so that event loops, timers,
// queued calls and widgets behave as they do in the program.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // As the program does: the web engine, loaded with a test's first web view, composes with the
    // application's shared OpenGL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
