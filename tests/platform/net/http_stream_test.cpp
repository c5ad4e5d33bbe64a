#include <gtest/gtest.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <memory>

#include "platform/async/fake_clock.h"
#include "platform/net/http_client.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

// A streamed route whose answer the test writes piece by piece.
struct StreamedRoute {
    FakeHttpServer server;
    std::shared_ptr<FakeHttpServer::ResponseStream> out;

    StreamedRoute() {
        server.routeStream("POST", QStringLiteral("/stream"),
                           [this](const FakeHttpServer::Request&,
                                  std::shared_ptr<FakeHttpServer::ResponseStream> s) { out = std::move(s); });
    }
    QUrl url() const { return server.url(QStringLiteral("/stream")); }
};

// A route that takes requests and never answers them.
void holdRoute(FakeHttpServer& server, const QString& path) {
    FakeHttpServer::Response held;
    held.hold = true;
    server.route("POST", path, held);
}

// Runs `task` until the server has seen `requests` requests, cancels, and hands back what the task threw.
template <typename T>
std::exception_ptr failureAfterCancel(QCoro::Task<T> task, const FakeHttpServer& server, int requests,
                                      Cancellation cancellation) {
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto running = test::settleInto(std::move(task), &result, &error, &done);
    EXPECT_TRUE(server.waitForRequests(requests));
    cancellation.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return error;
}

TEST(HttpStream, HandsOverEachPieceBeforeTheBodyEnds) {
    StreamedRoute route;
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", route.url(), "{}"));
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->headers().value("content-type"), "text/event-stream");
    route.out->write("one");
    EXPECT_EQ(test::wait(stream->read()), "one");
    route.out->write("two");
    EXPECT_EQ(test::wait(stream->read()), "two");
    route.out->finish();
    EXPECT_EQ(test::wait(stream->read()), QByteArray());
    EXPECT_TRUE(stream->atEnd());
}

TEST(HttpStream, DeliversServerSentEventsAsTheyComplete) {
    StreamedRoute route;
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", route.url()));
    QList<QString> seen;
    bool done = false;
    std::optional<test::Collected<SseEvent>> result;
    std::exception_ptr error;
    auto task = test::settleInto(
        test::collect<SseEvent>(stream->events(), -1, [&](const SseEvent& e) { seen.append(e.data); }),
        &result, &error, &done);
    route.out->write("data: a\n");
    route.out->write("\ndata: \xED\x95");  // the event ends, a character is split
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen, QList<QString>{QStringLiteral("a")});
    route.out->write("\x9C\n\n");
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.last(), QStringLiteral("한"));
    route.out->finish();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(result->error);
}

TEST(HttpStream, AnErrorStatusComesWithItsBody) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/x"),
                 FakeHttpServer::Response::json(429, R"({"error":"slow down"})"));
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", server.url(QStringLiteral("/x"))));
    EXPECT_EQ(stream->status(), 429);
    EXPECT_FALSE(stream->ok());
    EXPECT_EQ(test::wait(stream->readAll()), R"({"error":"slow down"})");
}

TEST(HttpStream, ReadingTheHeadOfABodyCutsItAtTheLimit) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/long"),
                 FakeHttpServer::Response::text(500, QByteArray(100000, 'e')));
    server.route("POST", QStringLiteral("/short"), FakeHttpServer::Response::text(500, "short"));
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", server.url(QStringLiteral("/long"))));
    const HttpStream::Head head = test::wait(stream->readHead(4096));
    EXPECT_EQ(head.bytes, QByteArray(4096, 'e'));
    EXPECT_TRUE(head.cut);
    EXPECT_TRUE(stream->atEnd());
    stream = test::wait(http.openStream("POST", server.url(QStringLiteral("/short"))));
    const HttpStream::Head whole = test::wait(stream->readHead(4096));
    EXPECT_EQ(whole.bytes, "short");
    EXPECT_FALSE(whole.cut);
}

TEST(HttpStream, AnEventLineThatNeverEndsFailsAsTooLarge) {
    StreamedRoute route;
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", route.url()));
    bool done = false;
    std::optional<test::Collected<SseEvent>> result;
    std::exception_ptr error;
    auto task = test::settleInto(test::collect<SseEvent>(stream->events()), &result, &error, &done);
    route.out->write("data: ");
    const QByteArray piece(256 * 1024, 'a');
    for (qsizetype sent = 0; sent <= LineReader::kLongestLine && route.out->isOpen(); sent += piece.size())
        route.out->write(piece);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    const HttpError failure = test::failureOf<HttpError>(result->error);
    EXPECT_TRUE(failure.tooLarge);
    EXPECT_TRUE(QString::fromUtf8(failure.what()).endsWith(QStringLiteral("a line over 8 MB")))
        << failure.what();
}

TEST(HttpClient, ABodyOverTheLimitFailsAndAnErrorBodyIsKeptCut) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/big"), FakeHttpServer::Response::text(200, QByteArray(50000, 'b')));
    server.route("POST", QStringLiteral("/bad"), FakeHttpServer::Response::text(502, QByteArray(50000, 'e')));
    server.route("POST", QStringLiteral("/fits"), FakeHttpServer::Response::text(200, QByteArray(1000, 'f')));
    HttpClient http;
    http.setBodyLimit(1000);
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool done = false;
    auto sending =
        test::settleInto(http.send("POST", server.url(QStringLiteral("/big"))), &response, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    const HttpError failure = test::failureOf<HttpError>(error);
    EXPECT_TRUE(failure.tooLarge);
    EXPECT_FALSE(failure.timedOut);
    const HttpResponse bad = test::wait(http.send("POST", server.url(QStringLiteral("/bad"))));
    EXPECT_EQ(bad.status, 502);
    EXPECT_EQ(bad.body, QByteArray(1000, 'e'));
    EXPECT_EQ(test::wait(http.send("POST", server.url(QStringLiteral("/fits")))).body, QByteArray(1000, 'f'));
}

TEST(HttpStream, TheHeadTimeOutLimitsTheHeadOnly) {
    FakeClock clock;
    ScopedClock scoped(clock);
    HttpStreamOptions options;
    options.headTimeout = 5s;

    // No head: the wait ends after the head time-out.
    FakeHttpServer silent;
    holdRoute(silent, QStringLiteral("/x"));
    HttpClient http;
    bool done = false;
    std::optional<std::unique_ptr<HttpStream>> opened;
    std::exception_ptr error;
    auto task = test::settleInto(http.openStream("POST", silent.url(QStringLiteral("/x")), {}, {}, options),
                                 &opened, &error, &done);
    ASSERT_TRUE(silent.waitForRequests(1));
    clock.advance(4900ms);
    ASSERT_TRUE(test::flushEvents());
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::waitUntilAdvancing(clock, 100ms, [&] { return done; }));
    EXPECT_TRUE(test::failureOf<HttpError>(error).timedOut);

    // A head in time: the body may take longer than the head time-out.
    StreamedRoute route;
    auto stream = test::wait(http.openStream("POST", route.url(), {}, {}, options));
    clock.advance(60s);
    route.out->write("late");
    EXPECT_EQ(test::wait(stream->read()), "late");
}

TEST(HttpStream, AnIdleBodyTimesOutAndAnyByteResetsTheWait) {
    FakeClock clock;
    ScopedClock scoped(clock);
    StreamedRoute route;
    HttpClient http;
    HttpStreamOptions options;
    options.idleTimeout = 10s;
    auto stream = test::wait(http.openStream("POST", route.url(), {}, {}, options));
    clock.advance(9s);
    route.out->write("x");
    EXPECT_EQ(test::wait(stream->read()), "x");

    bool done = false;
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    auto task = test::settleInto(stream->read(), &bytes, &error, &done);
    ASSERT_TRUE(test::waitUntilAdvancing(clock, 1s, [&] { return done; }));
    EXPECT_TRUE(test::failureOf<HttpError>(error).timedOut);
    EXPECT_TRUE(test::waitUntil([&] { return !route.out->isOpen(); }));
}

TEST(HttpStream, CancellingClosesTheConnection) {
    StreamedRoute route;
    HttpClient http;
    Cancellation cancellation;
    HttpStreamOptions options;
    options.cancellation = cancellation;
    auto stream = test::wait(http.openStream("POST", route.url(), {}, {}, options));
    bool done = false;
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    auto task = test::settleInto(stream->read(), &bytes, &error, &done);
    ASSERT_TRUE(test::flushEvents());
    EXPECT_FALSE(done);
    cancellation.cancel();
    EXPECT_FALSE(done);  // the waiting reader resumes from the event loop, not inside cancel()
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(test::failureOf<HttpError>(error).cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return !route.out->isOpen(); }));

    // Cancelled before the head came.
    FakeHttpServer silent;
    holdRoute(silent, QStringLiteral("/x"));
    Cancellation early;
    options.cancellation = early;
    EXPECT_TRUE(
        test::failureOf<HttpError>(
            failureAfterCancel(http.openStream("POST", silent.url(QStringLiteral("/x")), {}, {}, options),
                               silent, 1, early))
            .cancelled);
}

TEST(HttpStream, DestroyingTheStreamClosesTheConnection) {
    StreamedRoute route;
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", route.url()));
    route.out->write("x");
    ASSERT_TRUE(route.out->isOpen());
    stream.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !route.out->isOpen(); }));
}

// Events of every length, some longer than what the reader is handed at a time, and characters of several
// bytes, all in one write: the events come whole and in order wherever the reads and slices cut them.
TEST(HttpStream, EventsComeWholeWhereverTheBodyIsCut) {
    StreamedRoute route;
    HttpClient http;
    auto stream = test::wait(http.openStream("POST", route.url()));
    QByteArray body;
    QList<QString> sent;
    for (int i = 0; i < 400; ++i) {
        const QString data = QString(i * 53 % 9000, QChar(u'a' + i % 26)) + QStringLiteral("한%1").arg(i);
        sent.append(data);
        body += "data: " + data.toUtf8() + (i % 2 ? "\r\n\r\n" : "\n\n");
    }
    route.out->write(body);
    route.out->finish();
    const auto received = test::wait(test::collect<SseEvent>(stream->events()));
    ASSERT_FALSE(received.error);
    QList<QString> data;
    for (const SseEvent& event : received.items) data.append(event.data);
    EXPECT_EQ(data, sent);
}

// A sender far faster than its reader: what the client holds ahead of the reader stays bounded, so the
// rest waits at the sender, and the whole body still comes through in order.
TEST(HttpStream, AReaderThatFallsBehindHoldsTheSenderBack) {
    StreamedRoute route;
    QNetworkAccessManager manager;
    HttpClient http(&manager);
    auto stream = test::wait(http.openStream("POST", route.url(), "{}"));
    QNetworkReply* reply = manager.findChild<QNetworkReply*>();
    ASSERT_NE(reply, nullptr);
    constexpr int kPieces = 256;
    for (int i = 0; i < kPieces; ++i) route.out->write(QByteArray(64 * 1024, char('a' + i % 26)));
    route.out->finish();
    qint64 received = 0;
    qint64 mostAhead = 0;
    bool inOrder = true;
    while (true) {
        const QByteArray bytes = test::wait(stream->read());
        if (bytes.isEmpty()) break;
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            inOrder = inOrder && bytes[at] == char('a' + (received + at) / (64 * 1024) % 26);
        received += bytes.size();
        test::flushEvents();
        mostAhead = std::max(mostAhead, reply->bytesAvailable());
    }
    EXPECT_EQ(received, qint64(kPieces) * 64 * 1024);
    EXPECT_TRUE(inOrder);
    EXPECT_LE(mostAhead, 1024 * 1024);
}

TEST(HttpClient, SendWaitsForTheHeadNoLongerThanItsHeadTimeOutAndCanBeCancelled) {
    FakeClock clock;
    ScopedClock scoped(clock);
    FakeHttpServer server;
    holdRoute(server, QStringLiteral("/x"));
    HttpClient http;
    http.setTimeout(0ms);
    http.setHeadTimeout(120s);
    bool done = false;
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    auto task =
        test::settleInto(http.send("POST", server.url(QStringLiteral("/x"))), &response, &error, &done);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(test::waitUntilAdvancing(clock, 10s, [&] { return done; }));
    EXPECT_TRUE(test::failureOf<HttpError>(error).timedOut);
    EXPECT_GE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(9, 2)));

    Cancellation cancellation;
    EXPECT_TRUE(
        test::failureOf<HttpError>(
            failureAfterCancel(http.send("POST", server.url(QStringLiteral("/x")), {}, {}, cancellation),
                               server, 2, cancellation))
            .cancelled);
}

TEST(HttpClient, GoesThroughAProxyWithItsCredentialsWithoutPrintingThem) {
    test::ConsoleCapture console;
    FakeHttpServer proxy;
    proxy.setFallback([](const FakeHttpServer::Request& request) {
        if (request.header("proxy-authorization").isEmpty())
            return FakeHttpServer::Response::text(407, "").header("Proxy-Authenticate",
                                                                  "Basic realm=\"fake\"");
        return FakeHttpServer::Response::text(200, "via proxy");
    });
    const QUrl proxyUrl(QStringLiteral("http://agent:s3cr%40t@127.0.0.1:%1").arg(proxy.port()));
    const std::optional<HttpProxy> settings = HttpProxy::fromUrl(proxyUrl);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->password, QStringLiteral("s3cr@t"));
    EXPECT_EQ(settings->display(), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    EXPECT_FALSE(HttpProxy::fromUrl(QUrl(QStringLiteral("no-port"))));

    HttpClient http;
    http.setProxy(settings);
    const HttpResponse response =
        test::wait(http.get(QUrl(QStringLiteral("http://search.example.invalid/html?q=a"))));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "via proxy");
    const auto& last = proxy.requests().last();
    EXPECT_EQ(last.target, "http://search.example.invalid/html?q=a");
    EXPECT_EQ(last.header("proxy-authorization"), "Basic " + QByteArray("agent:s3cr@t").toBase64());
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr"))) << line.toStdString();
}

TEST(HttpStream, KeepAliveCommentsAloneEndTheEventsAtTheIdleLimitAndDataKeepsThemGoing) {
    for (const bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "with data" : "comments only");
        FakeClock clock;
        ScopedClock scoped(clock);
        StreamedRoute route;
        HttpClient http;
        HttpStreamOptions options;
        options.idleTimeout = 2s;
        auto stream = test::wait(http.openStream("POST", route.url(), {}, {}, options));
        std::optional<test::Collected<SseEvent>> result;
        std::exception_ptr error;
        bool done = false;
        int seen = 0;
        auto reading =
            test::settleInto(test::collect<SseEvent>(stream->events(), -1, [&](const SseEvent&) { ++seen; }),
                             &result, &error, &done);
        // 20 s of a comment every 100 ms (and, with data, an event every second).
        int endedAt = 0;
        for (int tick = 1; tick <= 200 && !done; endedAt = tick++) {
            const bool data = withData && tick % 10 == 0;
            route.out->write(data ? "data: x\n\n" : ": keep-alive\n");
            ASSERT_TRUE(test::waitUntil([&] { return route.out->waiting() == 0; }));
            // The program's time moves on only once an event is in (comments may lag behind: they change
            // nothing).
            if (data) {
                ASSERT_TRUE(test::waitUntil([&] { return seen == tick / 10; }));
            }
            ASSERT_TRUE(test::flushEvents());
            clock.advance(100ms);
        }
        if (withData) {
            EXPECT_FALSE(done) << endedAt << " "
                               << (result && result->error ? test::failureOf<HttpError>(result->error).what()
                                                           : "ended");
            route.out->finish();
            ASSERT_TRUE(test::waitUntil([&] { return done; }));
            ASSERT_FALSE(result->error);
            EXPECT_EQ(result->items.size(), 20);
        } else {
            ASSERT_TRUE(done);
            const HttpError failure = test::failureOf<HttpError>(result->error);
            EXPECT_TRUE(failure.timedOut);
            EXPECT_TRUE(stream->keptAliveOnly());
            // Ended at the idle limit of 2 s, within a comment's interval.
            EXPECT_GE(endedAt, 19);
            EXPECT_LE(endedAt, 21);
        }
    }
}

}  // namespace
}  // namespace norv
