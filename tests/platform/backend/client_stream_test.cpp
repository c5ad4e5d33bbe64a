/*
 * Runs table streams against a fake transport to pin down when they read, what they emit and how
 * they end. Listening starts a read, a change notice for the stream's table causes another, and a
 * result reaches the listener only if it differs from the last one emitted to it. Tests set the
 * transport's rows first, listen through Received, then let reads finish with settle() or, while
 * holdReads is on, one by one with releaseNext().
 */
#include <gtest/gtest.h>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/filter_parser.h"
#include "tests/platform/backend/fake_transport.h"

namespace norv::backend {
namespace {

using norv::backend::test::FakeTransport;

QJsonArray rowsWithIds(std::initializer_list<const char*> ids) {
    QJsonArray rows;
    for (const char* id : ids) rows.append(QJsonObject{{"id", id}});
    return rows;
}

// Everything one listener received.
struct Received {
    QList<QJsonArray> lists;
    QStringList errors;

    // The callbacks keep a pointer to this object, so it must outlive the subscription; the tests
    // declare it first, as locals are destroyed in reverse order. An exception of another type is
    // recorded as "?", so it shows up as a mismatch in the errors instead of escaping the
    // callback.
    StreamSubscription listen(const Stream<QJsonArray>& stream) {
        return stream.listen([this](const QJsonArray& list) { lists.append(list); },
                             [this](std::exception_ptr error) {
                                 try {
                                     std::rethrow_exception(error);
                                 } catch (const BackendError& e) {
                                     errors.append(e.code);
                                 } catch (...) {
                                     errors.append(QStringLiteral("?"));
                                 }
                             });
    }
};

class ClientStream : public ::testing::Test {
protected:
    // Must stay above client, which is initialized from it. The fixture and the client then each
    // hold one reference, the count of two that the last test expects.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    BackendClient client{transport};
};

TEST_F(ClientStream, ReadsWithTheStreamsFilterOrderAndLimit) {
    const StreamBuilder builder = client.from("notes")
                                      .stream({"id"})
                                      .eq("creator_id", "u1")
                                      .inFilter("kind", {"a", "b"})
                                      .gte("n", 2)
                                      .order("created_at", false)
                                      .limit(5);
    transport->rows = rowsWithIds({"n1"});
    Received received;
    StreamSubscription subscription = received.listen(builder);
    FakeTransport::settle();

    // Stops the test here on a mismatch, because the next line indexes the first query.
    ASSERT_EQ(transport->queries.size(), 1);
    const Query& query = transport->queries[0];
    EXPECT_EQ(query.table, QStringLiteral("notes"));
    EXPECT_EQ(query.operation, Operation::Select);
    // Each filter is compared as its parameter name and value joined by '=', so gte("n", 2)
    // becomes "n=gte.2". The list also fixes the order in which the filters were added.
    QStringList filters;
    for (const FilterNode& node : query.filters)
        filters.append(toFilterParam(node).first + u'=' + toFilterParam(node).second);
    EXPECT_EQ(filters, (QStringList{"creator_id=eq.u1", "kind=in.(\"a\",\"b\")", "n=gte.2"}));
    EXPECT_EQ(query.order, (QList<OrderTerm>{{"created_at", false, std::nullopt, {}}}));
    EXPECT_EQ(query.limit, 5);
    EXPECT_EQ(received.lists, QList<QJsonArray>{rowsWithIds({"n1"})});
    EXPECT_EQ(builder.primaryKey(), QStringList{"id"});
    // An empty primary key is refused by stream() itself, before anyone listens.
    EXPECT_THROW(client.from("notes").stream({}), std::invalid_argument);
}

TEST_F(ClientStream, EmitsAgainWhenAChangeAltersTheList) {
    transport->rows = rowsWithIds({"a"});
    Received received;
    StreamSubscription subscription = received.listen(client.from("notes").stream({"id"}));
    FakeTransport::settle();

    transport->rows = rowsWithIds({"a", "b"});
    transport->notifyChange(QStringLiteral("notes"));
    FakeTransport::settle();
    // A write elsewhere in the table that leaves this list as it was emits nothing.
    transport->notifyChange(QStringLiteral("notes"));
    FakeTransport::settle();
    // Another table's changes are not this stream's.
    transport->rows = rowsWithIds({});
    // The rows were emptied first, so a read wrongly caused by this notice would add an empty list
    // to the received ones.
    transport->notifyChange(QStringLiteral("folders"));
    FakeTransport::settle();

    EXPECT_EQ(received.lists, (QList<QJsonArray>{rowsWithIds({"a"}), rowsWithIds({"a", "b"})}));
    // One read for listening and one for each of the two "notes" notices; the second notice was
    // read too, but its unchanged result was not emitted.
    EXPECT_EQ(transport->queries.size(), 3);
}

TEST_F(ClientStream, CoalescesChangesDuringARead) {
    transport->holdReads = true;
    transport->rows = rowsWithIds({"a"});
    Received received;
    StreamSubscription subscription = received.listen(client.from("notes").stream({"id"}));
    // No settle() is needed: the first read is already under way when listen() returns.
    ASSERT_EQ(transport->heldReads(), 1);

    for (int i = 0; i < 3; ++i) transport->notifyChange(QStringLiteral("notes"));
    EXPECT_EQ(transport->queries.size(), 1) << "a second read started while one was in flight";

    // The held read still answers with the rows from when it started, so releasing it delivers
    // {"a"}. Only the follow-up read, started by that release, sees the three new rows.
    transport->rows = rowsWithIds({"a", "b", "c"});
    transport->releaseNext();
    ASSERT_EQ(transport->heldReads(), 1) << "the burst must cause exactly one more read";
    transport->releaseNext();
    EXPECT_EQ(transport->heldReads(), 0);
    EXPECT_EQ(transport->queries.size(), 2);
    EXPECT_EQ(received.lists, (QList<QJsonArray>{rowsWithIds({"a"}), rowsWithIds({"a", "b", "c"})}));
}

TEST_F(ClientStream, ReadErrorsBecomeStreamErrorsAndTheStreamGoesOn) {
    // Fails a single read; the one after the change notice succeeds and shows that the
    // subscription outlived the error.
    transport->failNext = BackendError(QStringLiteral("boom"), QStringLiteral("57014"), {}, {}, 500);
    Received received;
    StreamSubscription subscription = received.listen(client.from("notes").stream({"id"}));
    FakeTransport::settle();
    EXPECT_EQ(received.errors, QStringList{"57014"});
    EXPECT_TRUE(received.lists.isEmpty());

    transport->rows = rowsWithIds({"a"});
    transport->notifyChange(QStringLiteral("notes"));
    FakeTransport::settle();
    EXPECT_EQ(received.lists, QList<QJsonArray>{rowsWithIds({"a"})});
    EXPECT_TRUE(subscription.isActive());
}

TEST_F(ClientStream, CancelEndsTheSubscriptionAndListeningAgainStartsAfresh) {
    transport->holdReads = true;
    transport->rows = rowsWithIds({"a"});
    // Kept in a variable so that both listeners use the same stream object, which shows that the
    // second gets nothing left over from the first.
    const Stream<QJsonArray> stream = client.from("notes").stream({"id"});
    EXPECT_EQ(transport->subscriberCount(), 0) << "nothing happens before someone listens";

    Received first;
    StreamSubscription subscription = first.listen(stream);
    EXPECT_EQ(transport->subscriberCount(), 1);
    subscription.cancel();
    EXPECT_EQ(transport->subscriberCount(), 0);
    transport->releaseNext();  // the read started before the cancel answers into the void
    EXPECT_TRUE(first.lists.isEmpty());

    Received second;
    StreamSubscription again = second.listen(stream);
    EXPECT_EQ(transport->subscriberCount(), 1);
    // The first listener's read was already released above, so this one answers the read that the
    // second listener started.
    transport->releaseNext();
    EXPECT_EQ(second.lists, QList<QJsonArray>{rowsWithIds({"a"})})
        << "a new listener gets the list although it did not change";
    EXPECT_TRUE(first.lists.isEmpty());
}

TEST_F(ClientStream, DroppingTheStreamReleasesItsState) {
    std::weak_ptr<FakeTransport> weakTransport = transport;
    {
        Received received;
        Stream<QJsonArray> stream = client.from("notes").stream({"id"});
        StreamSubscription subscription = received.listen(stream);
        FakeTransport::settle();
        EXPECT_EQ(received.lists.size(), 1);
    }
    // No cancel() was called: leaving the block destroyed the subscription, and that alone must
    // unsubscribe from the transport.
    EXPECT_EQ(transport->subscriberCount(), 0);
    // Only the fixture's client and `transport` hold it: nothing leaked a reference.
    EXPECT_EQ(transport.use_count(), 2);
}

}  // namespace
}  // namespace norv::backend
