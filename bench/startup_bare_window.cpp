// The yardstick of bench/startup: a plain Qt window of the program's size, with the same first-paint report
// and nothing else.
#include <QApplication>
#include <QWidget>

#include "host/first_paint_report.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1440, 900);
    norv::host::reportFirstPaint(window);
    window.show();
    return QApplication::exec();
}
