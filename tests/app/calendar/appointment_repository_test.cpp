// Appointments on the embedded backend (and the fake hosted project): who reads and writes which rows, the
// value filters of update and delete with the row's id, and the stream.

#include "app/features/calendar/repo/appointment_repository.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/features/users/repo/user_repository.h"
#include "tests/app/shared/app_fixture.h"

namespace app {
namespace {

using test::BackendKind;
using test::wait;
using test::waitUntil;

// Bob, then Cid, then Ann, who stays signed in.
class AppointmentRepositoryTest : public test::TwoUsersTest {
protected:
    // Leaves Ann signed in, so a test that doesn't sign in as someone else writes in her name. Of
    // the three ids only cid is filled here; ann and bob come from the base fixture.
    void SetUp() override {
        test::TwoUsersTest::SetUp();
        signIn(QStringLiteral("bob@example.com"));
        cid = addUser(QStringLiteral("cid@example.com"), QStringLiteral("cid"));
        signIn(QStringLiteral("ann@example.com"));
    }

    // Read from the container again at each call, so no test holds a repository across a change of
    // the signed-in user.
    static std::shared_ptr<AppointmentRepository> repo() { return norv::container().read(appointmentRepo); }

    // The creator is whoever is signed in at the moment of the call, so call it after signIn and
    // not before; with nobody signed in there is no session to read. The partners are taken as
    // given and need not include the creator. The appointment lasts an hour, so hour must stay
    // below 23: QTime(24, 0) is not a valid time.
    AppointmentModel appointment(const QString& title, QStringList partners, int hour = 9) const {
        AppointmentModel m;
        m.creatorId = norv::backend::BackendClient::instance().auth().currentSession()->userId();
        m.partnerIds = std::move(partners);
        m.title = title;
        m.color = QColor(0x21, 0x96, 0xF3);
        m.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
        m.startTime = QDateTime(QDate(2026, 3, 2), QTime(hour, 0));
        m.endTime = QDateTime(QDate(2026, 3, 2), QTime(hour + 1, 0));
        return m;
    }

    // Builds the old values that updateAppointment compares with the stored row. The id comes
    // separately because a model made by appointment() has none. Creator and reminder lead are not
    // carried over: the creator goes to the update as its own argument, and the lead takes no part
    // in the match.
    static norv::calendar::CalendarItem itemOf(const AppointmentModel& m, const QString& id) {
        norv::calendar::CalendarItem item;
        item.id = id;
        item.startTime = m.startTime;
        item.endTime = m.endTime;
        item.subject = m.title;
        item.color = m.color;
        item.location = m.location;
        item.notes = m.detailContent;
        item.resourceIds = m.partnerIds;
        return item;
    }

    // Queries the table directly and with no filter, so the result is what the backend lets the
    // signed-in user read and not what the repository selects. The query asks for no order, hence
    // the sort before the lists are compared.
    static QStringList visibleTitles() {
        QStringList out;
        const QJsonArray rows = wait(norv::backend::BackendClient::instance()
                                         .from(QStringLiteral("appointments"))
                                         .select()
                                         .execute())
                                    .toArray();
        for (const QJsonValue& row : rows) out << row.toObject().value(QStringLiteral("title")).toString();
        out.sort();
        return out;
    }

    QString cid;
};

TEST_P(AppointmentRepositoryTest, CreatorPartnersAndFollowersOfAPartnerReadOnlyTheCreatorWrites) {
    // Ann's appointment names Bob; Cid follows Bob.
    const QString id = wait(repo()->insertAppointment(appointment(QStringLiteral("both"), {ann, bob})));
    // Names nobody but Ann, so it has to stay out of the lists that Bob, and later Cid as his
    // follower, get.
    wait(repo()->insertAppointment(appointment(QStringLiteral("alone"), {ann}, 11)));
    EXPECT_EQ(visibleTitles(), QStringList({QStringLiteral("alone"), QStringLiteral("both")}));

    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(visibleTitles(), QStringList({QStringLiteral("both")}));
    AppointmentModel edited = appointment(QStringLiteral("edited"), {bob});
    // The old item agrees with the stored row and the creator passed is Ann, so the 0 comes from
    // Bob not being the creator and not from a filter that misses. A refused update is reported as
    // no rows changed, not as an exception.
    EXPECT_EQ(wait(repo()->updateAppointment(edited, ann,
                                             itemOf(appointment(QStringLiteral("both"), {ann, bob}), id))),
              0);
    // Bob may read the row, so the model he deletes by is exactly the stored one, and still
    // nothing is deleted.
    EXPECT_EQ(wait(repo()->deleteAppointment(*wait(repo()->getAppointment(id)))), 0);
    // Nobody inserts in another's name.
    AppointmentModel forged = appointment(QStringLiteral("forged"), {bob});
    // appointment() put Bob here, as he is signed in. Unlike the refused update and delete above,
    // a refused insert throws.
    forged.creatorId = ann;
    EXPECT_THROW(wait(repo()->insertAppointment(forged)), norv::backend::BackendError);

    signIn(QStringLiteral("cid@example.com"));
    // Checked before the follow, so that the row seen afterwards can be put down to the follow
    // alone.
    EXPECT_TRUE(visibleTitles().isEmpty());
    wait(norv::container().read(userRepo)->followUser(bob));
    EXPECT_EQ(visibleTitles(), QStringList({QStringLiteral("both")}));

    signIn(QStringLiteral("ann@example.com"));
    // The title shows that Bob's update changed nothing, and that the row is there at all shows
    // the same of his delete.
    EXPECT_EQ(wait(repo()->getAppointment(id))->title, QStringLiteral("both"));
}

TEST_P(AppointmentRepositoryTest, UpdateMatchesTheRowsIdBesideItsValues) {
    const AppointmentModel twin = appointment(QStringLiteral("twin"), {ann});
    const QString first = wait(repo()->insertAppointment(twin));
    // Two rows that differ in nothing but their ids: the values alone would match both.
    const QString second = wait(repo()->insertAppointment(twin));
    AppointmentModel moved = twin;
    moved.startTime = twin.startTime.addSecs(3600);
    moved.endTime = twin.endTime.addSecs(3600);
    // Moves the first twin from 09:00 to 10:00. The result is the number of rows changed; 2 would
    // mean that the id was left out of the filter.
    EXPECT_EQ(wait(repo()->updateAppointment(moved, ann, itemOf(twin, first))), 1);
    EXPECT_EQ(wait(repo()->getAppointment(first))->startTime, moved.startTime);
    EXPECT_EQ(wait(repo()->getAppointment(second))->startTime, twin.startTime);
    // The old values no longer match: a row changed meanwhile changes nothing.
    EXPECT_EQ(wait(repo()->updateAppointment(moved, ann, itemOf(twin, first))), 0);
}

TEST_P(AppointmentRepositoryTest, UpdateMatchesLocationAndNotesWhenTheOldItemHasThem) {
    AppointmentModel m = appointment(QStringLiteral("placed"), {ann});
    m.location = QStringLiteral("Room 1");
    m.preNotificationTime = std::chrono::seconds(300);
    const QString id = wait(repo()->insertAppointment(m));
    AppointmentModel edited = m;
    edited.title = QStringLiteral("renamed");
    // The edited model carries no lead, while the row was stored with 300 seconds.
    edited.preNotificationTime.reset();
    norv::calendar::CalendarItem other = itemOf(m, id);
    // Id, times, title and the other values still agree, so the different location is the one
    // thing that can make the update match nothing.
    other.location = QStringLiteral("Room 2");
    EXPECT_EQ(wait(repo()->updateAppointment(edited, ann, other)), 0);
    EXPECT_EQ(wait(repo()->updateAppointment(edited, ann, itemOf(m, id))), 1);
    const AppointmentModel stored = *wait(repo()->getAppointment(id));
    EXPECT_EQ(stored.title, QStringLiteral("renamed"));
    // A model without a lead leaves the stored one.
    EXPECT_EQ(stored.preNotificationTime, std::optional<std::chrono::seconds>(300));
}

TEST_P(AppointmentRepositoryTest, DeleteNeedsTheSamePartnersInTheSameOrderAndTheRowsId) {
    const AppointmentModel ab = appointment(QStringLiteral("pair"), {ann, bob});
    const QString id = wait(repo()->insertAppointment(ab));
    AppointmentModel ba = ab;
    // The same two people in the other order. The id is right, so the order alone decides the 0
    // below.
    ba.partnerIds = {bob, ann};
    ba.id = id;
    EXPECT_EQ(wait(repo()->deleteAppointment(ba)), 0);
    // Bob's copy of the same values is not Ann's to delete, nor is it matched by her row's id.
    signIn(QStringLiteral("bob@example.com"));
    AppointmentModel bobs = ab;
    // The copy still names Ann as its creator, and an insert in another's name is refused.
    bobs.creatorId = bob;
    const QString bobsId = wait(repo()->insertAppointment(bobs));
    signIn(QStringLiteral("ann@example.com"));
    AppointmentModel mine = ab;
    // The model was made before the insert and has no id of its own; without it the delete could
    // not tell this row from others with the same values.
    mine.id = id;
    EXPECT_EQ(wait(repo()->deleteAppointment(mine)), 1);
    EXPECT_FALSE(wait(repo()->getAppointment(id)));
    // Ann can still read Bob's row because she is one of its partners.
    EXPECT_EQ(wait(repo()->getAppointment(bobsId))->creatorId, bob);
}

TEST_P(AppointmentRepositoryTest, GetAnUnknownIdIsNone) {
    EXPECT_FALSE(wait(repo()->getAppointment(QStringLiteral("00000000-0000-4000-8000-000000000000"))));
}

TEST_P(AppointmentRepositoryTest, BulkInsertLeavesStoredEventsAsTheyAre) {
    AppointmentModel a = appointment(QStringLiteral("a"), {ann});
    a.googleEventId = QStringLiteral("ev1");
    AppointmentModel b = appointment(QStringLiteral("b"), {ann}, 12);
    b.googleEventId = QStringLiteral("ev2");
    EXPECT_EQ(wait(repo()->insertAppointments({a})), 1);
    // The count covers newly stored rows: "ev1" is there from the call before and is skipped,
    // "ev2" is stored, so the result is 1 and not 2.
    EXPECT_EQ(wait(repo()->insertAppointments({a, b})), 1);
    EXPECT_EQ(wait(repo()->googleEventIds(ann)),
              QSet<QString>({QStringLiteral("ev1"), QStringLiteral("ev2")}));
    EXPECT_TRUE(wait(repo()->checkGoogleEventExists(QStringLiteral("ev2"))));
    EXPECT_FALSE(wait(repo()->checkGoogleEventExists(QStringLiteral("ev3"))));
    // One row per (creator, event): a second insert meets the unique key.
    EXPECT_THROW(wait(repo()->insertAppointment(a)), norv::backend::BackendError);
}

TEST_P(AppointmentRepositoryTest, StreamDeliversEveryReadableRowAfterEachChange) {
    // The listener ignores what it gets. The subscription stays open to the end of the test while
    // current() reads the provider's latest state.
    auto subscription = norv::container().listen(appointmentStreamProvider,
                                                 [](const norv::AsyncValue<QList<AppointmentModel>>&) {});
    const auto current = [] { return norv::container().read(appointmentStreamProvider); };
    // An assertion that ends the test, because value() is read right after it. The first value is
    // an empty list, not a missing one.
    ASSERT_TRUE(waitUntil([&] { return current().hasValue(); }));
    EXPECT_TRUE(current().value().isEmpty());
    wait(repo()->insertAppointment(appointment(QStringLiteral("first"), {ann})));
    // hasValue() is asked first, so value() is not read in a state that has none.
    ASSERT_TRUE(waitUntil([&] { return current().hasValue() && current().value().size() == 1; }));
    EXPECT_EQ(current().value().first().title, QStringLiteral("first"));
    EXPECT_EQ(current().value().first().color, QColor(0x21, 0x96, 0xF3));
    subscription.close();
}

// Runs each test of the suite twice, once against each backend, so an expectation has to hold for
// both.
INSTANTIATE_TEST_SUITE_P(Transports, AppointmentRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app
