/*
 * These tests check what a signed-in user can find out about others through the member search and
 * through direct reads of the users table. Each test runs once per backend kind, so both must give
 * the same answers. Searches go through the repository when only the names matter, and straight to
 * the search_users function when the row count or the columns do. Tests sign in the intended
 * caller after adding users, because results depend on who asks.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/repo/user_repository.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {
namespace {

// The member search of the space form, over the embedded engine and over the http transport against the
// fake hosted project.
class MemberSearchTest : public TwoUsersTest {
protected:
    // The base fixture is set up before the repository is taken from its container.
    void SetUp() override {
        TwoUsersTest::SetUp();
        repo = norv::container().read(userRepo);
    }

    // The user names found, sorted (the hosted database orders by its own collation).
    QStringList names(const QString& query) {
        QStringList out;
        for (const UserProfileModel& user : wait(repo->searchUsers(query))) out.append(user.userName);
        // Ignoring case puts bob before Carol_Kim. A case-sensitive sort would put the capital C
        // first, and the expected lists would no longer match.
        out.sort(Qt::CaseInsensitive);
        return out;
    }
    // Returns the rows as the backend sends them, before the model reads them, so that missing
    // keys stay visible. A reply that is not an array becomes an empty one.
    QJsonArray rawSearch(const QString& query) {
        return wait(backend().rpc(QStringLiteral("search_users"), {{"query_text", query}}).execute())
            .toArray();
    }

    std::shared_ptr<UserRepository> repo;
};

TEST_P(MemberSearchTest, FindsOthersByNameOrMailInAnyCaseWithoutTheCaller) {
    addUser(QStringLiteral("carol@Example.org"), QStringLiteral("Carol_Kim"));
    addUser(QStringLiteral("dave@else.net"), QStringLiteral("dave"));
    // ann, the last one added, searches.
    signIn(QStringLiteral("ann@example.com"));
    // bob and carol match by mail whatever the case, dave's address does not contain the text, and
    // ann shares the domain but is left out as the caller.
    EXPECT_EQ(names(QStringLiteral("EXAMPLE")), (QStringList{"bob", "Carol_Kim"}));
    EXPECT_EQ(names(QStringLiteral("kim")), QStringList{"Carol_Kim"});
    EXPECT_EQ(names(QStringLiteral("ann")), QStringList());
    // An empty query finds nobody, although an empty text is contained in every name.
    EXPECT_EQ(names(QString()), QStringList());
    EXPECT_EQ(names(QStringLiteral("nobody")), QStringList());
}

TEST_P(MemberSearchTest, PatternAndFilterCharactersMatchOnlyThemselves) {
    addUser(QStringLiteral("p1@x.io"), QStringLiteral("100%_sure"));
    addUser(QStringLiteral("p2@x.io"), QStringLiteral("a,b(c)"));
    addUser(QStringLiteral("p3@x.io"), QStringLiteral("plain"));
    signIn(QStringLiteral("ann@example.com"));
    // As a wildcard in an SQL LIKE pattern, % would match every user; taken literally it is found
    // in one name only.
    EXPECT_EQ(names(QStringLiteral("%")), QStringList{"100%_sure"});
    EXPECT_EQ(names(QStringLiteral("_")), QStringList{"100%_sure"});
    EXPECT_EQ(names(QStringLiteral(",")), QStringList{"a,b(c)"});
    EXPECT_EQ(names(QStringLiteral("(")), QStringList{"a,b(c)"});
    EXPECT_EQ(names(QStringLiteral("a,b(c)")), QStringList{"a,b(c)"});
    // Both halves would match on their own, x.io in three addresses and plain in one name. Finding
    // nothing shows that the comma does not split the query.
    EXPECT_EQ(names(QStringLiteral("x.io,plain")), QStringList());
}

TEST_P(MemberSearchTest, GivesAtMostFiftyRowsOfTheListColumnsAndNoPhone) {
    // All 52 addresses contain crowd, two more than the limit. The numbers are padded to two
    // digits so that text order equals number order, from member00 to member51.
    for (int i = 0; i < 52; ++i)
        addUser(QStringLiteral("m%1@crowd.kr").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("member%1").arg(i, 2, 10, QLatin1Char('0')),
                {{"phone_number", "010-0000-0000"}});
    signIn(QStringLiteral("bob@example.com"));
    const QJsonArray rows = rawSearch(QStringLiteral("crowd"));
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(rows.first().toObject().value("user_name").toString(), QStringLiteral("member00"));
    QStringList keys = rows.first().toObject().keys();
    keys.sort();
    // The whole key set is compared, so a column added to the search result fails here as well.
    EXPECT_EQ(keys, (QStringList{"avatar_url", "email", "has_avatar", "id", "user_name"}));
    for (const QJsonValue& row : rows) EXPECT_FALSE(row.toObject().contains("phone_number"));
}

TEST_P(MemberSearchTest, APhoneNumberIsReadByItsOwnerOnly) {
    const QString carol =
        addUser(QStringLiteral("carol@x.io"), QStringLiteral("carol"), {{"phone_number", "010-1234-5678"}});
    const auto phoneOf = [&](const QString& id) {
        return wait(backend()
                        .from(QStringLiteral("users"))
                        .select(QStringLiteral("phone_number"))
                        .eq("id", id)
                        .single()
                        .execute())
            .toObject()
            .value("phone_number");
    };
    // carol is still signed in after addUser, so this is the owner's read.
    EXPECT_EQ(phoneOf(carol).toString(), QStringLiteral("010-1234-5678"));
    signIn(QStringLiteral("bob@example.com"));
    // isNull is false for an absent key, so the column must come back as an explicit null.
    EXPECT_TRUE(phoneOf(carol).isNull());
    // Filtering by the number must not match either, or the row returned would reveal whose number
    // it is.
    EXPECT_TRUE(wait(backend()
                         .from(QStringLiteral("users"))
                         .select(QStringLiteral("id"))
                         .eq("phone_number", "010-1234-5678")
                         .execute())
                    .toArray()
                    .isEmpty());
    for (const UserProfileModel& user : wait(repo->fetchAllUser()))
        EXPECT_FALSE(user.phoneNumber.has_value());
}

TEST_P(MemberSearchTest, NobodySignedInFindsNothing) {
    wait(auth().signOut());
    EXPECT_TRUE(rawSearch(QStringLiteral("bob")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transports, MemberSearchTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
