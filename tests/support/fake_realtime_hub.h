#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace norv::backend {
class EmbeddedTransport;
}

namespace norv::test {

// The realtime service of FakeHostedBackend: Phoenix channels over websockets (frame versions 1.0.0 and
// 2.0.0), heartbeats, access tokens, and postgres_changes for joined bindings. Changes are found by
// re-reading each binding's rows as its subscriber after every committed write of the table and comparing
// them with the last read by primary key, so the row rules decide what a subscriber gets, as the hosted
// service does. Deletes carry only the primary key.
class FakeRealtimeHub : public QObject {
    Q_OBJECT
public:
    // Gives the user id of an access token ("" for the anon key); throws when the token is not valid.
    using TokenCheck = std::function<QCoro::Task<QString>(QString token)>;

    FakeRealtimeHub(std::shared_ptr<backend::EmbeddedTransport> engine, QString schemaFolder, QString anonKey,
                    TokenCheck checkToken, QObject* parent = nullptr);
    ~FakeRealtimeHub() override;

    // Takes over a connection whose upgrade request has been peeked, not read.
    void accept(QTcpSocket* socket);
    void dropConnections();
    int connectionCount() const;

private:
    struct Binding;
    struct Channel;
    struct Client;

    void onNewSocket();
    void onFrame(const std::shared_ptr<Client>& client, const QString& text);
    QCoro::Task<> join(std::shared_ptr<Client> client, QString topic, QString ref, QJsonObject payload);
    QCoro::Task<> changeToken(std::shared_ptr<Client> client, QString topic, QString ref, QString token);
    QCoro::Task<> refresh(std::shared_ptr<Binding> binding);
    QCoro::Task<QJsonArray> readRows(const Binding& binding);
    void send(const std::shared_ptr<Client>& client, const QString& topic, const QString& event,
              const QJsonObject& payload, const QJsonValue& ref,
              const QJsonValue& joinRef = QJsonValue::Null);
    void reply(const std::shared_ptr<Client>& client, const QString& topic, const QString& ref,
               const QString& status, const QJsonObject& response);
    QStringList primaryKey(const QString& table) const;

    std::shared_ptr<backend::EmbeddedTransport> engine_;
    QString anonKey_;
    TokenCheck checkToken_;
    QHash<QString, QStringList> primaryKeys_;
    QWebSocketServer* server_;
    QList<std::shared_ptr<Client>> clients_;
    qint64 nextBindingId_ = 1000;
};

}  // namespace norv::test
