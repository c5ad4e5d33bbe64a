#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "platform/channels/basic_message_channel.h"

namespace norv {

enum class AppLifecycleState {
    Resumed,   // shown and focused
    Inactive,  // shown, another application has focus
    Hidden,    // hidden or minimised
    Paused,    // the window was closed or the system suspended the application
    Detached,  // quitting
};

// "resumed", "inactive", "hidden", "paused", "detached" as the host sends them.
QString toString(AppLifecycleState state);
std::optional<AppLifecycleState> appLifecycleStateFromString(const QString& text);

// Follows the application's lifecycle state as the host reports it.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(AppLifecycleState)>;
    using ObserverId = quint64;

    explicit AppLifecycle(BinaryMessenger* messenger = &defaultMessenger(), QObject* parent = nullptr);
    ~AppLifecycle() override;

    // The process-wide follower on the default messenger.
    static AppLifecycle& instance();

    // Empty until the host has reported a state.
    std::optional<AppLifecycleState> state() const { return state_; }

    // Called at every change of state, in the order added; observers may add or remove observers.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

Q_SIGNALS:
    void stateChanged(norv::AppLifecycleState state);

private:
    void receive(const QVariant& message);

    BasicMessageChannel channel_;
    std::optional<AppLifecycleState> state_;
    std::map<ObserverId, Observer> observers_;
    ObserverId nextId_ = 1;
};

}  // namespace norv
