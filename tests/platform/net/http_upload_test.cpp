// Uploads over a slow uplink: the client's idle limit counts silence, not the length of the transfer.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <chrono>
#include <optional>

#include "platform/async/fake_clock.h"
#include "platform/net/http_client.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/slow_uplink.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

constexpr std::chrono::milliseconds kUploadIdle = 30s;

class HttpUploadTest : public ::testing::Test {
protected:
    HttpUploadTest() {
        server.route("POST", QStringLiteral("/upload"),
                     FakeHttpServer::Response::json(201, R"({"ok":true})"));
        http.setTimeout(0ms);
        http.setHeadTimeout(0ms);
        http.setIdleTimeout(kUploadIdle);
    }

    void start(QByteArray body) {
        started = clock.now();
        task.emplace(
            test::settleInto(http.send("POST", server.url(QStringLiteral("/upload")), std::move(body)),
                             &response, &error, &done));
    }

    qint64 elapsedMs() const { return started.msecsTo(clock.now()); }

    FakeClock clock;
    ScopedClock scoped{clock};
    FakeHttpServer server;
    HttpClient http;
    QDateTime started;
    bool done = false;
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    std::optional<QCoro::Task<>> task;
};

TEST_F(HttpUploadTest, AnUploadLongerThanTheIdleLimitSucceedsWhileBytesKeepMoving) {
    server.limitReading(0);
    const QByteArray body(8 * test::kUplinkStep, 'u');
    start(body);
    // Pauses shorter than the limit, each followed by more of the body.
    const int pauses =
        test::runSlowUplink(server, clock, kUploadIdle, kUploadIdle * 2 / 3, [&] { return done; });
    ASSERT_GE(pauses, 0);
    ASSERT_FALSE(error) << test::failureOf<HttpError>(error).what();
    EXPECT_EQ(response->status, 201);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body.size(), body.size());
    EXPECT_GT(elapsedMs(), kUploadIdle.count()) << pauses << " pauses";
}

TEST_F(HttpUploadTest, AStalledUploadFailsOnceTheIdleLimitPasses) {
    server.limitReading(test::kUplinkStep);
    start(QByteArray(8 * test::kUplinkStep, 's'));
    ASSERT_TRUE(test::waitUntil([&] { return server.bytesRead() == test::kUplinkStep; }));
    ASSERT_TRUE(test::waitUntilAdvancing(clock, 1s, [&] { return done; }));
    EXPECT_TRUE(test::failureOf<HttpError>(error).timedOut);
    EXPECT_GE(elapsedMs(), kUploadIdle.count());
    EXPECT_LT(elapsedMs(), 2 * kUploadIdle.count());
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace norv
