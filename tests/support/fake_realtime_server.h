#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace norv::test {

// The realtime websocket of a hosted project on 127.0.0.1 (a free port), speaking Phoenix channel frames
// (format 1.0.0): phx_join is answered ok (echoing each postgres_changes binding with an id) unless a join
// error is set or a binding's filter is not `column=eq.value`, heartbeats are answered unless switched off,
// phx_leave is answered and closes the channel, access_token replaces the channel's token. The test pushes
// postgres_changes to the channels joined on a table and can drop every connection or refuse new ones. Every
// frame clients send is recorded.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    struct Frame {
        QString topic;
        QString event;
        QJsonObject payload;
        QString ref;
        QString joinRef;
        int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
    };
    struct Join {
        QString topic;
        QString table;  // of the first postgres_changes binding
        QString accessToken;
        QJsonObject payload;
        int connection = 0;
    };

    explicit FakeRealtimeServer(QObject* parent = nullptr);
    ~FakeRealtimeServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>": the project URL a client derives the websocket URL from.
    QUrl baseUrl() const;
    // Serves a connection accepted elsewhere (a front that shares one port); its handshake must still be
    // unread in the socket.
    void handleConnection(QTcpSocket* socket);

    // Sends a postgres_changes message to every joined channel with a binding on `table` that takes it: of
    // its event, and whose filter holds for the new row (the old one for a DELETE). `type` is INSERT,
    // UPDATE or DELETE. Returns how many channels it went to.
    int broadcastChange(const QString& table, const QString& type, const QJsonObject& record,
                        const QJsonObject& oldRecord = {});
    // Aborts every open connection (as a network drop would).
    void dropConnections();
    // While set, every new connection is closed before its handshake (the client's connect fails).
    void setRefuseConnections(bool refuse) { refuseConnections_ = refuse; }
    void setAnswerHeartbeats(bool answer) { answerHeartbeats_ = answer; }
    // Joins are answered with status "error" and this reason while it is not empty.
    void setJoinError(const QString& reason) { joinError_ = reason; }

    const QList<Frame>& frames() const { return frames_; }
    QList<Frame> frames(const QString& event) const;
    const QList<Join>& joins() const { return joins_; }
    // The token of the last join or access_token frame.
    QString lastAccessToken() const { return lastAccessToken_; }
    // Topics joined (and not left) on open connections.
    QStringList joinedTopics() const;
    int openConnections() const;
    // Websocket connections accepted in all.
    int connectionCount() const { return connectionCount_; }
    // TCP connections refused while setRefuseConnections(true).
    int refusedCount() const { return refusedCount_; }
    // The handshake URLs, in order.
    const QList<QUrl>& requestUrls() const { return requestUrls_; }

private:
    struct Connection;

    void onNewConnection();
    void onMessage(Connection& connection, const QString& text);
    void reply(Connection& connection, const QString& topic, const QString& ref, const QString& status,
               const QJsonObject& response);
    static void push(Connection& connection, const QString& topic, const QString& event,
                     const QJsonValue& ref, const QJsonObject& payload);

    QTcpServer* tcp_;
    // Not listening itself: it takes the handshakes of connections tcp_ (or a shared front) accepted.
    QWebSocketServer* server_;
    QList<std::shared_ptr<Connection>> connections_;
    QList<Frame> frames_;
    QList<Join> joins_;
    QList<QUrl> requestUrls_;
    QString lastAccessToken_;
    QString joinError_;
    bool answerHeartbeats_ = true;
    bool refuseConnections_ = false;
    int connectionCount_ = 0;
    int refusedCount_ = 0;
    qint64 nextBindingId_ = 30'000'000;
};

}  // namespace norv::test
