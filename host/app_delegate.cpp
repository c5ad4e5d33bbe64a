#include "host/app_delegate.h"

#include <QApplication>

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

AppDelegate* AppDelegate::instance() {
    return g_instance;
}

}  // namespace norv::host
