/*
 * Drives the top-level window around the plug-in's view from method calls. A static table maps the
 * method name to a handler, which gets the window and the argument map, checks what it needs, acts
 * on the window and answers through the result it was handed. waitUntilReadyToShow and an animated
 * setPosition keep that result and answer later from the event loop. Moves share animation_, so a
 * new one stops the one in progress. The background colour lives in an event filter attached to
 * the window, and backgroundColor reads it back from there.
 */
#include "plugins/window_manager/window_manager_plugin.h"

#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"

namespace norv {

namespace {

// Fills the window with its background colour before the window paints itself.
class WindowBackgroundPainter : public QObject {
public:
    // The window becomes the parent and so owns the painter; nothing else has to delete it. The
    // filter sees each paint event before the window does.
    explicit WindowBackgroundPainter(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }

    static constexpr char kName[] = "norvWindowBackgroundPainter";

    // The painter of `window`, if it has one.
    static WindowBackgroundPainter* of(const QWidget& window) {
        // The class has no Q_OBJECT, so findChild cannot search by its type: the object name finds
        // it and the cast confirms it. Searching direct children only avoids picking up the
        // painter of a dialog nested deeper under this window.
        return dynamic_cast<WindowBackgroundPainter*>(
            window.findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }
    void setColor(QColor color) { color_ = color; }
    QColor color() const { return color_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint) {
            QPainter painter(window_);
            // Source mode replaces the old pixels, alpha included. The default mode would blend a
            // see-through colour over what is already there, and a fully transparent one would
            // change nothing.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(window_->rect(), color_);
        }
        // Returning false passes the event on, so the window's own painting lands on top of the
        // fill.
        return false;
    }

private:
    QWidget* window_;
    QColor color_;
};

}  // namespace

// Until the first setBackgroundColor there is no painter, and the palette's window colour is the
// answer.
QColor WindowManagerPlugin::backgroundColor(const QWidget& window) {
    const auto* painter = WindowBackgroundPainter::of(window);
    return painter ? painter->color() : window.palette().color(QPalette::Window);
}
namespace {

constexpr int kMoveAnimationMs = 200;

// Looks at the stored type because QVariant would also convert a bool or a numeric string, which
// callers are meant to see refused.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

std::optional<int> intArgument(const QVariantMap& arguments, const char* key) {
    const QVariant value = arguments.value(QLatin1StringView(key));
    if (!isNumber(value)) return std::nullopt;
    // Fractions round to the nearest whole number, so 99.6 becomes 100.
    return qRound(value.toDouble());
}

// Missing and wrongly typed values look the same to the caller, which picks the consequence:
// setFullScreen reports an error, while setPosition treats animate as false.
std::optional<bool> boolArgument(const QVariantMap& arguments, const char* key) {
    const QVariant value = arguments.value(QLatin1StringView(key));
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

// Reads {width, height}; answers the caller itself when they are missing.
std::optional<QSize> sizeArgument(const QVariantMap& arguments, MethodResult& result) {
    const std::optional<int> width = intArgument(arguments, "width");
    const std::optional<int> height = intArgument(arguments, "height");
    if (!width || !height) {
        invalidArgument(result, QStringLiteral("expected numbers width and height"));
        return std::nullopt;
    }
    return QSize(*width, *height);
}

QVariantMap sizeMap(const QSize& size) {
    return {{"width", size.width()}, {"height", size.height()}};
}

// Changes one state bit and keeps the others. A window that is maximized and minimized, with
// minimized switched off, is still maximized. On a hidden window the state takes effect at the
// next show.
void setWindowState(QWidget& window, Qt::WindowState state, bool on) {
    const Qt::WindowStates states = window.windowState();
    window.setWindowState(on ? states | state : states & ~state);
}

// Changing flags makes Qt hide the window; put it back as the user saw it.
void setWindowFlags(QWidget& window, Qt::WindowFlags flags) {
    // Unchanged flags return early, which spares the window a needless hide and show.
    if (window.windowFlags() == flags) return;
    // Has to be read before the flags change, because afterwards the window is hidden and would
    // report false.
    const bool visible = window.isVisible();
    window.setWindowFlags(flags);
    if (visible) window.show();
}

}  // namespace

void WindowManagerPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<WindowManagerPlugin>(registrar->messenger(), registrar->view()));
}

WindowManagerPlugin::WindowManagerPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent)
    : MethodCallPlugin(channel_names::kWindowManager, messenger, parent), view_(view) {}

const QHash<QString, WindowManagerPlugin::Handler>& WindowManagerPlugin::handlers() {
    using P = WindowManagerPlugin;
    static const QHash<QString, Handler> table{
        {"ensureInitialized", &P::ensureInitialized},
        {"waitUntilReadyToShow", &P::waitUntilReadyToShow},
        {"setTitleBarStyle", &P::setTitleBarStyle},
        {"isFullScreen", &P::isFullScreen},
        {"setFullScreen", &P::setFullScreen},
        {"isMaximized", &P::isMaximized},
        {"maximize", &P::maximize},
        {"unmaximize", &P::unmaximize},
        {"isMinimized", &P::isMinimized},
        {"minimize", &P::minimize},
        {"restore", &P::restore},
        {"getSize", &P::getSize},
        {"setSize", &P::setSize},
        {"getPosition", &P::getPosition},
        {"setPosition", &P::setPosition},
        {"center", &P::center},
        {"setMinimumSize", &P::setMinimumSize},
        {"setMaximumSize", &P::setMaximumSize},
        {"setBackgroundColor", &P::setBackgroundColor},
        {"setSkipTaskbar", &P::setSkipTaskbar},
        {"setTitle", &P::setTitle},
        {"show", &P::show},
        {"hide", &P::hide},
        {"focus", &P::focus},
        {"isFocused", &P::isFocused},
        {"isVisible", &P::isVisible},
        {"close", &P::close},
    };
    return table;
}

void WindowManagerPlugin::handle(const MethodCall& call, MethodResult result) {
    // An unknown name yields a null member pointer, the table's default value, and is answered as
    // not implemented.
    const Handler handler = handlers().value(call.method);
    if (!handler) {
        result.notImplemented();
        return;
    }
    // Resolved on each call, since the view may be gone or sit in another window by then. Handlers
    // can therefore rely on a window that exists.
    QWidget* window = view_ ? view_->window() : nullptr;
    if (!window) {
        result.error(QString::fromLatin1(error_codes::kNoWindow), QStringLiteral("the window is gone"));
        return;
    }
    (this->*handler)(*window, call.arguments.toMap(), result);
}

// Has nothing to set up: handle has already found the window, so reaching this point is the
// answer.
void WindowManagerPlugin::ensureInitialized(QWidget&, const QVariantMap&, MethodResult& result) {
    result.success();
}

// Answers once the events already queued (the window's construction and first layout) have run, so that
// what the application sets next applies to a settled window before it is shown.
void WindowManagerPlugin::waitUntilReadyToShow(QWidget&, const QVariantMap&, MethodResult& result) {
    // The result moves into the lambda because handle's own copy ends when the call returns. With
    // this as the context object, the timer does not fire into a destroyed plug-in.
    QTimer::singleShot(0, this, [result = std::move(result)]() mutable { result.success(); });
}

void WindowManagerPlugin::setTitleBarStyle(QWidget& window, const QVariantMap& arguments,
                                           MethodResult& result) {
    const QString style = arguments.value(QStringLiteral("style")).toString();
    const bool hidden = style == QLatin1StringView("hidden");
    // A missing style reads as an empty string and is refused here as well.
    if (!hidden && style != QLatin1StringView("normal")) {
        invalidArgument(result, QStringLiteral("style must be \"normal\" or \"hidden\""));
        return;
    }
    const bool buttons = boolArgument(arguments, "windowButtonVisibility").value_or(true);
    constexpr Qt::WindowFlags kDecorationHints = Qt::FramelessWindowHint | Qt::CustomizeWindowHint |
                                                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    // Clearing all the decoration bits first makes the outcome independent of the style set
    // before, while the window type and unrelated flags stay. A normal style with buttons adds
    // nothing back, which leaves Qt to supply its default decorations.
    Qt::WindowFlags flags = window.windowFlags() & ~kDecorationHints;
    if (hidden)
        flags |= Qt::FramelessWindowHint;
    else if (!buttons)
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;  // a title bar without its buttons
    setWindowFlags(window, flags);
    result.success();
}

void WindowManagerPlugin::isFullScreen(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(window.isFullScreen());
}

void WindowManagerPlugin::setFullScreen(QWidget& window, const QVariantMap& arguments, MethodResult& result) {
    const std::optional<bool> on = boolArgument(arguments, "isFullScreen");
    if (!on) {
        invalidArgument(result, QStringLiteral("expected bool isFullScreen"));
        return;
    }
    setWindowState(window, Qt::WindowFullScreen, *on);
    result.success();
}

void WindowManagerPlugin::isMaximized(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(window.isMaximized());
}

void WindowManagerPlugin::maximize(QWidget& window, const QVariantMap&, MethodResult& result) {
    // Sets the state bit rather than calling showMaximized(), so a hidden window stays hidden.
    setWindowState(window, Qt::WindowMaximized, true);
    result.success();
}

void WindowManagerPlugin::unmaximize(QWidget& window, const QVariantMap&, MethodResult& result) {
    setWindowState(window, Qt::WindowMaximized, false);
    result.success();
}

void WindowManagerPlugin::isMinimized(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(window.isMinimized());
}

void WindowManagerPlugin::minimize(QWidget& window, const QVariantMap&, MethodResult& result) {
    setWindowState(window, Qt::WindowMinimized, true);
    result.success();
}

void WindowManagerPlugin::restore(QWidget& window, const QVariantMap&, MethodResult& result) {
    // Only the minimized bit goes, so a window that was maximized before it was minimized comes
    // back maximized; unmaximize is the call that undoes that.
    setWindowState(window, Qt::WindowMinimized, false);
    result.success();
}

void WindowManagerPlugin::getSize(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(sizeMap(window.size()));
}

void WindowManagerPlugin::setSize(QWidget& window, const QVariantMap& arguments, MethodResult& result) {
    // When the size is missing, sizeArgument has already sent the error, so nothing more may be
    // answered here.
    if (const std::optional<QSize> size = sizeArgument(arguments, result)) {
        window.resize(*size);
        result.success();
    }
}

void WindowManagerPlugin::getPosition(QWidget& window, const QVariantMap&, MethodResult& result) {
    // pos() includes the window frame, as move() does, so a position read here can be passed back
    // to setPosition. The size from getSize leaves the frame out.
    const QPoint position = window.pos();
    result.success(QVariantMap{{"x", position.x()}, {"y", position.y()}});
}

void WindowManagerPlugin::setPosition(QWidget& window, const QVariantMap& arguments, MethodResult& result) {
    const std::optional<int> x = intArgument(arguments, "x");
    const std::optional<int> y = intArgument(arguments, "y");
    if (!x || !y) {
        invalidArgument(result, QStringLiteral("expected numbers x and y"));
        return;
    }
    const QPoint target(*x, *y);
    // An animation nobody can see would only delay the reply, so a hidden window moves at once
    // even when animate is true.
    if (!boolArgument(arguments, "animate").value_or(false) || !window.isVisible()) {
        moveNow(window, target);
        result.success();
        return;
    }
    // Moving to the current position changes nothing on screen but stops a running animation where
    // it is. The new one has no start value and so begins from that spot; the stopped one is
    // deleted, which sends its pending reply.
    moveNow(window, window.pos());
    auto* animation = new QPropertyAnimation(&window, "pos", this);
    animation->setDuration(kMoveAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    // Replies when the move ends, whether it ran to the end or a newer move replaced it.
    connect(animation, &QObject::destroyed, this,
            [result = std::move(result)]() mutable { result.success(); });
    // Kept so that moveNow can stop this animation when another move arrives.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowManagerPlugin::moveNow(QWidget& window, const QPoint& position) {
    // Stopping comes first; a running animation would overwrite the new position at its next step.
    if (animation_) animation_->stop();
    window.move(position);
}

void WindowManagerPlugin::center(QWidget& window, const QVariantMap&, MethodResult& result) {
    QScreen* screen = window.screen();
    if (!screen) {
        result.error(QString::fromLatin1(error_codes::kNoWindow), QStringLiteral("the window has no screen"));
        return;
    }
    const QRect available = screen->availableGeometry();
    // Frame size, since move() places the frame: the decorations are centred too.
    const QSize frame = window.frameGeometry().size();
    // Adding the available area's origin keeps the result right on a second screen or beside a
    // panel. With an area of 1920 by 1040 at 0,0 and a frame of 816 by 640, the window goes to x =
    // 552 and y = 200.
    moveNow(window, QPoint(available.x() + (available.width() - frame.width()) / 2,
                           available.y() + (available.height() - frame.height()) / 2));
    result.success();
}

void WindowManagerPlugin::setMinimumSize(QWidget& window, const QVariantMap& arguments,
                                         MethodResult& result) {
    if (const std::optional<QSize> size = sizeArgument(arguments, result)) {
        // Negative sides are raised to zero: -5 by 300 becomes 0 by 300.
        window.setMinimumSize(size->expandedTo(QSize(0, 0)));
        result.success();
    }
}

// A zero or negative side means "no limit" on that side.
void WindowManagerPlugin::setMaximumSize(QWidget& window, const QVariantMap& arguments,
                                         MethodResult& result) {
    if (const std::optional<QSize> size = sizeArgument(arguments, result)) {
        // Each side is decided separately: 0 by 600 leaves the width unlimited and caps the height
        // at 600.
        window.setMaximumSize(size->width() > 0 ? size->width() : QWIDGETSIZE_MAX,
                              size->height() > 0 ? size->height() : QWIDGETSIZE_MAX);
        result.success();
    }
}

// The alpha channel is requested when the native window is created, which happens at the first show:
// the application sets a transparent background before showing the window.
void WindowManagerPlugin::setBackgroundColor(QWidget& window, const QVariantMap& arguments,
                                             MethodResult& result) {
    const QVariant argb = arguments.value(QStringLiteral("color"));
    // isNumber lets doubles through, but a packed colour has to be an exact integer, so they are
    // refused here.
    if (!isNumber(argb) || argb.typeId() == QMetaType::Double) {
        invalidArgument(result, QStringLiteral("expected an ARGB integer color"));
        return;
    }
    // The cast keeps the low 32 bits, so a colour sent as a negative signed number still works: -1
    // becomes 0xFFFFFFFF, opaque white. 0x80FF0000 gives alpha 128 and turns translucency on; an
    // alpha of 255 turns it off again.
    const QColor color = QColor::fromRgba(static_cast<QRgb>(argb.toLongLong()));
    window.setAttribute(Qt::WA_TranslucentBackground, color.alpha() < 255);
    // Painted by a filter rather than through the window's palette: a palette would be inherited by every
    // dialog opened over the window, and a see-through colour would leave them without a background.
    auto* painter = WindowBackgroundPainter::of(window);
    // Reusing the existing painter keeps one filter per window; a second would fill over the first
    // on each paint.
    if (!painter) painter = new WindowBackgroundPainter(&window);
    painter->setColor(color);
    window.setAutoFillBackground(false);
    // The filter acts only on paint events, so the new colour needs a repaint to appear.
    window.update();
    result.success();
}

// A tool window stays out of the taskbar and the task switcher.
void WindowManagerPlugin::setSkipTaskbar(QWidget& window, const QVariantMap& arguments,
                                         MethodResult& result) {
    const std::optional<bool> skip = boolArgument(arguments, "isSkipTaskbar");
    if (!skip) {
        invalidArgument(result, QStringLiteral("expected bool isSkipTaskbar"));
        return;
    }
    // The window type is one value spread over several bits, not a set of independent flags, so
    // the whole mask is cleared before the new type goes in. The decoration hints lie outside the
    // mask and survive.
    setWindowFlags(window, (window.windowFlags() & ~Qt::WindowType_Mask) | (*skip ? Qt::Tool : Qt::Window));
    result.success();
}

void WindowManagerPlugin::setTitle(QWidget& window, const QVariantMap& arguments, MethodResult& result) {
    const QVariant title = arguments.value(QStringLiteral("title"));
    // Checked by type so that a missing title is an error instead of blanking the window's title;
    // an empty string is accepted.
    if (title.typeId() != QMetaType::QString) {
        invalidArgument(result, QStringLiteral("expected string title"));
        return;
    }
    window.setWindowTitle(title.toString());
    result.success();
}

void WindowManagerPlugin::show(QWidget& window, const QVariantMap&, MethodResult& result) {
    window.show();
    result.success();
}

void WindowManagerPlugin::hide(QWidget& window, const QVariantMap&, MethodResult& result) {
    window.hide();
    result.success();
}

void WindowManagerPlugin::focus(QWidget& window, const QVariantMap&, MethodResult& result) {
    // A minimized window has to be brought back first, or raising and activating it would show
    // nothing. The desktop may still decline to hand over the focus, so success here means the
    // request was made; isFocused tells the actual state.
    setWindowState(window, Qt::WindowMinimized, false);
    window.raise();
    window.activateWindow();
    result.success();
}

void WindowManagerPlugin::isFocused(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(window.isActiveWindow());
}

void WindowManagerPlugin::isVisible(QWidget& window, const QVariantMap&, MethodResult& result) {
    result.success(window.isVisible());
}

// Answers whether the window accepted to close.
void WindowManagerPlugin::close(QWidget& window, const QVariantMap&, MethodResult& result) {
    // close() returns false when the window's close event is ignored, and that refusal reaches the
    // caller as a successful reply holding false.
    result.success(window.close());
}

}  // namespace norv
