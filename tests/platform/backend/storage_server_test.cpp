/*
 * Checks the storage HTTP code at two levels. A table of raw heads goes straight into
 * StorageRequest::parse, and a fixture runs a StorageHttpServer on the loopback address and talks
 * to it over QTcpSocket. The fixture's handler ignores bucket and key and hands back one temporary
 * file, so the socket tests observe only connection handling: the time-out for an unfinished head
 * and the cap on open connections. Server and clients share a thread, so each wait has to keep the
 * event loop turning.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/backend/embedded/storage_http_server.h"
#include "platform/backend/embedded/storage_request.h"
#include "platform/backend/storage_error.h"
#include "tests/support/wait.h"

namespace norv::backend::embedded {
namespace {

using State = StorageRequest::State;

// Each row pairs a head with the outcome expected from the parser: Ready with a decoded bucket and
// key, Incomplete while more bytes could still finish the head, or Refused with a status. The
// statuses separate the reasons: 400 for a malformed line or key, 404 for a path outside the route
// or an unacceptable bucket name, 405 for a method other than GET and HEAD, 431 for a head that is
// too large.
TEST(StorageRequestHead, OddHeadsAreRefusedAndNoneReachesOutsideItsBucket) {
    struct Case {
        QByteArray head;
        State state;
        int status;          // when refused
        const char* bucket;  // when ready
        const char* key;     // when ready
    };
    const QByteArray route = StorageRequest::kRoute;
    // In the second row the escapes decode to a space and parentheses, the slash stays in the key
    // and the query part is dropped, so dir/a%20b%281%29.png?v=2 becomes dir/a b(1).png. A blank
    // line made of bare line feeds does not end a head. The doubly encoded %252e%252e is refused
    // too, so a second decoding further on could not turn it into dots.
    const QList<Case> cases = {
        {"GET " + route + "avatars/avatar_1 HTTP/1.1\r\nHost: x\r\n\r\n", State::Ready, 0, "avatars",
         "avatar_1"},
        {"HEAD " + route + "note-images/dir/a%20b%281%29.png?v=2 HTTP/1.0\r\n\r\n", State::Ready, 0,
         "note-images", "dir/a b(1).png"},
        // Not yet a whole head.
        {"GET " + route + "avatars/a HTTP/1.1\r\nHost: x\r\n", State::Incomplete, 0, "", ""},
        {"GET " + route + "avatars/a HTTP/1.1\n\n", State::Incomplete, 0, "", ""},
        {"", State::Incomplete, 0, "", ""},
        // Odd request lines.
        {"\r\n\r\n", State::Refused, 400, "", ""},
        {"GARBAGE\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a\r\n\r\n", State::Refused, 400, "", ""},
        {"GET  " + route + "avatars/a HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET\t" + route + "avatars/a HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a HTTP/1.1 extra\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a HTTP/2\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a http/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"PUT " + route + "avatars/a HTTP/1.1\r\n\r\n", State::Refused, 405, "", ""},
        {"get " + route + "avatars/a HTTP/1.1\r\n\r\n", State::Refused, 405, "", ""},
        {"GET /other/path HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        {"GET http://127.0.0.1" + route + "avatars/a HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        // Buckets are plain names, whatever they decode to.
        {"GET " + route + "../objects.sqlite3 HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        {"GET " + route + "%2e%2e/objects.sqlite3 HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        {"GET " + route + "avatars%0A/a HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        {"GET " + route + "Avatars/a HTTP/1.1\r\n\r\n", State::Refused, 404, "", ""},
        {"GET " + route + " HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        // Keys never step out of their bucket, encoded or not.
        {"GET " + route + "avatars/../x HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/%2e%2e/x HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/%2E%2E%2Fobjects.sqlite3 HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a/%2e/b HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/%252e%252e/x HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a%5Cb HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a%00b HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars//etc/passwd HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a/ HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/ HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/%C3%A9 HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        {"GET " + route + "avatars/a%zz HTTP/1.1\r\n\r\n", State::Refused, 400, "", ""},
        // Huge heads: refused once they cannot end within the cap.
        {"GET /" + QByteArray(StorageRequest::kMaxHeadSize, 'a'), State::Refused, 431, "", ""},
        {"GET " + route + "avatars/a HTTP/1.1\r\nX: " + QByteArray(StorageRequest::kMaxHeadSize, 'b') +
             "\r\n\r\n",
         State::Refused, 431, "", ""},
        {"GET /" + QByteArray(StorageRequest::kMaxHeadSize - 10, 'a'), State::Incomplete, 0, "", ""},
    };
    // The last rows sit on both sides of the size cap: "GET /" adds 5 bytes, so kMaxHeadSize
    // letters end 5 over it and are refused, while kMaxHeadSize - 10 letters end 5 under it and
    // may still be completed.
    for (const Case& c : cases) {
        // Cut to 120 bytes, because a failure in an oversized row would otherwise print its whole
        // head.
        SCOPED_TRACE(c.head.left(120).toStdString());
        const StorageRequest request = StorageRequest::parse(c.head);
        EXPECT_EQ(request.state, c.state);
        // Compared for Ready and Incomplete rows as well, so status has to stay 0 unless the head
        // is refused.
        EXPECT_EQ(request.status, c.status);
        // Bucket and key are checked only here, since the other rows hold empty placeholders for
        // them.
        if (c.state == State::Ready) {
            EXPECT_EQ(request.bucket, QString::fromUtf8(c.bucket));
            EXPECT_EQ(request.key, QString::fromUtf8(c.key));
            EXPECT_EQ(request.headOnly, c.head.startsWith("HEAD"));
        }
    }
}

// The server on this thread, serving one file for any well-formed request; the client side is driven
// by the event loop too, never by blocking waits that would stall the server.
class StorageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("object")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("inside");
        file.close();
        // The handler captures the fixture and looks up the path on each call; it gives the same
        // answer whatever bucket and key it receives.
        server = std::make_unique<StorageHttpServer>([this](const QString&, const QString&) {
            StoredObject object;
            object.filePath = dir.filePath(QStringLiteral("object"));
            object.contentType = QStringLiteral("image/png");
            return object;
        });
        // The tests use whatever port listen() reports and treat 0 as a failure to start.
        port = server->listen();
        ASSERT_NE(port, 0);
    }

    // A new connection, connected; `request` (if any) sent on it.
    std::unique_ptr<QTcpSocket> open(const QByteArray& request = {}) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(
            norv::test::waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        // write() only queues the bytes; they leave when the event loop runs, so the caller has to
        // wait for an effect afterwards.
        if (!request.isEmpty()) socket->write(request);
        return socket;
    }

    // What the server answers to `request` on a new connection, once it has closed it.
    QByteArray exchange(const QByteArray& request) {
        const std::unique_ptr<QTcpSocket> socket = open(request);
        QByteArray response;
        // The end of the answer is recognised by the closed connection, not by a length header.
        // Each poll collects what has arrived, and the last readAll() picks up bytes that came
        // with the close. If the wait runs out, the expectation fails and the partial answer is
        // returned.
        EXPECT_TRUE(norv::test::waitUntil([&] {
            response += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        }));
        return response + socket->readAll();
    }

    static bool closed(QTcpSocket& socket) {
        return norv::test::waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    const QByteArray get = "GET " + StorageRequest::kRoute + "avatars/a HTTP/1.1\r\n\r\n";
    // Declared before server and therefore destroyed after it: the handler builds its paths from
    // dir as long as the server lives.
    QTemporaryDir dir;
    std::unique_ptr<StorageHttpServer> server;
    quint16 port = 0;
};

// Three ways of not finishing a head: sending nothing, stopping before the blank line, and sending
// bytes steadily without an end.
TEST_F(StorageServerTest, ConnectionsWithoutAWholeHeadAreClosedAfterTheTimeout) {
    // Set before the connections open, so that the short limit applies to all three.
    server->setTimeout(std::chrono::milliseconds(200));
    const std::unique_ptr<QTcpSocket> silent = open();
    const std::unique_ptr<QTcpSocket> unfinished =
        open("GET " + StorageRequest::kRoute + "avatars/a HTTP/1.1\r\n");
    // Sends a byte of a never-ending header now and then: the time-out is for the whole head.
    const std::unique_ptr<QTcpSocket> trickling =
        open("GET " + StorageRequest::kRoute + "avatars/a HTTP/1.1\r\nX: ");
    // A byte every 20 ms falls well inside the 200 ms limit. If each byte restarted the clock,
    // this connection would never be closed and the check below would fail.
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, trickling.get(), [&] { trickling->write("b"); });
    drip.start(20);

    EXPECT_TRUE(closed(*silent));
    EXPECT_TRUE(closed(*unfinished));
    EXPECT_TRUE(closed(*trickling));
    // The connection is closed without a single byte of answer, not even an error status.
    EXPECT_TRUE(unfinished->readAll().isEmpty());
    // A whole request is still answered.
    EXPECT_TRUE(exchange(get).endsWith("\r\n\r\ninside"));
}

TEST_F(StorageServerTest, ConnectionsBeyondTheCapAreRefusedUntilOneCloses) {
    server->setTimeout(std::chrono::minutes(5));  // the idle ones stay for the whole test
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // These connections send nothing, so each one keeps its place while the server waits for a
    // head.
    for (int i = 0; i < StorageHttpServer::kMaxConnections; ++i) idle.push_back(open());

    // The connection over the cap still gets a status line before it is closed, which is what lets
    // exchange() return.
    const QByteArray refused = exchange(get);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("inside"));

    // abort() drops the client side at once, but the server learns of it only through its own
    // events. The check below therefore repeats whole exchanges; an attempt that still gets 503 is
    // closed again and takes up no lasting place.
    idle.back()->abort();
    idle.pop_back();
    // Served again once the server has seen the connection go.
    EXPECT_TRUE(norv::test::waitUntil([&] { return exchange(get).startsWith("HTTP/1.1 200 OK"); }));
}

}  // namespace
}  // namespace norv::backend::embedded
