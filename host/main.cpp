#include "app/main.h"

#include <QApplication>

#include "host/app_delegate.h"
#include "host/first_paint_report.h"
#include "host/main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvendale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Norvendale"));
    QApplication::setApplicationVersion(QStringLiteral(NORV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvendale"));

    norv::host::AppDelegate delegate(application);
    norv::host::MainWindow window;
    norv::host::reportFirstPaint(window);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    // The application shows the window itself once it is set up (or leaves it hidden when start-up fails).
    window.awake(&app::entry, arguments);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
