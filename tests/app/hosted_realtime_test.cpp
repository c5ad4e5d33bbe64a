// Row streams over the http transport: changes reach other clients through the realtime socket, and a
// dropped socket comes back with the list read again.
#include <functional>

#include "platform/async/fake_clock.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

class HostedRealtimeTest : public AppFixture {
protected:
    void SetUp() override {
        backendKind = BackendKind::Hosted;
        AppFixture::SetUp();
    }

    void TearDown() override {
        bobClient.reset();
        bobServices = {};
        AppFixture::TearDown();
    }

    // Runs the event loop until `done` holds, moving the fake clock on by `stepMs` as real time passes.
    bool settle(const std::function<bool()>& done, int stepMs = 0) {
        return norv::test::waitUntilAdvancing(clock, std::chrono::milliseconds(stepMs), done);
    }

    // A second program signed in as bob against the same hosted project.
    void startBob() {
        bobServices = norv::backend::createBackend(
            hostedProject->url().toString(), norv::test::sourcePath(QStringLiteral("backend/schema")),
            std::make_shared<norv::backend::MemorySessionStorage>(), hostedProject->anonKey());
        wait(bobServices.auth->initialize());
        const norv::backend::AuthResponse response = wait(
            bobServices.auth->signUp(QStringLiteral("bob@example.com"), QStringLiteral("password-1234")));
        ASSERT_TRUE(response.session.has_value());
        bob = response.session->userId();
        bobClient = std::make_unique<norv::backend::BackendClient>(bobServices);
        QJsonObject row;
        row.insert(QStringLiteral("id"), bob);
        row.insert(QStringLiteral("email"), QStringLiteral("bob@example.com"));
        row.insert(QStringLiteral("user_name"), QStringLiteral("bob"));
        wait(bobClient->from(QStringLiteral("users")).insert(row).execute());
    }

    void bobWrites(const QString& title) {
        QJsonObject note;
        note.insert(QStringLiteral("title"), title);
        note.insert(QStringLiteral("creator_id"), bob);
        note.insert(QStringLiteral("is_shared"), true);
        wait(bobClient->from(QStringLiteral("notes")).insert(note).execute());
    }

    static QStringList titles(const QJsonArray& rows) {
        QStringList out;
        for (const QJsonValue& row : rows) out.append(row[QStringLiteral("title")].toString());
        out.sort();
        return out;
    }

    norv::FakeClock clock{QDateTime::currentDateTimeUtc()};
    norv::ScopedClock scopedClock{clock};
    norv::backend::BackendServices bobServices;
    std::unique_ptr<norv::backend::BackendClient> bobClient;
    QString bob;
};

TEST_F(HostedRealtimeTest, AnotherClientsRowReachesTheStreamAndADroppedSocketComesBackWithTheRightList) {
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    startBob();

    QList<QStringList> emitted;
    norv::Stream<QJsonArray> stream = backend().from(QStringLiteral("notes")).stream({QStringLiteral("id")});
    norv::StreamSubscription subscription =
        stream.listen([&](const QJsonArray& rows) { emitted.append(titles(rows)); });
    ASSERT_TRUE(settle([&] { return !emitted.isEmpty() && hostedProject->realtimeConnectionCount() == 1; }));
    EXPECT_EQ(emitted.last(), QStringList{});

    bobWrites(QStringLiteral("from bob"));
    ASSERT_TRUE(settle([&] { return emitted.last() == QStringList{"from bob"}; }));

    // The socket drops; a row written meanwhile is found by the read after the reconnect.
    hostedProject->dropRealtimeConnections();
    ASSERT_TRUE(settle([&] { return hostedProject->realtimeConnectionCount() == 0; }));
    bobWrites(QStringLiteral("while away"));
    // The program clock moves on so that the reconnect's backoff passes (and, on a slow machine, a late
    // heartbeat reply may cost one more reconnect: the list read after it must still be right).
    ASSERT_TRUE(settle(
        [&] {
            return emitted.last() == (QStringList{"from bob", "while away"}) &&
                   hostedProject->realtimeConnectionCount() == 1;
        },
        100));

    // And the new connection carries changes again.
    bobWrites(QStringLiteral("after return"));
    ASSERT_TRUE(settle(
        [&] {
            return emitted.last() == (QStringList{"after return", "from bob", "while away"});
        },
        100));
    subscription.cancel();
}

}  // namespace
}  // namespace app::test
