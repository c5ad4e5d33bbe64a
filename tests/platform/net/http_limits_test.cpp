#include "platform/net/http_limits.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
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
    }
    return "";
}

// The whole answer as a client of `kind` takes it; a stream's body read to its end.
QCoro::Task<HttpResponse> fetch(ReplyKind kind, QUrl url) {
    HttpClient http(kind);
    if (kind != ReplyKind::Stream) {
        auto sending = http.get(url);
        co_return co_await sending;
    }
    auto opening = http.openStream("GET", url);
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
        if (kind == ReplyKind::Stream && how == Hostility::Drip)
            EXPECT_TRUE(QString::fromUtf8(failure.what()).endsWith(QStringLiteral("took longer than 1 s")))
                << failure.what();
    }
    EXPECT_LE(route.written(), kCeiling.bodyLimit + 4 * 1024 * 1024);
    EXPECT_TRUE(test::waitUntil([&] { return route.clientsGone(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpLimitsTest,
    ::testing::Combine(::testing::Values(ReplyKind::Json, ReplyKind::Document, ReplyKind::Stream),
                       ::testing::Values(Hostility::EndlessBody, Hostility::EndlessErrorBody, Hostility::Drip,
                                         Hostility::Silent)),
    caseName);

TEST(HttpLimits, EveryKindBoundsEveryRequestAndAClientSaysWhereItNeedsMore) {
    for (const ReplyKind kind : {ReplyKind::Json, ReplyKind::Document, ReplyKind::Stream}) {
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
