#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include "plugins/method_call_plugin.h"

class QPropertyAnimation;

namespace norv {

class PluginRegistrar;

// Controls the top-level window that holds the application's view: state, geometry, decorations.
// Sizes are the window's inner size and positions its frame's top-left corner, both in logical pixels,
// as {width, height} and {x, y} maps.
class WindowManagerPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    // Acts on `view->window()`; the view may go away before the plug-in, calls then fail with NO_WINDOW.
    WindowManagerPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent = nullptr);

    // The colour the window's background is painted with.
    static QColor backgroundColor(const QWidget& window);

private:
    using Handler = void (WindowManagerPlugin::*)(QWidget& window, const QVariantMap& arguments,
                                                  MethodResult& result);
    static const QHash<QString, Handler>& handlers();

    void handle(const MethodCall& call, MethodResult result) override;

    void ensureInitialized(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void waitUntilReadyToShow(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setTitleBarStyle(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void isFullScreen(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setFullScreen(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void isMaximized(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void maximize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void unmaximize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void isMinimized(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void minimize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void restore(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void getSize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setSize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void getPosition(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setPosition(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void center(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setMinimumSize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setMaximumSize(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setBackgroundColor(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setSkipTaskbar(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void setTitle(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void show(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void hide(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void focus(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void isFocused(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void isVisible(QWidget& window, const QVariantMap& arguments, MethodResult& result);
    void close(QWidget& window, const QVariantMap& arguments, MethodResult& result);

    // Moves without animation, cancelling a move still animating so that the last request wins.
    void moveNow(QWidget& window, const QPoint& position);

    QPointer<QWidget> view_;
    QPointer<QPropertyAnimation> animation_;
};

}  // namespace norv
