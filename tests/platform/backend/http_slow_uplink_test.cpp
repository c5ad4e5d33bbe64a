// Large requests to the hosted backend on a slow uplink: the transports limit silence, not the length of a
// request.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/async/fake_clock.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/http/hosted_endpoint.h"
#include "platform/backend/http/http_storage_transport.h"
#include "platform/backend/http/http_transport.h"
#include "platform/state/errors.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/slow_uplink.h"
#include "tests/support/wait.h"

namespace norv::test {
namespace {

using namespace std::chrono_literals;
using Response = FakeHttpServer::Response;

const QString kUplinkAnonKey = QStringLiteral("anon-key");

// One row for each transport under test. The method and path must match the request that send
// makes, because the fixture routes just that pair. The idle limit is the transport's own
// constant, so the timings below follow it when it changes.
struct UplinkCase {
    const char* name;
    std::chrono::milliseconds idleLimit;
    QByteArray method;
    QString path;
    Response answer;
    // Sends about `size` bytes to the project at `base`.
    std::function<QCoro::Task<void>(QUrl base, qint64 size)> send;
};

// Without this overload GoogleTest would print the raw bytes of the struct in failure messages.
void PrintTo(const UplinkCase& c, std::ostream* out) {
    *out << c.name;
}

QCoro::Task<void> uploadDocument(QUrl base, qint64 size) {
    // The transport lives in the coroutine frame, so it stays alive while the upload is suspended.
    backend::HttpStorageTransport storage(base, kUplinkAnonKey, {});
    co_await storage.upload(QStringLiteral("documents"), QStringLiteral("u1/big.pdf"), QByteArray(size, '%'),
                            {});
}

// The chunks of a document go in one insert.
QCoro::Task<void> insertChunks(QUrl base, qint64 size) {
    backend::BackendClient client(std::make_shared<backend::HttpTransport>(base, kUplinkAnonKey));
    constexpr int kChunks = 64;
    QJsonArray rows;
    // The division can drop up to 63 bytes of content, but the JSON around each of the 64 rows
    // adds more than that, so the body still reaches the requested size.
    for (int i = 0; i < kChunks; ++i)
        rows.append(QJsonObject{{QStringLiteral("content"), QString(size / kChunks, QChar(u'c'))}});
    co_await client.from(QStringLiteral("document_chunks")).insert(rows).execute();
}

const QList<UplinkCase>& uplinkCases() {
    // One static list, because the suite takes begin and end from two separate calls and both
    // iterators must belong to the same container.
    static const QList<UplinkCase> cases{
        {"StorageUpload", backend::HostedEndpoint::kIdleTimeout, "POST",
         QStringLiteral("/storage/v1/object/documents/u1/big.pdf"),
         Response::json(200, R"({"Id":"c7c2","Key":"documents/u1/big.pdf"})"), &uploadDocument},
        {"RestInsert", backend::HttpTransport::kIdleTimeout, "POST",
         QStringLiteral("/rest/v1/document_chunks"), Response::json(201, "[]"), &insertChunks},
    };
    return cases;
}

// Turns the outcome into plain values that a polling loop can watch. The done flag is set after a
// failure too, otherwise the stalled test would wait for a task that had already ended. Both
// pointers must stay valid until then.
QCoro::Task<void> settleUpload(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

class HttpSlowUplinkTest : public ::testing::TestWithParam<UplinkCase> {
protected:
    HttpSlowUplinkTest() { server.route(GetParam().method, GetParam().path, GetParam().answer); }

    void start() {
        started = clock.now();
        task.emplace(settleUpload(GetParam().send(server.url(QStringLiteral("/")), kSize), &error, &done));
    }
    qint64 elapsedMs() const { return started.msecsTo(clock.now()); }

    // Eight steps, so a server that has read a single step still has most of the request
    // outstanding.
    static constexpr qint64 kSize = 8 * kUplinkStep;
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeHttpServer server;
    QDateTime started;
    bool done = false;
    std::exception_ptr error;
    // Held by the fixture so that the task outlives start() and can progress while the test body
    // drives the clock.
    std::optional<QCoro::Task<>> task;
};

TEST_P(HttpSlowUplinkTest, ARequestLongerThanTheIdleLimitSucceedsWhileBytesKeepMoving) {
    const std::chrono::milliseconds idle = GetParam().idleLimit;
    server.limitReading(0);
    start();
    // Two thirds of the limit is too short to count as a stall, yet two such waits already add up
    // to four thirds of it. With a limit of 30 s that would be 20 s and 40 s.
    const int pauses = runSlowUplink(server, clock, idle, idle * 2 / 3, [&] { return done; });
    ASSERT_GE(pauses, 0);
    ASSERT_FALSE(error) << norv::describeError(error).toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_GE(server.requests().first().body.size(), kSize);
    // Proves that the request really outlived the limit; a quick upload would pass the checks
    // above without testing anything.
    EXPECT_GT(elapsedMs(), idle.count()) << pauses << " pauses";
}

TEST_P(HttpSlowUplinkTest, AStalledRequestFailsOnceTheIdleLimitPasses) {
    const std::chrono::milliseconds idle = GetParam().idleLimit;
    server.limitReading(kUplinkStep);
    start();
    // The clock stands still until the server has taken its one step, so the silence measured
    // below starts after real progress.
    ASSERT_TRUE(waitUntil([&] { return server.bytesRead() == kUplinkStep; }));
    ASSERT_TRUE(waitUntilAdvancing(clock, 1s, [&] { return done; }));
    EXPECT_TRUE(norv::describeError(error).contains(QStringLiteral("timed out")))
        << norv::describeError(error).toStdString();
    EXPECT_GE(elapsedMs(), idle.count());
    // Advancing by one second at a time keeps the overshoot small, so a failure near twice the
    // limit would mean that the timeout fired late.
    EXPECT_LT(elapsedMs(), 2 * idle.count());
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpSlowUplinkTest,
                         ::testing::ValuesIn(uplinkCases().begin(), uplinkCases().end()), CaseName());

}  // namespace
}  // namespace norv::test
