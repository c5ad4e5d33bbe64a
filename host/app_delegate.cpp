#include "host/app_delegate.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

#include "host/main_window.h"

namespace norv::host {
namespace {
AppDelegate* g_instance = nullptr;
}

AppDelegate::AppDelegate(QApplication& application) : QObject(&application) {
    g_instance = this;
}

AppDelegate::~AppDelegate() {
    if (g_instance == this) g_instance = nullptr;
}

void AppDelegate::applicationDidFinishLaunching() {
    finishedLaunching_ = true;
}

int AppDelegate::willPresentNotification(const QVariantMap&) const {
    return PresentBadge | PresentSound | PresentBanner;
}

void AppDelegate::setUrlHandler(QWidget* window, UrlHandler handler) {
    window_ = window;
    urlHandler_ = std::move(handler);
}

bool AppDelegate::openUrl(const QString& link) {
    const bool taken = link.isEmpty() || (urlHandler_ && urlHandler_(link));
    if (!taken)
        qInfo().noquote() << QStringLiteral("Ignored a link handed over by another start: ") + link.left(200);
    // The user started the program to see it, whatever the link: the window comes to the front either way.
    bringWindowToFront();
    return taken;
}

void AppDelegate::bringWindowToFront() {
    if (!window_) {
        // Nothing is left to bring back: a program without a window only keeps later starts from running.
        qInfo().noquote() << QStringLiteral("Norvendale has no window left and quits.");
        QCoreApplication::quit();
        return;
    }
    if (auto* main = qobject_cast<MainWindow*>(window_.data())) main->restoreLostNativeWindow();
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    // While start-up has not shown the window yet, it shows and focuses it itself.
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
}

AppDelegate* AppDelegate::instance() {
    return g_instance;
}

}  // namespace norv::host
