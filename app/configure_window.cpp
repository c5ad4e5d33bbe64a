/*
 * Brings the main window from whatever state it is in to a known one, one awaited window-manager
 * call at a time, so each step finishes before the next starts. Initialisation and readiness come
 * first, then any full-screen, maximised or minimised state is left, and only then is the window
 * centred, shown and focused.
 */
#include "app/configure_window.h"

#include "platform/system/window_manager.h"

namespace app {

QCoro::Task<void> configureWindow() {
    const norv::WindowManager windowManager;
    auto initialized = windowManager.ensureInitialized();
    co_await initialized;
    auto ready = windowManager.waitUntilReadyToShow();
    co_await ready;
    auto titleBar = windowManager.setTitleBarStyle(norv::TitleBarStyle::Normal, true);
    co_await titleBar;

    auto fullScreen = windowManager.isFullScreen();
    // Each state is queried first, so a window that is not in it gets no call to leave it.
    if (co_await fullScreen) {
        auto leave = windowManager.setFullScreen(false);
        co_await leave;
    }
    auto maximized = windowManager.isMaximized();
    if (co_await maximized) {
        auto unmaximize = windowManager.unmaximize();
        co_await unmaximize;
    }
    auto minimized = windowManager.isMinimized();
    if (co_await minimized) {
        auto restore = windowManager.restore();
        co_await restore;
    }

    auto center = windowManager.center();
    co_await center;
    auto minimum = windowManager.setMinimumSize(QSize(1300, 700));
    co_await minimum;
    auto background = windowManager.setBackgroundColor(0x00000000);
    co_await background;
    auto taskbar = windowManager.setSkipTaskbar(false);
    co_await taskbar;
    auto show = windowManager.show();
    co_await show;
    auto focus = windowManager.focus();
    co_await focus;
}

}  // namespace app
