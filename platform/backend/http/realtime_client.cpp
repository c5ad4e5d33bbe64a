/*
 * Keeps one websocket for all subscriptions and turns the server's messages into onChange calls.
 * Creating a subscription adds a channel to the shared State; the first one opens the socket, and
 * onConnected() then joins every channel. Join answers and row changes come in through onMessage()
 * and end in notify(). A lost connection goes through dropSocket() and scheduleReconnect() back to
 * connectSocket(), which starts the same path again. Timers, socket handlers and subscriptions
 * hold State weakly, so it ends with the client and what fires later does nothing.
 */
#include "platform/backend/http/realtime_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>
#include <QtDebug>
#include <algorithm>
#include <map>

#include "platform/async/timer.h"
#include "platform/net/url_join.h"

namespace norv::backend {
namespace {

const QString kPhoenixTopic = QStringLiteral("phoenix");

QString frameText(const QString& topic, const QString& event, const QJsonObject& payload, const QString& ref,
                  const QString& joinRef) {
    QJsonObject frame;
    frame.insert(QStringLiteral("topic"), topic);
    frame.insert(QStringLiteral("event"), event);
    frame.insert(QStringLiteral("payload"), payload);
    frame.insert(QStringLiteral("ref"), ref);
    // Heartbeats belong to no channel and go out without a join_ref.
    if (!joinRef.isEmpty()) frame.insert(QStringLiteral("join_ref"), joinRef);
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Refs arrive as strings, but a server may send numbers.
QString refText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    // A numeric 7 becomes "7" and so compares equal to what makeRef() produced; null or a missing
    // ref becomes empty, which onMessage() never takes for a join's answer.
    if (value.isDouble()) return QString::number(value.toInteger());
    return {};
}

}  // namespace

// Must be owned by a shared_ptr before connectSocket() runs, because the handlers and timers get
// their weak pointers from weak_from_this().
struct RealtimeClient::State : std::enable_shared_from_this<State> {
    // One subscription. An empty joinRef means no join was sent on this connection or the channel
    // was ended; a joinRef without joined means the answer is pending; both together mean changes
    // are delivered.
    struct Channel {
        QString table;
        std::optional<RowFilter> filter;
        // Set only together with filter, so joinPayload() may use it whenever filter is present.
        QString filterText;
        QList<qint64> bindingIds;  // from the join's reply, in the order of the bindings
        QString topic;
        std::function<void()> onChange;
        QString joinRef;  // ref of the last phx_join; empty while not joining or joined
        bool joined = false;
        int rejoinAttempt = 0;
        Timer rejoinTimer;
    };

    QUrl url;
    QString anonKey;
    QString accessToken;

    // The socket of the current connection; replaced on every reconnect.
    QWebSocket* socket = nullptr;
    // True from onConnected() until dropSocket(); a socket with open still false is connecting.
    bool open = false;
    int reconnectAttempt = 0;
    Timer reconnectTimer;
    Timer connectTimeout;
    Timer heartbeatTimer;
    // Empty when no heartbeat is waiting for its answer.
    QString pendingHeartbeatRef;

    std::map<int, Channel> channels;  // by subscription id
    // Starts at 1 because channelOf() uses 0 for "none". Ids are not reused, which also keeps
    // topics unique.
    int nextChannelId = 1;
    quint64 nextRef = 1;

    ~State() { dropSocket(); }

    QString token() const { return accessToken.isEmpty() ? anonKey : accessToken; }
    QString makeRef() { return QString::number(nextRef++); }

    static int backoffMs(int attempt) {
        constexpr int count = int(std::size(kBackoffMs));
        // Attempts 0 to 3 give 1, 2, 5 and 10 seconds; attempt 7 is clamped to index 3 and waits
        // 10 seconds as well.
        return kBackoffMs[std::clamp(attempt, 0, count - 1)];
    }

    void send(const QString& topic, const QString& event, const QJsonObject& payload, const QString& ref,
              const QString& joinRef = {}) {
        // Frames are dropped, not queued, while the socket is not open. Nothing is lost by that,
        // since onConnected() joins every channel with its current token.
        if (!socket || !open) return;
        socket->sendTextMessage(frameText(topic, event, payload, ref, joinRef));
    }

    void connectSocket() {
        // A second socket is never opened beside a held one, and without subscriptions there is
        // nothing to connect for.
        if (socket || channels.empty()) return;
        // add() can come here while a reconnect is still waiting. Left active, that timer would
        // make scheduleReconnect() skip its own delay if this attempt fails too.
        reconnectTimer.cancel();
        socket = new QWebSocket();
        // The handlers compare this pointer with the member, so a signal or timeout meant for a
        // replaced socket cannot touch the new connection.
        QWebSocket* current = socket;
        std::weak_ptr<State> weak = weak_from_this();
        QObject::connect(current, &QWebSocket::connected, current, [weak, current] {
            if (auto self = weak.lock(); self && self->socket == current) self->onConnected();
        });
        QObject::connect(current, &QWebSocket::disconnected, current, [weak, current] {
            if (auto self = weak.lock(); self && self->socket == current) self->onConnectionLost();
        });
        // A failing connection may report both an error and a disconnect. The first one drops the
        // socket, which silences the other, so one failure advances the backoff once.
        QObject::connect(current, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), current,
                         [weak, current](QAbstractSocket::SocketError) {
                             if (auto self = weak.lock(); self && self->socket == current)
                                 self->onConnectionLost();
                         });
        QObject::connect(current, &QWebSocket::textMessageReceived, current,
                         [weak, current](const QString& text) {
                             if (auto self = weak.lock(); self && self->socket == current)
                                 self->onMessage(text);
                         });
        // A connect that never completes counts as a drop.
        connectTimeout = Timer::singleShot(std::chrono::milliseconds(kConnectTimeoutMs), [weak, current] {
            if (auto self = weak.lock(); self && self->socket == current && !self->open)
                self->onConnectionLost();
        });
        // Comes last, when the handlers and the timeout are already in place.
        current->open(url);
    }

    // Lets go of the current socket without waiting for its close handshake.
    void dropSocket(const QString& reason = {}) {
        // The connection state is reset even when there is no socket, and before the early return.
        heartbeatTimer.cancel();
        connectTimeout.cancel();
        pendingHeartbeatRef.clear();
        open = false;
        for (auto& [id, channel] : channels) {
            channel.joined = false;
            channel.joinRef.clear();
            // onConnected() will join this channel anyway; a rejoin timer left running could send
            // a second join on the new connection.
            channel.rejoinTimer.cancel();
        }
        if (!socket) return;
        QWebSocket* old = socket;
        // Clearing the member and cutting the signals both precede the close, so closing on
        // purpose cannot come back as onConnectionLost() and start a reconnect.
        socket = nullptr;
        QObject::disconnect(old, nullptr, nullptr, nullptr);
        if (old->state() == QAbstractSocket::ConnectedState) {
            old->close(QWebSocketProtocol::CloseCodeNormal, reason);
            // Pushes the close frame out now, as the socket object is about to be deleted.
            old->flush();
        } else if (old->state() != QAbstractSocket::UnconnectedState) {
            old->abort();
        }
        // Not a plain delete: onConnectionLost() runs inside a signal of this very socket.
        old->deleteLater();
    }

    void scheduleReconnect() {
        // A reconnect already waiting keeps its time, and with no subscriptions left none is
        // started.
        if (channels.empty() || reconnectTimer.isActive()) return;
        // The delay is taken before the count goes up, so the first retry after a good connection
        // waits 1 second, the next 2. onConnected() sets the count back to 0.
        const int delay = backoffMs(reconnectAttempt++);
        std::weak_ptr<State> weak = weak_from_this();
        reconnectTimer = Timer::singleShot(std::chrono::milliseconds(delay), [weak] {
            if (auto self = weak.lock()) self->connectSocket();
        });
    }

    void onConnected() {
        connectTimeout.cancel();
        open = true;
        reconnectAttempt = 0;
        std::weak_ptr<State> weak = weak_from_this();
        // The first heartbeat goes out after 25 seconds, and a missing answer is noticed at the
        // next tick. A silently dead connection is therefore found about 50 seconds after it died
        // at the latest.
        heartbeatTimer = Timer::periodic(std::chrono::milliseconds(kHeartbeatMs), [weak] {
            if (auto self = weak.lock()) self->heartbeat();
        });
        for (auto& [id, channel] : channels) join(channel);
    }

    void onConnectionLost() {
        qWarning().noquote() << "realtime: connection lost, reconnecting";
        // Dropping has to come before the retry, because connectSocket() does nothing while a
        // socket is held.
        dropSocket();
        scheduleReconnect();
    }

    void heartbeat() {
        if (!pendingHeartbeatRef.isEmpty()) {
            // The last heartbeat went unanswered: the connection is dead even if the socket looks open.
            qWarning().noquote() << "realtime: heartbeat timeout, reconnecting";
            dropSocket(QStringLiteral("heartbeat timeout"));
            scheduleReconnect();
            return;
        }
        pendingHeartbeatRef = makeRef();
        send(kPhoenixTopic, QStringLiteral("heartbeat"), {}, pendingHeartbeatRef);
    }

    // Builds the join request. The order of the bindings matters: the server's ids are read back
    // in this order, and concerns() takes the first one for the filtered binding.
    QJsonObject joinPayload(const Channel& channel) const {
        QJsonObject binding;
        binding.insert(QStringLiteral("event"), QStringLiteral("*"));
        binding.insert(QStringLiteral("schema"), QStringLiteral("public"));
        binding.insert(QStringLiteral("table"), channel.table);
        QJsonArray bindings{binding};
        if (channel.filter) {
            bindings[0] = [&] {
                QJsonObject filtered = binding;
                filtered.insert(QStringLiteral("filter"), channel.filterText);
                return filtered;
            }();
            // With a filter such as list_id=eq.7, a row changed from 7 to 8 no longer matches, so
            // the first binding stays silent. This unfiltered UPDATE binding reports it, along
            // with unrelated updates that concerns() sorts out.
            if (!channel.filter->keyColumn) {
                QJsonObject updates = binding;
                updates.insert(QStringLiteral("event"), QStringLiteral("UPDATE"));
                bindings.append(updates);
            }
        }
        QJsonObject broadcast;
        broadcast.insert(QStringLiteral("ack"), false);
        broadcast.insert(QStringLiteral("self"), false);
        QJsonObject presence;
        presence.insert(QStringLiteral("key"), QString());
        presence.insert(QStringLiteral("enabled"), false);
        QJsonObject config;
        config.insert(QStringLiteral("broadcast"), broadcast);
        config.insert(QStringLiteral("presence"), presence);
        config.insert(QStringLiteral("private"), false);
        config.insert(QStringLiteral("postgres_changes"), bindings);
        QJsonObject payload;
        payload.insert(QStringLiteral("config"), config);
        payload.insert(QStringLiteral("access_token"), token());
        return payload;
    }

    // Sends a fresh join under a new ref, so an answer to an earlier join no longer matches. While
    // the socket is still connecting it does nothing, as onConnected() will join the channel.
    void join(Channel& channel) {
        if (!open) return;
        channel.joined = false;
        channel.joinRef = makeRef();
        send(channel.topic, QStringLiteral("phx_join"), joinPayload(channel), channel.joinRef,
             channel.joinRef);
    }

    void scheduleRejoin(int id) {
        auto it = channels.find(id);
        if (it == channels.end()) return;
        Channel& channel = it->second;
        channel.joined = false;
        // Marks the channel as neither joining nor joined: a late answer is ignored, and
        // updateToken() and remove() send nothing for it.
        channel.joinRef.clear();
        const int delay = backoffMs(channel.rejoinAttempt++);
        std::weak_ptr<State> weak = weak_from_this();
        // Captures the id, not the channel, because the subscription may end before the timer
        // fires.
        channel.rejoinTimer = Timer::singleShot(std::chrono::milliseconds(delay), [weak, id] {
            auto self = weak.lock();
            if (!self) return;
            auto found = self->channels.find(id);
            if (found != self->channels.end()) self->join(found->second);
        });
    }

    // The subscription whose channel has `topic` (0: none).
    int channelOf(const QString& topic) const {
        for (const auto& [id, channel] : channels)
            if (channel.topic == topic) return id;
        return 0;
    }

    void notify(int id) {
        auto it = channels.find(id);
        if (it == channels.end() || !it->second.onChange) return;
        // A copy: the callback may end its own subscription.
        auto onChange = it->second.onChange;
        onChange();
    }

    void onMessage(const QString& text) {
        // Text that is not a JSON object yields an empty frame, whose empty topic matches no
        // channel, so it is ignored.
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString topic = frame.value(QStringLiteral("topic")).toString();
        const QString event = frame.value(QStringLiteral("event")).toString();
        const QString ref = refText(frame.value(QStringLiteral("ref")));
        const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();

        if (event == QLatin1String("phx_reply") && topic == kPhoenixTopic) {
            // Only the answer to the latest heartbeat counts; with any other ref the pending one
            // stays and the next tick drops the connection.
            if (ref == pendingHeartbeatRef) pendingHeartbeatRef.clear();
            return;
        }
        const int id = channelOf(topic);
        if (id == 0) return;
        // Valid only until notify(): the callback may end this subscription and erase the channel,
        // so nothing may use the reference after that call.
        Channel& channel = channels.at(id);
        if (event == QLatin1String("phx_reply")) {
            // Answers to token updates carry other refs and stop here, as do those to superseded
            // joins and a repeated answer to the current one.
            if (ref.isEmpty() || ref != channel.joinRef || channel.joined) return;
            if (payload.value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
                channel.joined = true;
                channel.rejoinAttempt = 0;
                // Ids of the previous join must go, or first() in concerns() would still name the
                // old filtered binding.
                channel.bindingIds.clear();
                const QJsonArray echoed = payload.value(QStringLiteral("response"))
                                              .toObject()
                                              .value(QStringLiteral("postgres_changes"))
                                              .toArray();
                for (const QJsonValue& binding : echoed)
                    channel.bindingIds.append(binding.toObject().value(QStringLiteral("id")).toInteger());
                // Whatever changed before the join (or while the connection was down) was not pushed.
                notify(id);
            } else {
                qWarning().noquote() << "realtime: join of" << channel.table << "refused:"
                                     << payload.value(QStringLiteral("response"))
                                            .toObject()
                                            .value(QStringLiteral("reason"))
                                            .toString();
                scheduleRejoin(id);
            }
        } else if (event == QLatin1String("postgres_changes")) {
            // A change that arrives before the join is answered can be skipped, since the join's
            // success calls notify() itself.
            if (channel.joined && concerns(channel, payload)) notify(id);
        } else if (event == QLatin1String("phx_error") || event == QLatin1String("phx_close")) {
            // The server ended the channel (crash, expired token): join again after a pause.
            scheduleRejoin(id);
        }
    }

    // Whether a change message can alter the rows of the channel's filter.
    static bool concerns(const Channel& channel, const QJsonObject& payload) {
        // In doubt the answer is true: a needless onChange costs a re-read, a missed one leaves
        // stale rows. Without echoed ids the bindings cannot be told apart.
        if (!channel.filter || channel.bindingIds.isEmpty()) return true;
        const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
        // Messages without ids cannot be told apart; the filtered binding's match by definition.
        if (ids.isEmpty()) return true;
        for (const QJsonValue& matched : ids)
            if (matched.toInteger() == channel.bindingIds.first()) return true;
        // Only the binding of every update: a row that leaves the filter changes the filtered column.
        const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
        const QJsonObject record = data.value(QStringLiteral("record")).toObject();
        const QJsonObject old = data.value(QStringLiteral("old_record")).toObject();
        const QString& column = channel.filter->column;
        // With a filter on list_id for 7, an update from 7 to 8 counts and one that keeps 9 does
        // not. If either version of the row lacks the column, the move cannot be ruled out and the
        // update counts.
        return !record.contains(column) || !old.contains(column) || record.value(column) != old.value(column);
    }

    int add(const QString& table, std::optional<RowFilter> filter, std::function<void()> onChange) {
        const int id = nextChannelId++;
        // The channel must exist before connectSocket() is called, which refuses to connect for an
        // empty map.
        Channel& channel = channels[id];
        channel.table = table;
        if (filter) {
            // A filter that cannot be written as text is left out. The channel then watches the
            // whole table, which calls onChange more often but misses nothing.
            if (const auto text = filterText(*filter)) {
                channel.filter = std::move(filter);
                channel.filterText = *text;
            }
        }
        // The id gives two subscriptions on one table separate topics, such as realtime:tasks:1
        // and realtime:tasks:2, and keeps late messages for an ended one from reaching another.
        channel.topic = QStringLiteral("realtime:%1:%2").arg(table).arg(id);
        channel.onChange = std::move(onChange);
        // Without a socket this connects at once, even during a backoff delay. With one still
        // connecting, join() returns early and onConnected() does the joining.
        if (!socket)
            connectSocket();
        else
            join(channel);
        return id;
    }

    void remove(int id) {
        auto it = channels.find(id);
        if (it == channels.end()) return;
        // A leave is sent only if a join went out on this connection, and before the erase, which
        // invalidates the iterator.
        if (open && !it->second.joinRef.isEmpty())
            send(it->second.topic, QStringLiteral("phx_leave"), {}, makeRef(), it->second.joinRef);
        channels.erase(it);
        // The last subscription takes the connection with it. Cancelling the timer and clearing
        // the count let a later subscription start from the shortest delay.
        if (channels.empty()) {
            reconnectTimer.cancel();
            reconnectAttempt = 0;
            dropSocket();
        }
    }

    void updateToken(QString token) {
        if (token == accessToken) return;
        accessToken = std::move(token);
        for (auto& [id, channel] : channels) {
            // Channels not joined yet get it with their next join; a join in flight is answered first.
            if (channel.joinRef.isEmpty()) continue;
            QJsonObject payload;
            // Reads the member just stored, not the parameter that hides token(); after signing
            // out this sends the project key.
            payload.insert(QStringLiteral("access_token"), this->token());
            send(channel.topic, QStringLiteral("access_token"), payload, makeRef(), channel.joinRef);
        }
    }
};

// Ends its channel when destroyed. It may outlive the client, in which case the weak pointer no
// longer locks and nothing is left to remove.
class RealtimeClient::Subscription final : public ChangeSubscription {
public:
    Subscription(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
    ~Subscription() override {
        if (auto state = state_.lock()) state->remove(id_);
    }

private:
    std::weak_ptr<State> state_;
    int id_;
};

RealtimeClient::RealtimeClient(QUrl base, QString anonKey) : state_(std::make_shared<State>()) {
    // Uses anonKey before the next statement moves it away. No connection is made until the first
    // subscription.
    state_->url = socketUrl(base, anonKey);
    state_->anonKey = std::move(anonKey);
}

RealtimeClient::~RealtimeClient() = default;

QUrl RealtimeClient::socketUrl(const QUrl& base, const QString& anonKey) {
    QUrl url = base;
    url.setScheme(base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(joinedUrl(base.path(), QStringLiteral("/realtime/v1/websocket")));
    // The key is percent-encoded so that a character such as & in it cannot start another query
    // parameter.
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(anonKey)) +
                     QStringLiteral("&vsn=1.0.0"),
                 QUrl::StrictMode);
    url.setFragment({});
    return url;
}

std::unique_ptr<ChangeSubscription> RealtimeClient::subscribe(const QString& table,
                                                              std::function<void()> onChange) {
    const int id = state_->add(table, std::nullopt, std::move(onChange));
    return std::make_unique<Subscription>(state_, id);
}

std::unique_ptr<ChangeSubscription> RealtimeClient::subscribe(const QString& table, const RowFilter& filter,
                                                              std::function<void()> onChange) {
    const int id = state_->add(table, filter, std::move(onChange));
    return std::make_unique<Subscription>(state_, id);
}

std::optional<QString> RealtimeClient::filterText(const RowFilter& filter) {
    // Newer servers split conditions at commas and read quotes and backslashes; parentheses start lists.
    static const QRegularExpression column(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The value needs at least one character. 42 on list_id gives list_id=eq.42, while a,b or x y
    // gives nothing and add() falls back to the whole table.
    static const QRegularExpression value(QStringLiteral("^[^,()\"\\\\\\s]+$"));
    if (!column.match(filter.column).hasMatch() || !value.match(filter.value).hasMatch()) return std::nullopt;
    return filter.column + QStringLiteral("=eq.") + filter.value;
}

void RealtimeClient::setAccessToken(QString token) {
    state_->updateToken(std::move(token));
}

RealtimeClient::Status RealtimeClient::status() const {
    // The order of the checks matters: an open connection also has a socket, so asking for the
    // socket first would report it as Connecting.
    if (state_->open) return Status::Open;
    if (state_->socket) return Status::Connecting;
    if (state_->reconnectTimer.isActive()) return Status::Waiting;
    return Status::Closed;
}

}  // namespace norv::backend
