/*
 * Checks how a mention is read from a JSON row and written back, and how a user's mentions arrive
 * as a stream. The model tests need no backend: they feed literal rows through fromJson and toJson
 * and look at defaults, sender names, refused rows and time zones. The repository test signs up
 * two users, inserts rows through the backend and listens to the provider for one recipient. It
 * then closes that listener and checks that the provider is still held by the container.
 */
#include "app/features/mention/repo/mention_repository.h"

#include <QJsonDocument>
#include <QUuid>

#include "tests/app/shared/app_fixture.h"
#include "tests/support/json.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::jsonObject;

TEST(MentionModel, ReadsRowsAndWritesAllTenKeys) {
    const MentionModel full = MentionModel::fromJson(jsonObject(
        R"({"id": "m1", "comment_id": "c1", "from_user_id": "u1", "to_user_id": "u2", "board_id": "b1",
            "created_at": "2026-01-02T03:04:05.678", "is_read": true, "is_anonymous": true,
            "anonymous_name": "fox", "content": "hi"})"));
    // The row's time has no zone, and this QDateTime constructor also means local time, so the
    // check holds in whatever zone the machine runs.
    EXPECT_EQ(full.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)));
    EXPECT_TRUE(full.isRead && full.isAnonymous);
    EXPECT_EQ(full.anonymousName, QStringLiteral("fox"));
    const QJsonObject written = full.toJson();
    EXPECT_EQ(written.size(), 10);
    // Compares the JSON forms: what was written must survive another read and write unchanged.
    EXPECT_EQ(MentionModel::fromJson(written).toJson(), written);

    // A null "is_read" and missing anonymous keys are accepted here and give false, false and no
    // name. Compare the refused rows below, where a value of the wrong type is an error.
    const MentionModel plain = MentionModel::fromJson(jsonObject(
        R"({"id": "m2", "comment_id": "c1", "from_user_id": "u1", "to_user_id": "u2", "board_id": "b1",
            "created_at": "2026-01-02T03:04:05.123456+00:00", "is_read": null, "content": ""})"));
    EXPECT_FALSE(plain.isRead || plain.isAnonymous);
    EXPECT_FALSE(plain.anonymousName.has_value());
    // QDateTime holds milliseconds, so of .123456 only 123 can be seen through it.
    EXPECT_EQ(plain.createdAt.toUTC().time().msec(), 123);
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the key is written with an explicit null.
    EXPECT_TRUE(plain.toJson().value(QStringLiteral("anonymous_name")).isNull());

    // The anonymous name counts only when the mention is anonymous. The last sender holds an
    // optional that has a value, but an empty one, and must still fall back to the general label.
    const struct {
        const char* name;
        bool anonymous;
        std::optional<QString> anonymousName;
        QString shown;
    } senders[] = {
        {"named", false, QStringLiteral("fox"), QStringLiteral("bob")},
        {"anonymous with a name", true, QStringLiteral("fox"), QStringLiteral("fox")},
        {"anonymous without a name", true, std::nullopt, QStringLiteral("익명")},
        {"anonymous with an empty name", true, QString(), QStringLiteral("익명")},
    };
    for (const auto& c : senders) {
        MentionModel mention = plain;
        mention.isAnonymous = c.anonymous;
        mention.anonymousName = c.anonymousName;
        EXPECT_EQ(mention.senderName(QStringLiteral("bob")), c.shown) << c.name;
    }

    // One fault per row, in order: no id, a time that does not parse, a number as content, and a
    // string as the read flag.
    const char* broken[] = {
        R"({"comment_id": "c", "from_user_id": "u", "to_user_id": "u", "board_id": "b", "created_at": "2026-01-01T00:00:00", "content": ""})",
        R"({"id": "m", "comment_id": "c", "from_user_id": "u", "to_user_id": "u", "board_id": "b", "created_at": "yesterday", "content": ""})",
        R"({"id": "m", "comment_id": "c", "from_user_id": "u", "to_user_id": "u", "board_id": "b", "created_at": "2026-01-01T00:00:00", "content": 5})",
        R"({"id": "m", "comment_id": "c", "from_user_id": "u", "to_user_id": "u", "board_id": "b", "created_at": "2026-01-01T00:00:00", "content": "", "is_read": "no"})",
    };
    for (const char* row : broken)
        EXPECT_THROW(MentionModel::fromJson(jsonObject(row)), MentionFormatError) << row;
}

TEST(MentionModel, TimesFollowTheRowRuleOfTheOtherModels) {
    struct Case {
        const char* createdAt;
        Qt::TimeSpec held;
        const char* written;
    };
    // An offset is converted, not dropped: 12:04:05+09:00 is nine hours ahead and comes back as
    // 03:04:05 in UTC.
    const Case cases[] = {
        // As the backend gives a timestamptz back: held in UTC, written back ending in "Z", microseconds
        // kept.
        {"2026-01-02T03:04:05.123456+00:00", Qt::UTC, "2026-01-02T03:04:05.123456Z"},
        {"2026-01-02T12:04:05+09:00", Qt::UTC, "2026-01-02T03:04:05.000Z"},
        // As the app writes a new one: a wall-clock time, written back without a zone.
        {"2026-01-02T03:04:05", Qt::LocalTime, "2026-01-02T03:04:05.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createdAt);
        QJsonObject row =
            jsonObject(R"({"id": "m", "comment_id": "c", "from_user_id": "u1", "to_user_id": "u2",
                                    "board_id": "b", "content": ""})");
        row.insert(QStringLiteral("created_at"), QString::fromLatin1(c.createdAt));
        const MentionModel mention = MentionModel::fromJson(row);
        // Checked apart from the written text because QDateTime's equality compares instants and
        // would not tell a UTC value from a local one.
        EXPECT_EQ(mention.createdAt.timeSpec(), c.held);
        EXPECT_EQ(mention.toJson().value(QStringLiteral("created_at")).toString(),
                  QString::fromLatin1(c.written));
    }
}

class MentionRepositoryTest : public AppFixture {};

TEST_F(MentionRepositoryTest, StreamListsTheRecipientsMentionsNewestFirst) {
    const QString bob = signUp(QStringLiteral("bob@example.com")).id;
    wait(backend()
             .from(QStringLiteral("users"))
             .insert(QJsonObject{{"id", bob}, {"user_name", "bob"}})
             .execute());
    const QString ann = signUp(QStringLiteral("ann@example.com")).id;
    wait(backend()
             .from(QStringLiteral("users"))
             .insert(QJsonObject{{"id", ann}, {"user_name", "ann"}})
             .execute());

    // Ann writes mentions to Bob (hers to read too), and one to herself that the stream must leave out.
    QStringList ids;
    // The minutes are out of order, so insertion order would put 08:02 before 08:05 and fail the
    // check below. The ids are kept in insertion order: ids[0] is 08:02, ids[1] is 08:05 and
    // ids[2] is 08:01.
    for (int minute : {2, 5, 1}) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ids.append(id);
        QJsonObject row;
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("comment_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert(QStringLiteral("from_user_id"), ann);
        // Only the 08:01 row goes to Ann herself, which leaves two for Bob.
        row.insert(QStringLiteral("to_user_id"), minute == 1 ? ann : bob);
        row.insert(QStringLiteral("board_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        row.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-01T08:0%1:00").arg(minute));
        wait(backend().from(QStringLiteral("mentions")).insert(row).execute());
    }

    QList<QList<MentionModel>> emitted;
    norv::ProviderSubscription subscription = norv::container().listen(
        mentionStreamProvider(bob),
        [&](const norv::AsyncValue<QList<MentionModel>>& state) {
            // Loading states are skipped, so each entry in the list is a settled result and the
            // count of one below means a single delivery.
            if (state.hasValue() && !state.isLoading()) emitted.append(state.value());
        },
        true);
    ASSERT_TRUE(waitUntil([&] { return !emitted.isEmpty(); }));
    ASSERT_EQ(emitted.size(), 1);
    ASSERT_EQ(emitted.first().size(), 2);
    EXPECT_EQ(emitted.first()[0].id, ids[1]);  // 08:05
    EXPECT_EQ(emitted.first()[1].id, ids[0]);  // 08:02
    EXPECT_EQ(emitted.first()[0].toUserId, bob);
    EXPECT_EQ(emitted.first()[0].fromUserId, ann);

    // The provider lives on for the process once read: its state stays after the last listener.
    subscription.close();
    // Gives work queued by the close a chance to run, so that a disposal posted to the event loop
    // would be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(norv::container().exists(mentionStreamProvider(bob)));
}

}  // namespace
}  // namespace app::test
