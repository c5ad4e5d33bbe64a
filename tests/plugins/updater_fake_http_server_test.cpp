/*
 * Tests the fake HTTP server with Qt's own network client, so that both ends of the exchange are
 * real sockets on one event loop. A test first registers routes, then starts requests, and then
 * spins the loop until the replies finish; nothing moves while the test function is not waiting.
 * The server's record of requests and the client's replies are then compared with what was sent.
 * Between them the tests cover plain, chunked, streamed, delayed, held and dropped answers as well
 * as reuse of a connection.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

// The feed fetcher and later clients rely on this server speaking plain HTTP/1.1 correctly.
class FakeHttpServerTest : public ::testing::Test {
protected:
    // Returns at once with a reply still under way; pass it to finish before reading its status or
    // body.
    QNetworkReply* get(const QString& path, QList<std::pair<QByteArray, QByteArray>> headers = {}) {
        QNetworkRequest request(server_.url(path));
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        return track(network_.get(request));
    }
    QNetworkReply* post(const QString& path, const QByteArray& body) {
        QNetworkRequest request(server_.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return track(network_.post(request, body));
    }
    QNetworkReply* track(QNetworkReply* reply) {
        // The manager owns the reply, so tests keep plain pointers and delete nothing.
        reply->setParent(&network_);
        return reply;
    }
    static bool finish(QNetworkReply* reply) {
        // Tests the state before waiting because a reply may have ended while another was awaited.
        // The result is false when the wait gives up, so callers assert it.
        return reply->isFinished() || waitUntil([&] { return reply->isFinished(); });
    }
    static int status(QNetworkReply* reply) {
        // A reply that never got a status line has no such attribute, and the empty variant
        // converts to 0.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Declared before the client, hence destroyed after it: replies and connections go away while
    // the server still exists.
    FakeHttpServer server_;
    QNetworkAccessManager network_;
};

TEST_F(FakeHttpServerTest, AnswersRoutesAndRecordsRequests) {
    server_.route("GET", "/a", FakeHttpServer::Response::text(200, "첫째").header("X-Extra", "yes"));
    // Same path as the route above but another method, so the two must be told apart by both. The
    // answer is computed from the request, which shows that the body arrived whole.
    server_.route("POST", "/a", [](const FakeHttpServer::Request& request) {
        return FakeHttpServer::Response::json(201, "{\"echo\":" + request.body + "}");
    });
    // Filling the array starts all three requests before the first is waited for, so they overlap.
    const struct {
        QNetworkReply* reply;
        int status;
        QByteArray body;
    } cases[] = {
        {get("/a?q=%ED%95%9C&x=1", {{"X-Token", "t1"}}), 200, "첫째"},
        {post("/a", "[1,2]"), 201, "{\"echo\":[1,2]}"},
        {get("/missing"), 404, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(finish(c.reply));
        EXPECT_EQ(status(c.reply), c.status);
        EXPECT_EQ(c.reply->readAll(), c.body);
    }
    EXPECT_EQ(cases[0].reply->rawHeader("X-Extra"), QByteArray("yes"));

    // The client runs requests on parallel connections, so they are looked up rather than taken in order.
    ASSERT_EQ(server_.requests().size(), 3);
    // Returns a copy of the matching request. ASSERT macros cannot be used in a lambda that
    // returns a value, so a missing request is reported as a non-fatal failure and an empty one is
    // returned.
    auto recorded = [&](const QByteArray& method, const QString& path) {
        for (const auto& request : server_.requests())
            if (request.method == method && request.path == path) return request;
        ADD_FAILURE() << method.toStdString() << ' ' << path.toStdString() << " was not recorded";
        return FakeHttpServer::Request();
    };
    const auto first = recorded("GET", "/a");
    // The target keeps the bytes as sent, still encoded, while path has no query and the query
    // value decodes to one Korean letter.
    EXPECT_EQ(first.target, QByteArray("/a?q=%ED%95%9C&x=1"));
    EXPECT_EQ(first.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("한"));
    // Sent as X-Token and looked up in lower case, since HTTP header names ignore case.
    EXPECT_EQ(first.header("x-token"), QByteArray("t1"));
    const auto posted = recorded("POST", "/a");
    EXPECT_EQ(posted.body, QByteArray("[1,2]"));
    EXPECT_EQ(posted.header("Content-Type"), QByteArray("application/json"));
    // The body [1,2] is five bytes long.
    EXPECT_EQ(posted.header("content-length"), QByteArray("5"));
    // Counts by path alone, so the GET and the POST both add to it.
    EXPECT_EQ(server_.requestCount("/a"), 2);
    EXPECT_EQ(server_.requestCount("/missing"), 1);
}

TEST_F(FakeHttpServerTest, SendsChunksAndStreams) {
    // The body goes out first and the chunks follow it: a, bb and ccc must arrive joined as
    // abbccc.
    FakeHttpServer::Response chunked;
    chunked.body = "a";
    chunked.chunks = {"bb", "ccc"};
    chunked.chunkDelayMs = 5;
    server_.route("GET", "/chunks", chunked);
    // Filled by the route's handler once the request arrives, which lets the test write to the
    // answer at moments of its own choosing.
    std::shared_ptr<FakeHttpServer::ResponseStream> stream;
    server_.routeStream("GET", "/stream", [&](const FakeHttpServer::Request&, auto s) { stream = s; });

    QNetworkReply* whole = get("/chunks");
    ASSERT_TRUE(finish(whole));
    EXPECT_EQ(whole->readAll(), QByteArray("abbccc"));

    QNetworkReply* live = get("/stream");
    QByteArray received;
    QObject::connect(live, &QNetworkReply::readyRead, [&] { received += live->readAll(); });
    // Sending is asynchronous: until the server has read the request there is no stream to write
    // to.
    ASSERT_TRUE(waitUntil([&] { return stream != nullptr; }));
    stream->write("data: 1\n\n");
    // The first event has to reach the client while the answer is still open. A server that
    // buffered until the end would fail here.
    ASSERT_TRUE(waitUntil([&] { return received == "data: 1\n\n"; }));
    EXPECT_FALSE(live->isFinished());
    stream->write("data: 2\n\n");
    stream->finish();
    ASSERT_TRUE(finish(live));
    // Picks up whatever was not yet drained by the readyRead handler when the reply finished.
    received += live->readAll();
    EXPECT_EQ(received, QByteArray("data: 1\n\ndata: 2\n\n"));
    EXPECT_EQ(live->error(), QNetworkReply::NoError);
}

TEST_F(FakeHttpServerTest, HoldsDelaysAndDrops) {
    FakeHttpServer::Response held = FakeHttpServer::Response::text(200, "late");
    held.hold = true;
    server_.route("GET", "/held", held);
    FakeHttpServer::Response slow = FakeHttpServer::Response::text(200, "slow");
    slow.delayMs = 30;
    server_.route("GET", "/slow", slow);
    server_.route("GET", "/drop", FakeHttpServer::Response::dropConnection());

    // All three are under way together. Qt opens several connections to one host, so the held
    // answer does not block the other two.
    QNetworkReply* heldReply = get("/held");
    QNetworkReply* slowReply = get("/slow");
    QNetworkReply* dropped = get("/drop");
    ASSERT_TRUE(finish(slowReply));
    EXPECT_EQ(slowReply->readAll(), QByteArray("slow"));
    ASSERT_TRUE(finish(dropped));
    EXPECT_NE(dropped->error(), QNetworkReply::NoError);
    // The connection closed before any status line, which the helper reports as 0.
    EXPECT_EQ(status(dropped), 0);
    // The slow and the dropped request are over by now, so this shows the held one really waits
    // for releaseHeld and not just for time to pass.
    EXPECT_FALSE(heldReply->isFinished());
    server_.releaseHeld();
    ASSERT_TRUE(finish(heldReply));
    EXPECT_EQ(heldReply->readAll(), QByteArray("late"));
}

TEST_F(FakeHttpServerTest, ServesManyRequestsOnOneConnection) {
    int served = 0;
    // The counter is part of the body, so an answer that was repeated or mixed up would show: the
    // bodies must be /n1 to /n4 in order.
    server_.setFallback([&](const FakeHttpServer::Request& request) {
        return FakeHttpServer::Response::text(200, request.path.toUtf8() + QByteArray::number(++served));
    });
    for (int i = 1; i <= 4; ++i) {
        QNetworkReply* reply = get(QStringLiteral("/n"));
        // Finishing one request before the next starts lets the client reuse its idle connection;
        // overlapping requests would open more.
        ASSERT_TRUE(finish(reply));
        EXPECT_EQ(reply->readAll(), "/n" + QByteArray::number(i));
    }
    EXPECT_EQ(served, 4);
    // The client's port identifies its TCP connection, so equal ports mean that the server kept
    // one connection open for all four.
    for (const auto& request : server_.requests())
        EXPECT_EQ(request.peerPort, server_.requests()[0].peerPort);
}

}  // namespace
}  // namespace norv::test
