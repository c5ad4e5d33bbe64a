#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/transport.h"

namespace norv::backend {

// Row-change notifications of a hosted project over its realtime websocket (Phoenix channels, frame
// format 1.0.0). One socket serves every subscription: it opens with the first one and closes after the
// last. Each subscription is a channel with one postgres_changes binding on its table; every change
// message calls its onChange, and so does every successful (re)join, so a row stream re-reads its list
// and misses nothing that happened while the connection was down. A subscription with a row filter puts
// it on the binding, so the server sends only changes of matching rows; as the server checks the filter
// on the new row only, a filter off the primary key gets a second binding for updates, whose messages
// call onChange only when they change the filtered column (a row moving out). Heartbeats, timeouts and
// reconnect delays run on norv::clock(). Lives on the thread that created it.
class RealtimeClient {
public:
    // `base` is the project URL (http or https); the socket goes to ws(s)://host/realtime/v1/websocket.
    RealtimeClient(QUrl base, QString anonKey);
    ~RealtimeClient();
    RealtimeClient(const RealtimeClient&) = delete;
    RealtimeClient& operator=(const RealtimeClient&) = delete;

    std::unique_ptr<ChangeSubscription> subscribe(const QString& table, std::function<void()> onChange);
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table, const RowFilter& filter,
                                                  std::function<void()> onChange);

    // The binding's filter text for `filter` (`column=eq.value`); nothing when the value cannot be written
    // so that every server generation reads it as one condition.
    static std::optional<QString> filterText(const RowFilter& filter);

    // The signed-in user's JWT (empty: signed out, the API key stands in). Sent to every joined channel
    // at once and used for every later join.
    void setAccessToken(QString token);

    // The websocket URL for a project base URL.
    static QUrl socketUrl(const QUrl& base, const QString& anonKey);

    enum class Status {
        Closed,      // no subscription, no socket
        Connecting,  // the socket is opening
        Open,        // the socket is open (joins may still be pending)
        Waiting,     // the connection was lost; a reconnect is due after the backoff delay
    };
    Status status() const;

    static constexpr int kHeartbeatMs = 25'000;
    static constexpr int kConnectTimeoutMs = 10'000;
    // Reconnect delays after a drop; the last one repeats.
    static constexpr int kBackoffMs[] = {1'000, 2'000, 5'000, 10'000};

private:
    struct State;
    class Subscription;
    std::shared_ptr<State> state_;
};

}  // namespace norv::backend
