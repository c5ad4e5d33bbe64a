/*
 * Works out one state word from the window, the application and the quit signal, and sends it when
 * it differs from the last one. Events do not carry a state themselves: they set a flag where
 * needed and call update(), which computes the state afresh through currentState().
 */
#include "plugins/lifecycle/lifecycle_plugin.h"

#include <QEvent>
#include <QGuiApplication>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"

namespace norv {

void LifecyclePlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<LifecyclePlugin>(registrar->messenger(), registrar->view()));
}

LifecyclePlugin::LifecyclePlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent)
    : QObject(parent),
      window_(view ? view->window() : nullptr),
      channel_(QString::fromLatin1(channel_names::kLifecycle), messenger) {
    // The window is taken once, at construction, so the view must already be in its final window.
    // The filter only observes and passes the events on.
    if (window_) window_->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &LifecyclePlugin::update);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        quitting_ = true;
        update();
    });
    // After registration, so that the application's side had a chance to listen.
    QMetaObject::invokeMethod(this, &LifecyclePlugin::update, Qt::QueuedConnection);
}

bool LifecyclePlugin::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            closed_ = false;
            update();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            update();
            break;
        case QEvent::Close:
            // The window may still refuse to close; look once the event has been handled.
            QMetaObject::invokeMethod(this, &LifecyclePlugin::checkClosed, Qt::QueuedConnection);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void LifecyclePlugin::checkClosed() {
    // A refused close leaves the window visible and changes nothing. An accepted one hides it
    // first, so "hidden" is sent before "paused".
    if (window_ && window_->isVisible()) return;
    closed_ = true;
    update();
}

QString LifecyclePlugin::currentState() const {
    // The order decides: a closed window is also invisible, so closed_ must come before the
    // visibility test or "paused" would never be reached. A minimised window still counts as
    // visible, hence the separate test.
    if (quitting_) return QStringLiteral("detached");
    if (closed_) return QStringLiteral("paused");
    if (window_ && (!window_->isVisible() || window_->isMinimized())) return QStringLiteral("hidden");
    switch (QGuiApplication::applicationState()) {
        case Qt::ApplicationActive:
            return QStringLiteral("resumed");
        case Qt::ApplicationInactive:
            return QStringLiteral("inactive");
        case Qt::ApplicationHidden:
            return QStringLiteral("hidden");
        case Qt::ApplicationSuspended:
            return QStringLiteral("paused");
    }
    return QStringLiteral("inactive");
}

void LifecyclePlugin::update() {
    const QString state = currentState();
    // One user action can raise several events; without this test the same state would be sent for
    // each.
    if (state == sent_) return;
    sent_ = state;
    channel_.send(state);
}

}  // namespace norv
