#pragma once

#include <QObject>

namespace norv {

// Whether the system says the network is reachable, from its network information backend (on Linux the
// network manager's). Where the system tells nothing, the network counts as reachable and never "comes
// back". Runs on the GUI thread.
class NetworkReachability : public QObject {
    Q_OBJECT

public:
    static NetworkReachability& instance();

    bool online() const { return online_; }
    // The system's news, as the backend brings it (tests bring it themselves): going from offline to online
    // tells cameOnline().
    void setOnline(bool online);

Q_SIGNALS:
    void cameOnline();

private:
    NetworkReachability();

    bool online_ = true;
};

}  // namespace norv
