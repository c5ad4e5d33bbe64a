#include "host/main_window.h"

#include "host/desktop_entry.h"
#include "host/generated_plugin_registrant.h"

namespace norv::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Norvendale"));
    setWindowIcon(programIcon());
    resize(1440, 900);
    setMinimumSize(1300, 700);
}

void MainWindow::awake(AppEntry entry, QStringList arguments) {
    engine_ = new EngineView(std::move(entry), std::move(arguments));
    const QRect frame = geometry();
    setCentralWidget(engine_);
    // Installing the content may ask for another size; the window keeps the frame it had.
    setGeometry(frame);
    registerGeneratedPlugins(engine_->registry());
}

}  // namespace norv::host
