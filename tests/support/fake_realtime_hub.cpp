/*
 * Speaks Phoenix channels to websocket clients and turns engine writes into postgres_changes
 * events. A socket enters through accept(), onNewSocket() checks its key, and onFrame() passes its
 * frames to join(), changeToken() or a direct reply. join() subscribes each binding to its table
 * and reads a first snapshot; later writes run refresh(), which reads again, compares and sends.
 * Clients own channels and channels own bindings, while callbacks hold weak pointers. The
 * coroutines can outlive the hub, a socket or a channel, so they check these again after waiting.
 */
#include "tests/support/fake_realtime_hub.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include "platform/async/clock.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_parser.h"

namespace norv::test {

using backend::Query;

// Listed in clients_ while connected, but a suspended join() or changeToken() can keep it alive
// longer. The QPointer turns null once the socket is deleted, which is how they notice.
struct FakeRealtimeHub::Client {
    QPointer<QWebSocket> socket;
    bool arrays = false;  // frame version 2.0.0
    QHash<QString, std::shared_ptr<Channel>> channels;
};

// One entry of a join's postgres_changes list, with the rows its subscriber saw last. The channel
// owns it, and a running join() or refresh() shares it.
struct FakeRealtimeHub::Binding {
    qint64 id = 0;
    QString event;  // *, INSERT, UPDATE, DELETE
    QString table;
    QString filterText;
    std::optional<backend::FilterNode> filter;
    QString userId;
    QString topic;
    QStringList primaryKey;
    // Weak because the client already owns the binding through its channel; a shared pointer would
    // close a cycle and leak both.
    std::weak_ptr<Client> client;
    QHash<QString, QJsonObject> rows;  // by primary key, as last read
    std::unique_ptr<backend::ChangeSubscription> subscription;
    // Cleared by Channel::close(), so a refresh() still waiting for its read sends nothing when it
    // resumes.
    bool alive = true;
    // True while a read is under way. A write arriving then only sets dirty, so two reads of one
    // binding never run side by side and compare against the same old rows.
    bool busy = false;
    bool dirty = false;
};

struct FakeRealtimeHub::Channel {
    QString topic;
    // The ref of the join, sent back as join_ref in replies and in phx_close.
    QString joinRef;
    QList<std::shared_ptr<Binding>> bindings;

    // Marks each binding dead before dropping its subscription, since a coroutine may still hold
    // the binding after the list is cleared.
    void close() {
        for (const auto& binding : std::as_const(bindings)) {
            binding->alive = false;
            binding->subscription.reset();
        }
        bindings.clear();
    }
};

namespace {

// Joins the key values into one hashable text. A row with a = 1 and b = "x" under key (a, b) gives
// [1,"x"]; the JSON form keeps 1 apart from "1" and needs no separator that a value could contain.
QString keyOf(const QJsonObject& row, const QStringList& primaryKey) {
    QJsonArray values;
    for (const QString& column : primaryKey) values.append(row.value(column));
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

// A key column missing from the row is left out, because inserting an undefined value into a
// QJsonObject stores nothing.
QJsonObject keyColumns(const QJsonObject& row, const QStringList& primaryKey) {
    QJsonObject out;
    for (const QString& column : primaryKey) out.insert(column, row.value(column));
    return out;
}

}  // namespace

// server_ is never told to listen; it only does the websocket handshake for sockets given to
// accept().
FakeRealtimeHub::FakeRealtimeHub(std::shared_ptr<backend::EmbeddedTransport> engine, QString schemaFolder,
                                 QString anonKey, TokenCheck checkToken, QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      anonKey_(std::move(anonKey)),
      checkToken_(std::move(checkToken)),
      server_(new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this)) {
    // DELETE events carry the primary key only, as under row rules on the hosted service.
    const QDir schema(schemaFolder);
    for (const QString& name : schema.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(schema.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        QStringList key;
        for (const QJsonValue& column : table.value(QStringLiteral("primary_key")).toArray())
            key.append(column.toString());
        // A table without a name or key is not entered here, and primaryKey() then falls back to
        // id for it.
        if (table.contains(QStringLiteral("name")) && !key.isEmpty())
            primaryKeys_.insert(table.value(QStringLiteral("name")).toString(), key);
    }
    connect(server_, &QWebSocketServer::newConnection, this, &FakeRealtimeHub::onNewSocket);
}

// Channels are closed by hand because a suspended coroutine may keep clients and bindings alive
// past the hub, and the engine subscriptions they hold have callbacks that capture this.
FakeRealtimeHub::~FakeRealtimeHub() {
    for (const auto& client : std::as_const(clients_))
        for (const auto& channel : std::as_const(client->channels)) channel->close();
}

QStringList FakeRealtimeHub::primaryKey(const QString& table) const {
    return primaryKeys_.value(table, {QStringLiteral("id")});
}

void FakeRealtimeHub::accept(QTcpSocket* socket) {
    // The web socket made of it does not own it: the hub does, so one still open goes with the hub.
    socket->setParent(this);
    server_->handleConnection(socket);
}

int FakeRealtimeHub::connectionCount() const {
    return int(clients_.size());
}

void FakeRealtimeHub::dropConnections() {
    // Works on a copy, since abort() can run the disconnected handler at once and that handler
    // removes the client from clients_.
    const auto clients = clients_;
    for (const auto& client : clients)
        if (client->socket) client->socket->abort();
}

void FakeRealtimeHub::onNewSocket() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QUrlQuery query(socket->requestUrl());
        // The key is checked only after the handshake, so a refusal reaches the client as a policy
        // close code and not as an HTTP error. A refused socket never enters clients_.
        if (query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded) != anonKey_) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("API key is missing"));
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        // Decides only the shape of outgoing frames; onFrame() tells incoming ones apart by
        // looking at the JSON.
        client->arrays = query.queryItemValue(QStringLiteral("vsn")) == QStringLiteral("2.0.0");
        clients_.append(client);
        // The handlers hold the client weakly, so it is freed when clients_ lets go of it and not
        // when the socket is deleted.
        std::weak_ptr<Client> weak = client;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& text) {
            if (auto c = weak.lock()) onFrame(c, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, weak, socket] {
            if (auto c = weak.lock()) {
                // Closing and clearing the channels stops the engine callbacks and makes a join()
                // still in progress fail its channel check.
                for (const auto& channel : std::as_const(c->channels)) channel->close();
                c->channels.clear();
                clients_.removeAll(c);
            }
            socket->deleteLater();
        });
    }
}

// Builds one frame in the client's format and drops it silently when the socket is gone, so
// callers need not check for that.
void FakeRealtimeHub::send(const std::shared_ptr<Client>& client, const QString& topic, const QString& event,
                           const QJsonObject& payload, const QJsonValue& ref, const QJsonValue& joinRef) {
    if (!client->socket) return;
    QByteArray frame;
    if (client->arrays) {
        // Array frames are positional, so a null join_ref still takes its place; object frames
        // leave the key out instead.
        frame = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    } else {
        QJsonObject message;
        message.insert(QStringLiteral("topic"), topic);
        message.insert(QStringLiteral("event"), event);
        message.insert(QStringLiteral("payload"), payload);
        message.insert(QStringLiteral("ref"), ref);
        if (!joinRef.isNull()) message.insert(QStringLiteral("join_ref"), joinRef);
        frame = QJsonDocument(message).toJson(QJsonDocument::Compact);
    }
    client->socket->sendTextMessage(QString::fromUtf8(frame));
}

// Takes join_ref from the channel now on the topic, so it must run before that channel is removed.
// With no channel, as for a heartbeat, join_ref is null.
void FakeRealtimeHub::reply(const std::shared_ptr<Client>& client, const QString& topic, const QString& ref,
                            const QString& status, const QJsonObject& response) {
    QJsonObject payload;
    payload.insert(QStringLiteral("status"), status);
    payload.insert(QStringLiteral("response"), response);
    const auto channel = client->channels.value(topic);
    send(client, topic, QStringLiteral("phx_reply"), payload, ref,
         channel ? QJsonValue(channel->joinRef) : QJsonValue(QJsonValue::Null));
}

// Text that is not JSON gives an empty object and thus an empty event, which matches no branch, so
// it is ignored without an answer.
void FakeRealtimeHub::onFrame(const std::shared_ptr<Client>& client, const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QString topic, event, ref, joinRef;
    QJsonObject payload;
    if (document.isArray()) {
        const QJsonArray frame = document.array();
        joinRef = frame.at(0).toString();
        ref = frame.at(1).toString();
        topic = frame.at(2).toString();
        event = frame.at(3).toString();
        payload = frame.at(4).toObject();
    } else {
        const QJsonObject frame = document.object();
        topic = frame.value(QStringLiteral("topic")).toString();
        event = frame.value(QStringLiteral("event")).toString();
        ref = frame.value(QStringLiteral("ref")).toString();
        joinRef = frame.value(QStringLiteral("join_ref")).toString();
        payload = frame.value(QStringLiteral("payload")).toObject();
    }
    if (topic == QStringLiteral("phoenix") && event == QStringLiteral("heartbeat")) {
        reply(client, topic, ref, QStringLiteral("ok"), {});
    } else if (event == QStringLiteral("phx_join")) {
        // Joining a topic again replaces its channel. The old one is closed first, or its bindings
        // would go on sending beside the new ones.
        if (auto old = client->channels.take(topic)) old->close();
        auto channel = std::make_shared<Channel>();
        channel->topic = topic;
        // A client that sends no join_ref is known by the ref of its join frame: ref "1" alone
        // gives joinRef "1".
        channel->joinRef = joinRef.isEmpty() ? ref : joinRef;
        // Must be in place before join() starts, which looks its channel up by topic and later
        // compares against it.
        client->channels.insert(topic, channel);
        join(client, topic, ref, payload);
    } else if (event == QStringLiteral("phx_leave")) {
        // Replies while the channel is still there, so the reply carries its join_ref. Leaving a
        // topic that was not joined still gets ok, but no phx_close.
        reply(client, topic, ref, QStringLiteral("ok"), {});
        if (auto channel = client->channels.take(topic)) {
            send(client, topic, QStringLiteral("phx_close"), {}, ref, channel->joinRef);
            channel->close();
        }
    } else if (event == QStringLiteral("access_token")) {
        changeToken(client, topic, ref, payload.value(QStringLiteral("access_token")).toString());
    }
}

// Checks the token, registers the bindings, answers the join, then subscribes and takes the first
// snapshots, and last reports the outcome in a system message. Parameters are taken by value
// because onFrame() does not wait for the result and its own references end first. A bad filter
// does not refuse the join: the reply is still ok and the error follows in the system message.
QCoro::Task<> FakeRealtimeHub::join(std::shared_ptr<Client> client, QString topic, QString ref,
                                    QJsonObject payload) {
    const QPointer<FakeRealtimeHub> self(this);
    auto channel = client->channels.value(topic);
    const QString token = payload.value(QStringLiteral("access_token")).toString();
    QString userId;
    QString refusal;
    // An empty token or the anon key needs no check and leaves userId empty.
    if (!token.isEmpty() && token != anonKey_) {
        try {
            auto check = checkToken_(token);
            userId = co_await check;
        } catch (const std::exception& error) {
            refusal = QStringLiteral("InvalidJWTToken: ") + QString::fromUtf8(error.what());
        }
    }
    // During the check the client may have gone, left the topic or joined it again. Comparing the
    // channel pointer catches the last case too, and the stale join ends without a reply.
    if (!self || !client->socket || client->channels.value(topic) != channel) co_return;
    if (!refusal.isEmpty()) {
        QJsonObject response;
        response.insert(QStringLiteral("reason"), refusal);
        // Sent before the channel is removed, because reply() reads the join_ref from it.
        reply(client, topic, ref, QStringLiteral("error"), response);
        client->channels.remove(topic);
        co_return;
    }

    const QJsonArray requested = payload.value(QStringLiteral("config"))
                                     .toObject()
                                     .value(QStringLiteral("postgres_changes"))
                                     .toArray();
    QJsonArray echoed;
    QString subscribeError;
    for (const QJsonValue& value : requested) {
        const QJsonObject entry = value.toObject();
        auto binding = std::make_shared<Binding>();
        // Ids run through the whole hub from 1000. The client gets them in the echoed entries and
        // finds them again in the ids of each change.
        binding->id = nextBindingId_++;
        binding->event = entry.value(QStringLiteral("event")).toString(QStringLiteral("*"));
        binding->table = entry.value(QStringLiteral("table")).toString();
        binding->filterText = entry.value(QStringLiteral("filter")).toString();
        binding->userId = userId;
        binding->topic = topic;
        binding->primaryKey = primaryKey(binding->table);
        binding->client = client;
        if (!binding->filterText.isEmpty()) {
            // For room_id=eq.5 the first '=' is at 7, which gives the column room_id and the
            // condition eq.5. A position of 0 or -1 means no column or no '=', and is thrown so
            // that it takes the same path as a parse error.
            const qsizetype eq = binding->filterText.indexOf(u'=');
            try {
                if (eq <= 0) throw backend::BackendError(QStringLiteral("no '=' in filter"));
                binding->filter =
                    backend::parseFilterParam(binding->filterText.left(eq), binding->filterText.mid(eq + 1));
            } catch (const backend::BackendError& error) {
                subscribeError = QStringLiteral("Error parsing `filter` params: ") + error.message;
            }
        }
        QJsonObject echo = entry;
        echo.insert(QStringLiteral("id"), binding->id);
        echoed.append(echo);
        channel->bindings.append(binding);
    }
    QJsonObject response;
    response.insert(QStringLiteral("postgres_changes"), echoed);
    reply(client, topic, ref, QStringLiteral("ok"), response);

    // The subscription is in place before the first read, so no write between the two is missed.
    const auto bindings = channel->bindings;
    // Goes over a copy, since closing the channel during a read clears channel->bindings.
    for (const auto& binding : bindings) {
        if (!subscribeError.isEmpty()) break;
        std::weak_ptr<Binding> weak = binding;
        // The binding owns this subscription, so a shared pointer in the callback would keep the
        // binding alive for good.
        binding->subscription = engine_->subscribe(binding->table, [this, weak] {
            if (auto b = weak.lock(); b && b->alive) refresh(b);
        });
        // Set with no suspension since subscribing. A write during the first read then only marks
        // the binding dirty; a refresh now would compare with an empty snapshot and report every
        // existing row as INSERT.
        binding->busy = true;
        try {
            auto read = readRows(*binding);
            const QJsonArray rows = co_await read;
            if (!self) co_return;
            for (const QJsonValue& row : rows)
                binding->rows.insert(keyOf(row.toObject(), binding->primaryKey), row.toObject());
        } catch (const backend::BackendError& error) {
            if (!self) co_return;
            subscribeError =
                QStringLiteral("Unable to subscribe to changes with given parameters: ") + error.message;
        }
        // From here a write refreshes this binding directly, even while later bindings are still
        // on their first read.
        binding->busy = false;
    }
    if (!client->socket || client->channels.value(topic) != channel) co_return;
    QJsonObject system;
    system.insert(QStringLiteral("extension"), QStringLiteral("postgres_changes"));
    system.insert(QStringLiteral("status"),
                  subscribeError.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error"));
    system.insert(QStringLiteral("message"),
                  subscribeError.isEmpty() ? QStringLiteral("Subscribed to PostgreSQL") : subscribeError);
    // Strips the prefix: realtime:room gives room. Without a colon indexOf gives -1, so mid(0)
    // keeps the whole topic.
    system.insert(QStringLiteral("channel"), topic.mid(topic.indexOf(u':') + 1));
    send(client, topic, QStringLiteral("system"), system, QJsonValue::Null);
    if (!subscribeError.isEmpty()) co_return;
    // Catches up on writes that came during a first read, after the client has been told that it
    // is subscribed.
    for (const auto& binding : bindings)
        if (binding->dirty) refresh(binding);
}

// Gives a joined topic a new user without a new join. The channel is looked up after the check, so
// the token goes to whichever channel holds the topic by then.
QCoro::Task<> FakeRealtimeHub::changeToken(std::shared_ptr<Client> client, QString topic, QString ref,
                                           QString token) {
    const QPointer<FakeRealtimeHub> self(this);
    QString userId;
    QString failure;
    if (!token.isEmpty() && token != anonKey_) {
        try {
            auto check = checkToken_(token);
            userId = co_await check;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!self || !client->socket) co_return;
    auto channel = client->channels.value(topic);
    if (!channel) co_return;
    // A rejected token ends the channel: the client gets the reason, then phx_close, and its
    // bindings stop.
    if (!failure.isEmpty()) {
        QJsonObject system;
        system.insert(QStringLiteral("extension"), QStringLiteral("system"));
        system.insert(QStringLiteral("status"), QStringLiteral("error"));
        system.insert(QStringLiteral("message"), failure);
        send(client, topic, QStringLiteral("system"), system, QJsonValue::Null);
        send(client, topic, QStringLiteral("phx_close"), {}, ref, channel->joinRef);
        client->channels.remove(topic);
        channel->close();
        co_return;
    }
    // Nothing is read here. The next refresh() reads as the new user, so rows that user newly sees
    // are reported as INSERT and rows out of sight as DELETE.
    for (const auto& binding : std::as_const(channel->bindings)) binding->userId = userId;
}

// Holds the binding by reference across the wait, so the caller must keep it alive; join() and
// refresh() do so with their shared pointers.
QCoro::Task<QJsonArray> FakeRealtimeHub::readRows(const Binding& binding) {
    Query query;
    query.table = binding.table;
    if (binding.filter) query.filters.append(*binding.filter);
    // The read runs as the subscriber: the engine takes the user when the request is made.
    engine_->setUserId(binding.userId);
    auto task = engine_->execute(query);
    // Reset before the first suspension, so no other request on the shared engine runs as this
    // subscriber.
    engine_->setUserId({});
    const backend::Response response = co_await task;
    co_return response.data.toArray();
}

// Brings one binding up to date: reads its rows, compares them with the last read and sends the
// differences. Several writes between two reads merge, so a row inserted and deleted in that time
// is not reported at all.
QCoro::Task<> FakeRealtimeHub::refresh(std::shared_ptr<Binding> binding) {
    if (binding->busy) {
        binding->dirty = true;
        co_return;
    }
    const QPointer<FakeRealtimeHub> self(this);
    binding->busy = true;
    do {
        // Cleared before the read, so a write during it sets the flag again and causes another
        // pass. Three writes during one read cost one extra pass, not three.
        binding->dirty = false;
        QJsonArray rows;
        try {
            auto read = readRows(*binding);
            rows = co_await read;
        } catch (const backend::BackendError& error) {
            if (!self) co_return;
            qWarning("fake realtime: reading %s failed: %s", qPrintable(binding->table), error.what());
            // The old rows stay, so the next successful read still reports what changed since
            // then.
            break;
        }
        if (!self || !binding->alive) co_return;
        auto client = binding->client.lock();
        if (!client) break;
        QHash<QString, QJsonObject> now;
        QList<std::pair<QString, QJsonObject>> changes;  // type, data
        const QString timestamp = norv::clock().now().toUTC().toString(Qt::ISODateWithMs);
        // Takes the new row, the old row or both. An event type that the binding did not ask for
        // is dropped here, before anything is built.
        auto change = [&](const QString& type, const QJsonObject* record, const QJsonObject* old) {
            if (binding->event != QStringLiteral("*") && binding->event != type) return;
            QJsonObject data;
            data.insert(QStringLiteral("schema"), QStringLiteral("public"));
            data.insert(QStringLiteral("table"), binding->table);
            data.insert(QStringLiteral("type"), type);
            data.insert(QStringLiteral("commit_timestamp"), timestamp);
            QJsonArray columns;
            for (const QString& name : (record ? *record : *old).keys()) {
                QJsonObject column;
                column.insert(QStringLiteral("name"), name);
                columns.append(column);
            }
            data.insert(QStringLiteral("columns"), columns);
            if (record) data.insert(QStringLiteral("record"), *record);
            // An UPDATE is cut down to its key columns here as well, not only a DELETE.
            if (old) data.insert(QStringLiteral("old_record"), keyColumns(*old, binding->primaryKey));
            data.insert(QStringLiteral("errors"), QJsonValue::Null);
            changes.append({type, data});
        };
        // With rows 1 and 2 last read and a changed 2 and a new 3 now, this records UPDATE 2 and
        // INSERT 3, and the loop after it DELETE 1. A row that no longer passes the filter or the
        // row rules also counts as deleted, and a changed key gives an INSERT and a DELETE.
        for (const QJsonValue& value : std::as_const(rows)) {
            const QJsonObject row = value.toObject();
            const QString key = keyOf(row, binding->primaryKey);
            now.insert(key, row);
            const auto before = binding->rows.constFind(key);
            if (before == binding->rows.constEnd())
                change(QStringLiteral("INSERT"), &row, nullptr);
            else if (*before != row)
                change(QStringLiteral("UPDATE"), &row, &*before);
        }
        for (auto it = binding->rows.constBegin(); it != binding->rows.constEnd(); ++it)
            if (!now.contains(it.key())) change(QStringLiteral("DELETE"), nullptr, &it.value());
        // Stored even when the event filter dropped some changes, so the next comparison starts
        // from what was read and not from what was sent.
        binding->rows = now;
        for (const auto& [type, data] : changes) {
            QJsonObject payload;
            // Each binding sends its own frame, so a row that matches two bindings of a channel
            // arrives twice, with one id each.
            payload.insert(QStringLiteral("ids"), QJsonArray{binding->id});
            payload.insert(QStringLiteral("data"), data);
            send(client, binding->topic, QStringLiteral("postgres_changes"), payload, QJsonValue::Null);
        }
    } while (binding->dirty && binding->alive);
    binding->busy = false;
}

}  // namespace norv::test
