#pragma once

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QSize>
#include <QString>

#include "platform/channels/method_channel.h"

namespace norv {

enum class TitleBarStyle { Normal, Hidden };

// The application's window, through the host's window manager plug-in. Sizes are the inner size and
// positions the frame's top-left corner, in logical pixels. Failures arrive as PlatformException.
class WindowManager {
public:
    explicit WindowManager(BinaryMessenger* messenger = &defaultMessenger());

    QCoro::Task<void> ensureInitialized() const;
    // Completes once the window is set up and may be configured before it is shown.
    QCoro::Task<void> waitUntilReadyToShow() const;
    QCoro::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility = true) const;

    QCoro::Task<bool> isFullScreen() const;
    QCoro::Task<void> setFullScreen(bool fullScreen) const;
    QCoro::Task<bool> isMaximized() const;
    QCoro::Task<void> maximize() const;
    QCoro::Task<void> unmaximize() const;
    QCoro::Task<bool> isMinimized() const;
    QCoro::Task<void> minimize() const;
    // Undoes minimize().
    QCoro::Task<void> restore() const;

    QCoro::Task<QSize> getSize() const;
    QCoro::Task<void> setSize(QSize size) const;
    QCoro::Task<QPoint> getPosition() const;
    // An animated move completes when the window arrives.
    QCoro::Task<void> setPosition(QPoint position, bool animate = false) const;
    // Moves the window to the middle of its screen's free area, keeping its size.
    QCoro::Task<void> center() const;
    QCoro::Task<void> setMinimumSize(QSize size) const;
    // A zero or negative side removes the limit on that side.
    QCoro::Task<void> setMaximumSize(QSize size) const;

    // 0xAARRGGBB; an alpha below 0xFF makes the window see-through (set it before the first show).
    QCoro::Task<void> setBackgroundColor(quint32 argb) const;
    // True keeps the window out of the taskbar and the task switcher.
    QCoro::Task<void> setSkipTaskbar(bool skip) const;
    QCoro::Task<void> setTitle(QString title) const;

    QCoro::Task<void> show() const;
    QCoro::Task<void> hide() const;
    // Brings the window to the front and asks for keyboard focus (the desktop may refuse).
    QCoro::Task<void> focus() const;
    QCoro::Task<bool> isFocused() const;
    QCoro::Task<bool> isVisible() const;
    // False when the window refused to close.
    QCoro::Task<bool> close() const;

private:
    QCoro::Task<void> command(QString method, QVariantMap arguments = {}) const;
    QCoro::Task<bool> query(QString method) const;

    MethodChannel channel_;
};

}  // namespace norv
