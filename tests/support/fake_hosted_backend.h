#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

#include "tests/support/fake_hosted_rest.h"

class QTcpServer;
class QTcpSocket;

namespace norv::backend {
class EmbeddedAuth;
class EmbeddedFunctions;
class EmbeddedStorage;
class EmbeddedTransport;
}  // namespace norv::backend

namespace norv::test {

class FakeRealtimeHub;

// A hosted project on 127.0.0.1 for tests of the http transport: the REST, auth, storage, functions and
// realtime services answer on their hosted paths and in their wire shapes, and do the work with the
// embedded backend on `dataFolder`. Bearer tokens are the embedded accounts' access tokens (the anon key
// stands for nobody); every request needs the `apikey` header (the websocket its `apikey` parameter).
// Runs on the thread that created it.
class FakeHostedBackend : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;                           // decoded
        QByteArray encodedQuery;                // as sent
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        static Reply json(int status, const QByteArray& body);
    };

    // `schemaFolder` holds the table declarations (empty: the repository's backend/schema).
    explicit FakeHostedBackend(QString dataFolder, QString schemaFolder = {}, QObject* parent = nullptr);
    ~FakeHostedBackend() override;

    // "http://127.0.0.1:<port>": the project URL.
    QUrl url() const;
    // The project's anon key (a JWT with role anon).
    QString anonKey() const { return anonKey_; }
    // Closes every realtime websocket from the server side, as a network drop would.
    void dropRealtimeConnections();
    int realtimeConnectionCount() const;

    // Requests read so far, in order (websocket frames are not included).
    const QList<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

    // The embedded services behind the front, for tests that look behind it.
    const std::shared_ptr<backend::EmbeddedTransport>& engine() const { return engine_; }
    const std::shared_ptr<backend::EmbeddedAuth>& accounts() const { return auth_; }

    static QString defaultSchemaFolder();

private:
    struct Connection;

    void onNewConnection();
    void onReadable(const std::shared_ptr<Connection>& connection);
    QCoro::Task<> serve(std::shared_ptr<Connection> connection, Request request);
    QCoro::Task<Reply> handle(Request request);
    QCoro::Task<Reply> handleRest(Request request, QString userId);
    QCoro::Task<Reply> handleAuth(Request request);
    QCoro::Task<Reply> handleStorage(Request request, QString userId);
    QCoro::Task<Reply> handleFunctions(Request request, QString userId);
    // The caller's user id from the bearer token ("" for the anon key); throws the service's 401.
    QCoro::Task<QString> caller(const Request& request);
    void write(const std::shared_ptr<Connection>& connection, const Reply& reply);

    QString dataFolder_;
    QString schemaFolder_;
    QString anonKey_;
    QTcpServer* server_;
    FakeRealtimeHub* realtime_;
    std::shared_ptr<backend::EmbeddedTransport> engine_;
    std::shared_ptr<backend::EmbeddedAuth> auth_;
    std::shared_ptr<backend::EmbeddedStorage> storage_;
    std::shared_ptr<backend::EmbeddedFunctions> functions_;
    QString serviceUser_;  // the caller storage and functions ask for, set just before each call
    QList<Request> requests_;
    QList<std::shared_ptr<Connection>> connections_;
};

}  // namespace norv::test
