/*
 * Turns each window operation into one named call on a single method channel. Setters pass through
 * command(), which waits for the answer and drops it; yes/no questions and close() pass through
 * query(), which reads the answer as a bool. getSize() and getPosition() call the channel
 * themselves because they unpack a map. The channel is the only member used, so nothing is cached:
 * a getter asks the host again on every call, and an exception from the channel reaches whoever
 * awaits the returned task.
 */
#include "platform/system/window_manager.h"

#include "platform/system/channel_names.h"

namespace norv {

WindowManager::WindowManager(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kWindowManager), messenger) {}

// The method and arguments come by value, so the coroutine's frame owns them and the callers'
// temporaries may go before the answer arrives.
QCoro::Task<void> WindowManager::command(QString method, QVariantMap arguments) const {
    auto call = channel_.invokeMethod(std::move(method), std::move(arguments));
    co_await call;
}

QCoro::Task<bool> WindowManager::query(QString method) const {
    auto call = channel_.invokeMethod(std::move(method));
    const QVariant answer = co_await call;
    // An answer that is null or cannot be read as a bool counts as false.
    co_return answer.toBool();
}

QCoro::Task<void> WindowManager::ensureInitialized() const {
    return command(QStringLiteral("ensureInitialized"));
}

QCoro::Task<void> WindowManager::waitUntilReadyToShow() const {
    return command(QStringLiteral("waitUntilReadyToShow"));
}

// The style travels as text; a value other than Hidden goes out as "normal", so a new enumerator
// needs its own word here.
QCoro::Task<void> WindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) const {
    return command(
        QStringLiteral("setTitleBarStyle"),
        {{"style", style == TitleBarStyle::Hidden ? QStringLiteral("hidden") : QStringLiteral("normal")},
         {"windowButtonVisibility", windowButtonVisibility}});
}

QCoro::Task<bool> WindowManager::isFullScreen() const {
    return query(QStringLiteral("isFullScreen"));
}

QCoro::Task<void> WindowManager::setFullScreen(bool fullScreen) const {
    return command(QStringLiteral("setFullScreen"), {{"isFullScreen", fullScreen}});
}

QCoro::Task<bool> WindowManager::isMaximized() const {
    return query(QStringLiteral("isMaximized"));
}
QCoro::Task<void> WindowManager::maximize() const {
    return command(QStringLiteral("maximize"));
}
QCoro::Task<void> WindowManager::unmaximize() const {
    return command(QStringLiteral("unmaximize"));
}
QCoro::Task<bool> WindowManager::isMinimized() const {
    return query(QStringLiteral("isMinimized"));
}
QCoro::Task<void> WindowManager::minimize() const {
    return command(QStringLiteral("minimize"));
}
QCoro::Task<void> WindowManager::restore() const {
    return command(QStringLiteral("restore"));
}

QCoro::Task<QSize> WindowManager::getSize() const {
    auto call = channel_.invokeMethod(QStringLiteral("getSize"));
    const QVariantMap size = (co_await call).toMap();
    // A missing key reads as 0, so an answer that is no map gives QSize(0, 0), which isValid()
    // accepts, rather than the invalid QSize().
    co_return QSize(size.value(QStringLiteral("width")).toInt(),
                    size.value(QStringLiteral("height")).toInt());
}

QCoro::Task<void> WindowManager::setSize(QSize size) const {
    return command(QStringLiteral("setSize"), {{"width", size.width()}, {"height", size.height()}});
}

QCoro::Task<QPoint> WindowManager::getPosition() const {
    auto call = channel_.invokeMethod(QStringLiteral("getPosition"));
    const QVariantMap position = (co_await call).toMap();
    // The fallback here is (0, 0), which a caller cannot tell from a window at the origin.
    co_return QPoint(position.value(QStringLiteral("x")).toInt(),
                     position.value(QStringLiteral("y")).toInt());
}

QCoro::Task<void> WindowManager::setPosition(QPoint position, bool animate) const {
    return command(QStringLiteral("setPosition"),
                   {{"x", position.x()}, {"y", position.y()}, {"animate", animate}});
}

QCoro::Task<void> WindowManager::center() const {
    return command(QStringLiteral("center"));
}

QCoro::Task<void> WindowManager::setMinimumSize(QSize size) const {
    return command(QStringLiteral("setMinimumSize"), {{"width", size.width()}, {"height", size.height()}});
}

QCoro::Task<void> WindowManager::setMaximumSize(QSize size) const {
    return command(QStringLiteral("setMaximumSize"), {{"width", size.width()}, {"height", size.height()}});
}

QCoro::Task<void> WindowManager::setBackgroundColor(quint32 argb) const {
    // Widened to 64 bits to stay positive: opaque black, 0xFF000000, is 4278190080, beyond the
    // 2147483647 an int holds.
    return command(QStringLiteral("setBackgroundColor"), {{"color", qint64(argb)}});
}

QCoro::Task<void> WindowManager::setSkipTaskbar(bool skip) const {
    return command(QStringLiteral("setSkipTaskbar"), {{"isSkipTaskbar", skip}});
}

QCoro::Task<void> WindowManager::setTitle(QString title) const {
    return command(QStringLiteral("setTitle"), {{"title", title}});
}

QCoro::Task<void> WindowManager::show() const {
    return command(QStringLiteral("show"));
}
QCoro::Task<void> WindowManager::hide() const {
    return command(QStringLiteral("hide"));
}
QCoro::Task<void> WindowManager::focus() const {
    return command(QStringLiteral("focus"));
}
QCoro::Task<bool> WindowManager::isFocused() const {
    return query(QStringLiteral("isFocused"));
}
QCoro::Task<bool> WindowManager::isVisible() const {
    return query(QStringLiteral("isVisible"));
}
QCoro::Task<bool> WindowManager::close() const {
    // Goes through query() so that the caller learns of a refusal; a null answer reads as one too.
    return query(QStringLiteral("close"));
}

}  // namespace norv
