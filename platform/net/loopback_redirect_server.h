#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <optional>

#include "platform/async/timer.h"

class QTcpServer;
class QTcpSocket;

namespace norv {

// A one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect at the end of an OAuth
// authorization. Only a GET of the redirect path whose `state` parameter equals the expected one is
// accepted; any other request is refused (404 for another path, 400 for a missing or wrong state) and the
// server goes on waiting, so that another local program cannot end or steer the sign-in. The accepted
// request is answered with the failure page when it carries `error`, else with the success page; then the
// server closes. Without an accepted request the wait ends at the time-out (on norv::clock()).
class LoopbackRedirectServer : public QObject {
    Q_OBJECT
public:
    struct Pages {
        QByteArray success;
        QByteArray failure;
    };

    LoopbackRedirectServer(QString expectedState, Pages pages, QString path = QStringLiteral("/"),
                           QObject* parent = nullptr);
    ~LoopbackRedirectServer() override;

    // Binds 127.0.0.1:`port` (0: a free port) and waits at most `timeout` from now for the redirect.
    // False when the port cannot be had (see errorString()).
    bool listen(quint16 port, std::chrono::milliseconds timeout);
    QString errorString() const { return errorString_; }
    bool isListening() const;
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>/" (with the path given).
    QUrl redirectUri() const;

    // The query of the accepted request, or none when the time-out passed first (or the server was closed).
    QCoro::Task<std::optional<QUrlQuery>> waitForRedirect();

    // Stops listening; a waiting waitForRedirect() gives none.
    void close();

Q_SIGNALS:
    void finished();

private:
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& contentType,
                const QByteArray& body);
    void finish(std::optional<QUrlQuery> result);

    QString expectedState_;
    Pages pages_;
    QString path_;
    QTcpServer* server_;
    quint16 port_ = 0;
    QString errorString_;
    bool done_ = false;
    std::optional<QUrlQuery> result_;
    Timer timeout_;
};

}  // namespace norv
