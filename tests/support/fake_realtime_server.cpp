/*
 * Plays a realtime server that a test steers by hand: it keeps no rows and checks no tokens, and
 * changes go out only when broadcastChange() is called. Connections come in through its own TCP
 * listener or handleConnection(), and both lead through the websocket handshake to
 * onNewConnection(). onMessage() records each frame, then answers joins, leaves and heartbeats,
 * keeping the joined channels per connection. broadcastChange() picks its receivers from those
 * channels. Switches such as refuseConnections_, answerHeartbeats_ and joinError_ change how it
 * answers.
 */
#include "tests/support/fake_realtime_server.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <map>

#include "platform/async/clock.h"

namespace norv::test {

// Held by connections_; the socket handlers have only weak pointers to it.
struct FakeRealtimeServer::Connection {
    struct Channel {
        QString table;
        // The postgres_changes bindings in join order: id, event, and the eq filter ("" for none).
        struct Binding {
            qint64 id = 0;
            QString event;
            QString filterColumn;
            QString filterValue;
        };
        QList<Binding> bindings;
        QString joinRef;
        QString accessToken;
    };
    // Not a guarded pointer: the connection leaves connections_ before its socket is handed to
    // deleteLater(), so entries in the list have a live socket.
    QWebSocket* socket = nullptr;
    int number = 0;
    // Ordered by topic, so broadcasts and joinedTopics() go through a connection's topics in
    // sorted order.
    std::map<QString, Channel> channels;  // joined, by topic
};

namespace {

// Clients may send refs as text or as numbers; 7 and "7" both become "7", and replies carry the
// text form. Anything else, null included, gives an empty string.
QString refText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toInteger());
    return {};
}

}  // namespace

FakeRealtimeServer::FakeRealtimeServer(QObject* parent)
    : QObject(parent),
      tcp_(new QTcpServer(this)),
      server_(new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this)) {
    // Port 0 lets the system choose a free port, which port() reads back, so servers running side
    // by side do not clash.
    tcp_->listen(QHostAddress::LocalHost, 0);
    connect(tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
            // Refused at the TCP level, before any handshake, so the client sees a broken
            // connection and no websocket close code.
            if (refuseConnections_) {
                ++refusedCount_;
                socket->abort();
                socket->deleteLater();
            } else {
                handleConnection(socket);
            }
        }
    });
    connect(server_, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::onNewConnection);
}

// The handlers are cut before abort(), which could otherwise run the disconnected handler and
// change connections_ during this loop.
FakeRealtimeServer::~FakeRealtimeServer() {
    for (const auto& connection : connections_) {
        QObject::disconnect(connection->socket, nullptr, this, nullptr);
        connection->socket->abort();
        delete connection->socket;
    }
}

quint16 FakeRealtimeServer::port() const {
    return tcp_->serverPort();
}

QUrl FakeRealtimeServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

// Does the websocket handshake on a plain TCP socket; once it succeeds, onNewConnection() picks up
// the result.
void FakeRealtimeServer::handleConnection(QTcpSocket* socket) {
    server_->handleConnection(socket);
}

void FakeRealtimeServer::onNewConnection() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // Counts from 1 and is never lowered, so a client that reconnects gets a new number, and
        // recorded frames and joins show which connection they came on.
        connection->number = ++connectionCount_;
        requestUrls_.append(socket->requestUrl());
        connections_.append(connection);
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& text) {
            if (auto c = weak.lock()) onMessage(*c, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, weak] {
            auto c = weak.lock();
            if (!c) return;
            // Out of the list before the socket is deleted, so no broadcast reaches a dying
            // socket. The local shared pointer keeps the connection alive until the handler ends.
            connections_.removeOne(c);
            c->socket->deleteLater();
        });
    }
}

// Writes object frames only, without a join_ref. Messages that answer no request pass a null ref.
void FakeRealtimeServer::push(Connection& connection, const QString& topic, const QString& event,
                              const QJsonValue& ref, const QJsonObject& payload) {
    QJsonObject frame;
    frame.insert(QStringLiteral("topic"), topic);
    frame.insert(QStringLiteral("event"), event);
    frame.insert(QStringLiteral("payload"), payload);
    frame.insert(QStringLiteral("ref"), ref);
    connection.socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeRealtimeServer::reply(Connection& connection, const QString& topic, const QString& ref,
                               const QString& status, const QJsonObject& response) {
    QJsonObject payload;
    payload.insert(QStringLiteral("status"), status);
    payload.insert(QStringLiteral("response"), response);
    push(connection, topic, QStringLiteral("phx_reply"), ref, payload);
}

// Records the frame before looking at it, so a test also sees frames that are ignored or refused.
// Text that is not a JSON object is recorded with empty fields.
void FakeRealtimeServer::onMessage(Connection& connection, const QString& text) {
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    Frame frame;
    frame.topic = object.value(QStringLiteral("topic")).toString();
    frame.event = object.value(QStringLiteral("event")).toString();
    frame.payload = object.value(QStringLiteral("payload")).toObject();
    frame.ref = refText(object.value(QStringLiteral("ref")));
    frame.joinRef = refText(object.value(QStringLiteral("join_ref")));
    frame.connection = connection.number;
    frames_.append(frame);

    if (frame.event == QLatin1String("heartbeat") && frame.topic == QLatin1String("phoenix")) {
        // With answers switched off the heartbeat is still recorded, but the client waits in vain
        // for its reply.
        if (answerHeartbeats_) reply(connection, frame.topic, frame.ref, QStringLiteral("ok"), {});
        return;
    }
    if (frame.event == QLatin1String("phx_join")) {
        const QJsonArray bindings = frame.payload.value(QStringLiteral("config"))
                                        .toObject()
                                        .value(QStringLiteral("postgres_changes"))
                                        .toArray();
        Join join;
        join.topic = frame.topic;
        // The first binding's table stands for the whole channel, and broadcastChange() compares
        // only this one. With no bindings it is empty.
        join.table = bindings.first().toObject().value(QStringLiteral("table")).toString();
        join.accessToken = frame.payload.value(QStringLiteral("access_token")).toString();
        join.payload = frame.payload;
        join.connection = connection.number;
        // Recorded before the checks below, so refused joins and their tokens show up too.
        joins_.append(join);
        lastAccessToken_ = join.accessToken;
        // joinError_ refuses every join while it is set, and its text takes the place of the topic
        // error.
        if (!frame.topic.startsWith(QLatin1String("realtime:")) || !joinError_.isEmpty()) {
            QJsonObject response;
            response.insert(QStringLiteral("reason"),
                            joinError_.isEmpty()
                                ? QStringLiteral("UnknownTopic: topic must start with realtime:")
                                : joinError_);
            reply(connection, frame.topic, frame.ref, QStringLiteral("error"), response);
            return;
        }
        // Filled on the side and stored only after all filters have parsed, so a bad filter never
        // leaves a half-built channel behind.
        Connection::Channel channel;
        channel.table = join.table;
        channel.joinRef = frame.ref;
        channel.accessToken = join.accessToken;
        QJsonArray echoed;
        for (const QJsonValue& binding : bindings) {
            QJsonObject withId = binding.toObject();
            Connection::Channel::Binding made;
            made.id = ++nextBindingId_;
            made.event = withId.value(QStringLiteral("event")).toString();
            // Only the long-standing eq operator is understood: `column=eq.value`.
            const QString filter = withId.value(QStringLiteral("filter")).toString();
            if (!filter.isEmpty()) {
                // For room_id=eq.5 the match is at 7: the column is room_id and the value, 4
                // characters further on, is 5. A position of 0 or -1 means no column or another
                // operator, and the whole join is refused.
                const qsizetype eq = filter.indexOf(QLatin1String("=eq."));
                if (eq <= 0) {
                    QJsonObject response;
                    response.insert(QStringLiteral("reason"),
                                    QStringLiteral("Error parsing `filter` params: ") + filter);
                    reply(connection, frame.topic, frame.ref, QStringLiteral("error"), response);
                    return;
                }
                made.filterColumn = filter.left(eq);
                made.filterValue = filter.mid(eq + 4);
            }
            channel.bindings.append(made);
            // The entry goes back as it came plus its id, in the order of the request, so the
            // client can pair each id with its own binding.
            withId.insert(QStringLiteral("id"), made.id);
            echoed.append(withId);
        }
        connection.channels[frame.topic] = channel;
        QJsonObject response;
        response.insert(QStringLiteral("postgres_changes"), echoed);
        reply(connection, frame.topic, frame.ref, QStringLiteral("ok"), response);
        QJsonObject system;
        system.insert(QStringLiteral("extension"), QStringLiteral("postgres_changes"));
        system.insert(QStringLiteral("status"), QStringLiteral("ok"));
        system.insert(QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL"));
        // The prefix was checked above, so cutting its length leaves just the channel name.
        system.insert(QStringLiteral("channel"), frame.topic.mid(int(qstrlen("realtime:"))));
        push(connection, frame.topic, QStringLiteral("system"), QJsonValue::Null, system);
        return;
    }
    // Answers ok and phx_close even for a topic that was not joined, since erasing a missing key
    // does nothing.
    if (frame.event == QLatin1String("phx_leave")) {
        connection.channels.erase(frame.topic);
        reply(connection, frame.topic, frame.ref, QStringLiteral("ok"), {});
        push(connection, frame.topic, QStringLiteral("phx_close"), frame.ref, {});
        return;
    }
    if (frame.event == QLatin1String("access_token")) {
        // Kept even when the topic is not joined here; only the channel's own copy needs a joined
        // topic.
        lastAccessToken_ = frame.payload.value(QStringLiteral("access_token")).toString();
        auto it = connection.channels.find(frame.topic);
        if (it != connection.channels.end()) it->second.accessToken = lastAccessToken_;
    }
}

// Sends a change to each channel on the table with at least one matching binding. The result
// counts frames, not bindings: two matching bindings in one channel make one frame with two ids.
int FakeRealtimeServer::broadcastChange(const QString& table, const QString& type, const QJsonObject& record,
                                        const QJsonObject& oldRecord) {
    int sent = 0;
    const QString timestamp =
        norv::clock().now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    for (const auto& connection : connections_) {
        for (const auto& [topic, channel] : connection->channels) {
            if (channel.table != table) continue;
            // As the server: filters are checked on the new row, a deletion's on the old one.
            const QJsonObject& checked = type == QLatin1String("DELETE") ? oldRecord : record;
            QJsonArray ids;
            for (const auto& binding : channel.bindings) {
                if (binding.event != QLatin1String("*") && binding.event != type) continue;
                if (!binding.filterColumn.isEmpty()) {
                    const QJsonValue value = checked.value(binding.filterColumn);
                    // Filter values are text, so the row's value is turned into text for the
                    // comparison: 5 becomes "5" and true becomes "true".
                    const QString text =
                        value.isString() ? value.toString()
                        : value.isBool() ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                        : value.isDouble() ? QString::number(value.toDouble(), 'g', 17)
                                           : QString();
                    // Null and missing columns are ruled out separately, because their text is
                    // empty and would otherwise equal an empty filter value.
                    if (value.isNull() || value.isUndefined() || text != binding.filterValue) continue;
                }
                ids.append(binding.id);
            }
            if (ids.isEmpty()) continue;
            QJsonObject data;
            data.insert(QStringLiteral("schema"), QStringLiteral("public"));
            data.insert(QStringLiteral("table"), table);
            data.insert(QStringLiteral("type"), type);
            data.insert(QStringLiteral("commit_timestamp"), timestamp);
            data.insert(QStringLiteral("columns"), QJsonArray());
            // An INSERT carries only record, a DELETE only old_record and an UPDATE both.
            // old_record is passed on as the test gave it, not cut down to key columns.
            if (type != QLatin1String("DELETE")) data.insert(QStringLiteral("record"), record);
            if (type != QLatin1String("INSERT")) data.insert(QStringLiteral("old_record"), oldRecord);
            data.insert(QStringLiteral("errors"), QJsonValue::Null);
            QJsonObject payload;
            payload.insert(QStringLiteral("ids"), ids);
            payload.insert(QStringLiteral("data"), data);
            push(*connection, topic, QStringLiteral("postgres_changes"), QJsonValue::Null, payload);
            ++sent;
        }
    }
    return sent;
}

void FakeRealtimeServer::dropConnections() {
    // The list is emptied first and the handlers are cut, so openConnections() is already 0 when
    // this returns. With no disconnected handler left to do it, the sockets are scheduled for
    // deletion here.
    const auto dropped = connections_;
    connections_.clear();
    for (const auto& connection : dropped) {
        QObject::disconnect(connection->socket, nullptr, this, nullptr);
        connection->socket->abort();
        connection->socket->deleteLater();
    }
}

// Returns copies in order of arrival, taken from all connections together.
QList<FakeRealtimeServer::Frame> FakeRealtimeServer::frames(const QString& event) const {
    QList<Frame> out;
    for (const Frame& frame : frames_)
        if (frame.event == event) out.append(frame);
    return out;
}

// A topic joined on two connections is listed twice.
QStringList FakeRealtimeServer::joinedTopics() const {
    QStringList topics;
    for (const auto& connection : connections_)
        for (const auto& [topic, channel] : connection->channels) topics.append(topic);
    return topics;
}

int FakeRealtimeServer::openConnections() const {
    return int(connections_.size());
}

}  // namespace norv::test
