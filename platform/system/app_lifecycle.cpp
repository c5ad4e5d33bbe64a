/*
 * Turns lifecycle messages from the host into a stored state and announces its changes. A message
 * enters through the channel handler, is looked up by name, and goes no further if it is unknown
 * or repeats the stored state. Otherwise the state is stored first, then the observers run in id
 * order, and the Qt signal comes last.
 */
#include "platform/system/app_lifecycle.h"

#include <QDebug>

#include "platform/system/channel_names.h"

namespace norv {
namespace {

struct StateName {
    AppLifecycleState state;
    QLatin1StringView name;
};
// Both conversions scan this table, so a new enumerator needs a row here; without one toString()
// reaches Q_UNREACHABLE().
constexpr StateName kStateNames[] = {
    {AppLifecycleState::Resumed, QLatin1StringView("resumed")},
    {AppLifecycleState::Inactive, QLatin1StringView("inactive")},
    {AppLifecycleState::Hidden, QLatin1StringView("hidden")},
    {AppLifecycleState::Paused, QLatin1StringView("paused")},
    {AppLifecycleState::Detached, QLatin1StringView("detached")},
};

}  // namespace

QString toString(AppLifecycleState state) {
    for (const StateName& entry : kStateNames) {
        if (entry.state == state) return entry.name;
    }
    Q_UNREACHABLE();
}

std::optional<AppLifecycleState> appLifecycleStateFromString(const QString& text) {
    for (const StateName& entry : kStateNames) {
        if (entry.name == text) return entry.state;
    }
    return std::nullopt;
}

AppLifecycle::AppLifecycle(BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(QString::fromLatin1(channel_names::kLifecycle), messenger) {
    channel_.setMessageHandler([this](const QVariant& message, const BasicMessageChannel::Reply& reply) {
        receive(message);
        if (reply) reply({});
    });
}

AppLifecycle::~AppLifecycle() {
    // The handler captures this, so it must not stay installed once the object is gone.
    channel_.setMessageHandler(nullptr);
}

AppLifecycle& AppLifecycle::instance() {
    static auto* lifecycle = new AppLifecycle();  // outlives every observer, like the default messenger
    return *lifecycle;
}

AppLifecycle::ObserverId AppLifecycle::addObserver(Observer observer) {
    const ObserverId id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AppLifecycle::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void AppLifecycle::receive(const QVariant& message) {
    const std::optional<AppLifecycleState> state = appLifecycleStateFromString(message.toString());
    if (!state) {
        qWarning() << "Unknown application lifecycle state from the host:" << message;
        return;
    }
    // state_ starts empty, so the first known state counts as a change.
    if (state == state_) return;
    state_ = state;
    // Observers may add or remove observers while being called: the ones added now wait for the next
    // change, the ones removed are skipped, and a copy keeps the running one alive.
    const ObserverId end = nextId_;
    for (auto it = observers_.begin(); it != observers_.end() && it->first < end;) {
        const ObserverId id = it->first;
        const Observer observer = it->second;
        observer(*state);
        // Looking the next id up afresh works even if the observer erased itself: with ids 1, 2
        // and 3, when 1 removes 2, upper_bound(1) gives 3.
        it = observers_.upper_bound(id);
    }
    emit stateChanged(*state);
}

}  // namespace norv
