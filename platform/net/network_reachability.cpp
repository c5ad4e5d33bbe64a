/*
 * Turns the system's reachability reports into one online flag and a signal for the return from
 * offline. The constructor reads the first state, and later reports go through setOnline().
 */
#include "platform/net/network_reachability.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace norv {

NetworkReachability& NetworkReachability::instance() {
    // Never deleted, so references stay valid during static destruction.
    static NetworkReachability* reachability = new NetworkReachability();
    return *reachability;
}

NetworkReachability::NetworkReachability() {
    // Leaving early keeps online_ at its initial true.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) return;
    const auto reachable = [](QNetworkInformation::Reachability reachability) {
        // An unknown state is not taken for offline: nothing would ever bring the changes back.
        return reachability != QNetworkInformation::Reachability::Disconnected;
    };
    // Set directly, so the starting state emits nothing.
    online_ = reachable(information->reachability());
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, this,
                     [this, reachable](QNetworkInformation::Reachability reachability) {
                         setOnline(reachable(reachability));
                     });
}

void NetworkReachability::setOnline(bool online) {
    // A repeated "online" report is no return and stays silent.
    const bool returned = online && !online_;
    online_ = online;
    if (returned) Q_EMIT cameOnline();
}

}  // namespace norv
