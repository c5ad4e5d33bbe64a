#include "platform/net/http_limits.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <tuple>

#include "platform/async/fake_clock.h"
#include "platform/net/http_client.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/hostile_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HostileRoute;
using test::Hostility;

constexpr HttpLimits kCeiling{64 * 1024, 1024, 500ms, 500ms, 1500ms};

const char* nameOf(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::Json:
            return "Json";
        case ReplyKind::Document:
            return "Document";
        case ReplyKind::Stream:
            return "Stream";
        case ReplyKind::Download:
            return "Download";
    }
    return "";
}

// Whether a client of `kind` reads its body as it arrives (openStream) rather than whole (send).
bool streamed(ReplyKind kind) {
    return kind == ReplyKind::Stream || kind == ReplyKind::Download;
}

// The whole answer as a client of `kind` takes it; a stream's body read to its end.
QCoro::Task<HttpResponse> fetch(ReplyKind kind, QUrl url) {
    HttpClient http(kind);
    if (!streamed(kind)) {
        auto sending = http.get(url);
        co_return co_await sending;
    }
    auto opening = http.openStream("GET", url, {}, {}, HttpStreamOptions::of(kind));
    std::unique_ptr<HttpStream> stream = co_await opening;
    HttpResponse response;
    response.status = stream->status();
    if (stream->ok()) {
        auto reading = stream->readAll();
        response.body = co_await reading;
    } else {
        auto reading = stream->readHead(HttpLimits::kErrorBodyLimit);
        const HttpStream::Head head = co_await reading;
        response.body = head.bytes;
        response.cut = head.cut;
    }
    co_return response;
}

using Case = std::tuple<ReplyKind, Hostility>;

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(nameOf(std::get<0>(info.param))) + "_" + test::nameOf(std::get<1>(info.param));
}

class HttpLimitsTest : public ::testing::TestWithParam<Case> {};
class HttpFloorRateTest : public ::testing::TestWithParam<ReplyKind> {};

TEST_P(HttpLimitsTest, AHostileServerEndsWithinTheLimitsAndAnErrorBodyIsReadOnlyInPart) {
    const auto [kind, how] = GetParam();
    HttpLimitsCeiling ceiling(kCeiling);
    FakeHttpServer server;
    HostileRoute route(server, "GET", QStringLiteral("/x"), how, "endless ");
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool done = false;
    auto task = test::settleInto(fetch(kind, server.url(QStringLiteral("/x"))), &response, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kCeiling.timeout).count() + 2000);

    if (how == Hostility::EndlessErrorBody) {
        // An error answer is an answer: its head is kept, cut, for the message.
        ASSERT_TRUE(response) << test::failureOf<HttpError>(error).what();
        EXPECT_EQ(response->status, 500);
        EXPECT_TRUE(response->cut);
        EXPECT_LE(response->body.size(), HttpLimits::kErrorBodyLimit);
        EXPECT_TRUE(response->quoted().endsWith(QChar(0x2026)));
    } else {
        const HttpError failure = test::failureOf<HttpError>(error);
        EXPECT_EQ(failure.tooLarge, how == Hostility::EndlessBody) << failure.what();
        EXPECT_EQ(failure.timedOut, how != Hostility::EndlessBody) << failure.what();
        // A stream that never ends says which limit it passed.
        if (kind == ReplyKind::Stream && how == Hostility::Drip) {
            EXPECT_TRUE(QString::fromUtf8(failure.what()).endsWith(QStringLiteral("took longer than 1 s")))
                << failure.what();
        }
    }
    EXPECT_LE(route.written(), kCeiling.bodyLimit + HostileRoute::mostOnTheWay());
    EXPECT_TRUE(test::waitUntil([&] { return route.clientsGone(); }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpLimitsTest,
                         ::testing::Combine(::testing::Values(ReplyKind::Json, ReplyKind::Document,
                                                              ReplyKind::Stream, ReplyKind::Download),
                                            ::testing::Values(Hostility::EndlessBody,
                                                              Hostility::EndlessErrorBody, Hostility::Drip,
                                                              Hostility::Silent)),
                         caseName);

// Writes `pieces` pieces of `piece` bytes, one every `interval`, then ends the body.
void serveSlowly(FakeHttpServer& server, const QString& path, int pieces, int piece,
                 std::chrono::milliseconds interval) {
    server.routeStream(
        "GET", path,
        [&server, pieces, piece, interval](const FakeHttpServer::Request&,
                                           std::shared_ptr<FakeHttpServer::ResponseStream> out) {
            auto* timer = new QTimer(&server);
            timer->setInterval(interval);
            auto left = std::make_shared<int>(pieces);
            QObject::connect(timer, &QTimer::timeout, &server, [out, left, piece, timer] {
                if (!out->isOpen()) {
                    timer->deleteLater();
                    return;
                }
                if ((*left)-- > 0) {
                    out->write(QByteArray(piece, 'x'));
                    return;
                }
                out->finish();
                timer->deleteLater();
            });
            timer->start();
        });
}

// A body that keeps the connection alive a byte at a time, never silent for the idle limit, ends as timed
// out once a stretch of the idle limit brought less than the floor; one that comes above the floor is read
// whole however many stretches it takes.
TEST_P(HttpFloorRateTest, ABodySlowerThanTheFloorEndsAsTimedOutAndOneAboveItIsReadWhole) {
    const ReplyKind kind = GetParam();
    FakeHttpServer server;
    HostileRoute drip(server, "GET", QStringLiteral("/drip"), Hostility::Drip, "x");
    // 10 pieces of 100 bytes, 150 ms apart: 660 bytes a second, over three stretches of the idle limit.
    serveSlowly(server, QStringLiteral("/steady"), 10, 100, 150ms);

    const auto fetchWithFloor = [kind](QUrl url) -> QCoro::Task<QByteArray> {
        HttpClient http(kind);
        if (!streamed(kind)) {
            http.setIdleTimeout(500ms);
            http.setTimeout(60s);
            http.setFloorRate(100);
            auto sending = http.get(url);
            const HttpResponse response = co_await sending;
            co_return response.body;
        }
        HttpStreamOptions options;
        options.idleTimeout = 500ms;
        options.timeout = 60s;
        options.floorRate = 100;
        auto opening = http.openStream("GET", url, {}, {}, options);
        std::unique_ptr<HttpStream> stream = co_await opening;
        auto reading = stream->readAll();
        co_return co_await reading;
    };

    // The drip sends 10 bytes a second, a byte every 100 ms, never 500 ms of silence.
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<QByteArray> body;
    std::exception_ptr error;
    bool done = false;
    auto dripping =
        test::settleInto(fetchWithFloor(server.url(QStringLiteral("/drip"))), &body, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10000));
    EXPECT_LT(elapsed.elapsed(), 3000);
    const HttpError failure = test::failureOf<HttpError>(error);
    EXPECT_TRUE(failure.timedOut) << failure.what();
    EXPECT_TRUE(QString::fromUtf8(failure.what()).endsWith(QStringLiteral("slower than 100 bytes a second")))
        << failure.what();
    EXPECT_TRUE(test::waitUntil([&] { return drip.clientsGone(); }));

    std::optional<QByteArray> steady;
    done = false;
    error = nullptr;
    auto reading =
        test::settleInto(fetchWithFloor(server.url(QStringLiteral("/steady"))), &steady, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10000));
    ASSERT_TRUE(steady) << test::failureOf<HttpError>(error).what();
    EXPECT_EQ(steady->size(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpFloorRateTest,
                         ::testing::Values(ReplyKind::Json, ReplyKind::Document, ReplyKind::Stream,
                                           ReplyKind::Download),
                         [](const ::testing::TestParamInfo<ReplyKind>& info) {
                             return std::string(nameOf(info.param));
                         });

// Each kind's own floor, as a client made for it keeps it without setting one: a body that comes at
// 200 bytes a second, never silent for the idle limit, ends as timed out naming that floor. A paced
// stream has none (its quiet limit ends one that only keeps alive).
class HttpOwnFloorTest : public ::testing::TestWithParam<ReplyKind> {};

TEST(HttpLimits, EachKindHasItsFloorRate) {
    const struct {
        ReplyKind kind;
        qsizetype floor;
    } cases[] = {
        {ReplyKind::Json, 256},
        {ReplyKind::Document, 4 * 1024},
        {ReplyKind::Download, 1024},
        {ReplyKind::Stream, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpLimits::of(c.kind).floorRate, c.floor) << nameOf(c.kind);
        EXPECT_EQ(HttpStreamOptions::of(c.kind).floorRate, c.floor) << nameOf(c.kind);
        EXPECT_EQ(HttpClient(c.kind).limits().floorRate, c.floor) << nameOf(c.kind);
    }
    // A parse answer or a file comes at kilobytes a second from a real service: a server that sends a few
    // hundred bytes a second is not one.
    EXPECT_GE(HttpLimits::of(ReplyKind::Document).floorRate, 1024);
    EXPECT_GT(HttpLimits::of(ReplyKind::Download).floorRate, 0);
}

TEST_P(HttpOwnFloorTest, ABodyUnderTheKindsFloorEndsAsTimedOutNamingIt) {
    const ReplyKind kind = GetParam();
    // Only the idle limit, the floor's stretch, is lowered: the floor is the kind's own.
    HttpLimitsCeiling ceiling(HttpLimits{0, 0, 0ms, 500ms, 60s, 0});
    FakeHttpServer server;
    // 20 bytes every 100 ms for 30 s: 200 bytes a second, under every floor.
    serveSlowly(server, QStringLiteral("/slow"), 300, 20, 100ms);
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    bool done = false;
    auto task = test::settleInto(fetch(kind, server.url(QStringLiteral("/slow"))), &response, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 30000));
    const HttpError failure = test::failureOf<HttpError>(error);
    EXPECT_TRUE(failure.timedOut) << failure.what();
    EXPECT_TRUE(
        QString::fromUtf8(failure.what())
            .endsWith(QStringLiteral("slower than %1 bytes a second").arg(HttpLimits::of(kind).floorRate)))
        << failure.what();
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpOwnFloorTest,
                         ::testing::Values(ReplyKind::Json, ReplyKind::Document, ReplyKind::Download),
                         [](const ::testing::TestParamInfo<ReplyKind>& info) {
                             return std::string(nameOf(info.param));
                         });

TEST(HttpLimits, EveryKindBoundsEveryRequestAndAClientSaysWhereItNeedsMore) {
    for (const ReplyKind kind :
         {ReplyKind::Json, ReplyKind::Document, ReplyKind::Stream, ReplyKind::Download}) {
        const HttpLimits limits = HttpLimits::of(kind);
        EXPECT_GT(limits.bodyLimit, 0) << nameOf(kind);
        EXPECT_EQ(limits.errorBodyLimit, HttpLimits::kErrorBodyLimit) << nameOf(kind);
        EXPECT_GT(limits.headTimeout.count(), 0) << nameOf(kind);
        EXPECT_GT(limits.idleTimeout.count(), 0) << nameOf(kind);
        EXPECT_GE(limits.timeout, limits.headTimeout) << nameOf(kind);
    }
    HttpClient http(ReplyKind::Document);
    EXPECT_EQ(http.limits().bodyLimit, HttpLimits::of(ReplyKind::Document).bodyLimit);
    http.setHeadTimeout(10min);
    EXPECT_EQ(http.headTimeout(), 10min);
    // The ceiling lowers what a client asked, and only while it lives.
    {
        HttpLimitsCeiling ceiling(kCeiling);
        EXPECT_EQ(http.limits().capped().headTimeout, kCeiling.headTimeout);
        EXPECT_EQ(http.limits().capped().bodyLimit, kCeiling.bodyLimit);
    }
    EXPECT_EQ(http.limits().capped().headTimeout, 10min);
}

TEST(HttpLimits, AQuotedBodyIsCutAtACharacterAndMarked) {
    const struct {
        QByteArray body;
        qsizetype limit;
        QString quoted;
    } cases[] = {
        {"short", 10, QStringLiteral("short")},
        {"0123456789", 4, QStringLiteral("0123") + QChar(0x2026)},
        // "가" is three bytes: a cut inside it keeps none of it.
        {QByteArray("ab") + "\xEA\xB0\x80" + "cd", 4, QStringLiteral("ab") + QChar(0x2026)},
        {QByteArray(100'000, 'x'), HttpLimits::kErrorBodyLimit,
         QString(HttpLimits::kErrorBodyLimit, u'x') + QChar(0x2026)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedBody(c.body, c.limit), c.quoted) << c.body.left(20).toStdString();
}

}  // namespace
}  // namespace norv
