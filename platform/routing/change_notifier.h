#pragma once

#include <QMetaObject>
#include <QObject>
#include <map>
#include <memory>
#include <vector>

#include "platform/routing/listenable.h"

namespace norv {

// A Listenable that is told by hand (notifyListeners) or by Qt signals (notifyOn) that something changed,
// e.g. from a provider listener: `container.listen(auth, [n] { n->notifyListeners(); })`.
class ChangeNotifier : public Listenable {
public:
    ChangeNotifier();
    ~ChangeNotifier() override;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    ListenerHandle addListener(std::function<void()> listener) override;

    // Calls every listener registered before this call and still registered when its turn comes.
    void notifyListeners();
    int listenerCount() const;

    // Notifies on every emission of `signal` until this notifier or the sender is destroyed.
    template <typename Signal>
    void notifyOn(const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal) {
        connections_.push_back(QObject::connect(sender, signal, [this] { notifyListeners(); }));
    }

private:
    struct Listeners {
        std::map<int, std::function<void()>> byId;
        int nextId = 1;
    };
    std::shared_ptr<Listeners> listeners_;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace norv
