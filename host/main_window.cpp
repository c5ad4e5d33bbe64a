#include "host/main_window.h"

#include <QCloseEvent>
#include <QPointer>

#include "host/desktop_entry.h"
#include "host/generated_plugin_registrant.h"
#include "platform/web/web_window.h"

namespace norv::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Norvendale"));
    setWindowIcon(programIcon());
    resize(1440, 900);
    setMinimumSize(1300, 700);
    // Drawing pages show inside this window later.
    web::composeForWebViews(this);
}

void MainWindow::awake(AppEntry entry, QStringList arguments) {
    engine_ = new EngineView(std::move(entry), std::move(arguments));
    const QRect frame = geometry();
    setCentralWidget(engine_);
    // Installing the content may ask for another size; the window keeps the frame it had.
    setGeometry(frame);
    registerGeneratedPlugins(engine_->registry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (readyToClose_ || !beforeClose_) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Closed again once the work before closing is done.
    event->ignore();
    if (closing_) return;
    closing_ = true;
    closeAfterBeforeClose();
}

QCoro::Task<void> MainWindow::closeAfterBeforeClose() {
    const QPointer<MainWindow> self(this);
    auto preparing = beforeClose_();
    co_await preparing;
    if (!self) co_return;
    readyToClose_ = true;
    close();
}

}  // namespace norv::host
