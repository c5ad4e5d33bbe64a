#include "host/main_window.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QCoreApplication>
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
    QCoreApplication::instance()->installNativeEventFilter(this);
}

MainWindow::~MainWindow() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool MainWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !testAttribute(Qt::WA_WState_Created)) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY) return false;
    // Qt destroys its own windows only after it has forgotten their ids: this one went from outside.
    if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == internalWinId())
        nativeWindowLost_ = true;
    return false;
}

bool MainWindow::restoreLostNativeWindow() {
    if (!nativeWindowLost_) return false;
    nativeWindowLost_ = false;
    const QRect frame = geometry();
    const Qt::WindowStates states = windowState();
    // Qt still holds the dead window as shown: hidden and dropped, a new one is made by the next show.
    hide();
    destroy();
    setWindowState(states & ~Qt::WindowMinimized);
    setGeometry(frame);
    show();
    return true;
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
