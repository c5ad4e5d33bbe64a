#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <memory>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// The system's chat backend on 127.0.0.1: POST /chat answers 200 with an event stream that the test writes
// piece by piece (the status and headers go out at once), or, after failWith(), a plain error answer.
// Every request is recorded.
class FakeChatBackend {
public:
    FakeChatBackend();

    // The base URL to give the client ("http://127.0.0.1:<port>").
    QString baseUrl() const;

    // The next /chat requests answer `status` with `body` instead of a stream.
    void failWith(int status, QByteArray body);
    // The next /chat requests answer `status` with the request's own body, as a backend that echoes what it
    // was sent in its error.
    void failEchoing(int status);

    // Waits for the `count`-th /chat request and its open stream.
    bool waitForChat(int count = 1);
    const QList<FakeHttpServer::Request>& requests() const { return server_.requests(); }

    // Writes raw bytes into the latest stream (one chunk).
    void write(const QByteArray& bytes);
    // Writes "data: <compact json>" and a blank line.
    void sendEvent(const QJsonObject& event);
    // Ends the latest stream's body.
    void finish();
    // Drops the connection of the latest stream in the middle of the body.
    void abort();
    // Whether the latest stream's connection is still open.
    bool streamIsOpen() const;
    // Whether the client still holds the latest stream's connection, also after its body ended.
    bool clientConnected() const;

    FakeHttpServer& server() { return server_; }

private:
    FakeHttpServer server_;
    QList<std::shared_ptr<FakeHttpServer::ResponseStream>> streams_;
};

}  // namespace norv::test
