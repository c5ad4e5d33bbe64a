#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/channels/basic_message_channel.h"

namespace norv {

class PluginRegistrar;

// Tells the application, as text messages, in which state it runs:
//   "resumed"  the window is shown and the application has focus
//   "inactive" the window is shown but another application has focus
//   "hidden"   the window is hidden or minimised (or the system hid the application)
//   "paused"   the window was closed, or the system suspended the application
//   "detached" the application is quitting
// The current state is sent once after registration and then at every change.
class LifecyclePlugin : public QObject {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    LifecyclePlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent = nullptr);

    // The state last sent (empty before the first message).
    const QString& state() const { return sent_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString currentState() const;
    void update();
    void checkClosed();

    QPointer<QWidget> window_;
    BasicMessageChannel channel_;
    QString sent_;
    bool closed_ = false;
    bool quitting_ = false;
};

}  // namespace norv
