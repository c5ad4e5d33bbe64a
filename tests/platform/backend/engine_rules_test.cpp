/*
 * Checks what users may read and write when queries run under the row rules. The fixture stores
 * three notes, two by Alice and one by Bob, and the tests then switch the signed-in user and run
 * selects, inserts, updates, deletes and upserts against them. Rows a user may not touch drop out
 * of the result without an error, while a write that would produce a forbidden row fails with code
 * 42501. The signed-in user is state shared by the helpers, so the order of as() calls decides
 * what a query sees.
 */
#include "tests/platform/backend/engine_fixture.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Operation;
using backend::Query;

class EngineRulesTest : public EngineTest {
protected:
    // Each note is added while its owner is signed in. Bob signs in last, so a test body starts as
    // Bob until it calls as().
    void SetUp() override {
        EngineTest::SetUp();
        as(kAlice);
        alicePrivate = addNote({{"title", "alice private"}, {"secret", "a-secret"}});
        aliceShared =
            addNote({{"title", "alice shared"}, {"is_shared", true}, {"secret", "a-shared-secret"}});
        as(kBob);
        bobPrivate = addNote({{"title", "bob private"}, {"secret", "b-secret"}});
    }

    QStringList visibleTitles() {
        Query q = selectQuery("notes", "title");
        q.order = {{"title", true, std::nullopt, {}}};
        QStringList out;
        for (const QJsonValue& row : rows(q)) out.append(row.toObject().value("title").toString());
        return out;
    }
    Query targeted(Operation operation, const QString& id) {
        Query q;
        q.table = "notes";
        q.operation = operation;
        q.filters = {filter("id", "eq." + id)};
        q.returning = true;
        return q;
    }
    // Signs in as the note's owner to look it up and stays signed in as that user, so a caller
    // that needs another user must call as() afterwards. A missing row gives a null QString, which
    // also compares equal to an empty title.
    QString titleOf(const QString& id) {
        as(id == bobPrivate ? kBob : kAlice);
        Query q = selectQuery("notes", "title");
        q.filters = {filter("id", "eq." + id)};
        const QJsonArray found = rows(q);
        return found.isEmpty() ? QString() : found.first().toObject().value("title").toString();
    }

    QString alicePrivate, aliceShared, bobPrivate;
};

TEST_F(EngineRulesTest, ReadsSeeOwnAndSharedRowsOnly) {
    struct Case {
        QString user;
        QStringList expected;
    };
    const QList<Case> cases = {
        {kAlice, {"alice private", "alice shared"}},
        {kBob, {"alice shared", "bob private"}},
        {QString(), {"alice shared"}},
    };
    for (const Case& c : cases) {
        as(c.user);
        EXPECT_EQ(visibleTitles(), c.expected) << c.user.toStdString();
    }
    as(kBob);
    // Bob can read Alice's row in users, but the notes embedded in it still pass the notes' own
    // read rule, so her private title is left out.
    Query embedded = selectQuery("users", "name,notes(title)");
    embedded.filters = {filter("id", "eq." + kAlice)};
    EXPECT_EQ(rows(embedded).first().toObject().value("notes"),
              QJsonDocument::fromJson(R"j([{"title": "alice shared"}])j").array());
}

TEST_F(EngineRulesTest, PrivateColumnsReadAsNullForOthersEvenInFilters) {
    as(kBob);
    Query q = selectQuery("notes", "title,secret");
    q.filters = {filter("id", "eq." + aliceShared)};
    EXPECT_TRUE(rows(q).first().toObject().value("secret").isNull());
    // Filters must compare the masked value, or a match would reveal the secret. To Bob the shared
    // note's secret is null, so neither eq nor like finds it, and not.is.null leaves only his own
    // note.
    const QList<std::pair<QString, QStringList>> probes = {
        {"eq.a-shared-secret", {}}, {"like.a-*", {}}, {"not.is.null", {"bob private"}}};
    for (const auto& [probe, expected] : probes) {
        Query leak = selectQuery("notes", "title");
        leak.filters = {filter("secret", probe)};
        QStringList titles;
        for (const QJsonValue& row : rows(leak)) titles.append(row.toObject().value("title").toString());
        EXPECT_EQ(titles, expected) << probe.toStdString();
    }
    Query users = selectQuery("users", "name,email");
    users.order = {{"email", true, std::nullopt, {}}};  // Alice's address sorts as null, after Bob's own
    EXPECT_EQ(rows(users),
              QJsonDocument::fromJson(
                  R"j([{"name": "bob", "email": "bob@mail.test"}, {"name": "alice", "email": null}])j")
                  .array());
    as(kAlice);
    EXPECT_EQ(rows(q).first().toObject().value("secret"), QJsonValue("a-shared-secret"));
}

TEST_F(EngineRulesTest, WritesToOthersRowsAreSilentlySkipped) {
    as(kBob);
    Query update = targeted(Operation::Update, aliceShared);
    update.values = QJsonObject{{"title", "hijacked"}};
    EXPECT_EQ(run(update).data.toArray().size(), 0);
    as(kBob);
    EXPECT_EQ(run(targeted(Operation::Delete, aliceShared)).data.toArray().size(), 0);
    // With no filter on the delete, only the row rule limits what it removes.
    Query everything;
    everything.table = "notes";
    everything.operation = Operation::Delete;
    run(everything);
    EXPECT_EQ(titleOf(aliceShared), "alice shared");
    EXPECT_EQ(titleOf(alicePrivate), "alice private");
    EXPECT_EQ(titleOf(bobPrivate), QString());  // Bob could delete his own
}

TEST_F(EngineRulesTest, InsertAndUpdateChecksRefuseForeignRows) {
    struct Case {
        QString user;
        Query query;
        int status;
    };
    Query asAlice = insertQuery("notes", {QJsonObject{{"creator_id", kAlice}, {"title", "forged"}}});
    Query handOver = targeted(Operation::Update, bobPrivate);
    handOver.values = QJsonObject{{"creator_id", kAlice}};
    // The new row names Bob as its creator, which he may insert. The refusal has to come from the
    // stored row with the same id, which belongs to Alice.
    Query upsertForeign = insertQuery(
        "notes", {QJsonObject{{"id", alicePrivate}, {"creator_id", kBob}, {"title", "mine now"}}});
    upsertForeign.operation = Operation::Upsert;
    const QList<Case> cases = {
        {kBob, asAlice, 403},
        {QString(), asAlice, 401},
        {kBob, handOver, 403},
        {kBob, upsertForeign, 403},
    };
    for (const Case& c : cases) {
        as(c.user);
        const BackendError error = failure(c.query);
        EXPECT_EQ(error.code, "42501");
        EXPECT_EQ(error.message, R"j(new row violates row-level security policy for table "notes")j");
        EXPECT_EQ(error.status, c.status);
    }
    EXPECT_EQ(titleOf(bobPrivate), "bob private");
    EXPECT_EQ(titleOf(alicePrivate), "alice private");
    as(kAlice);
    EXPECT_EQ(visibleTitles(), (QStringList{"alice private", "alice shared"}));
}

TEST_F(EngineRulesTest, RulesWithSubqueriesSeeTheSignedInUser) {
    as(kAlice);
    run(insertQuery("note_relations",
                    {QJsonObject{{"id", 1}, {"source_id", alicePrivate}, {"target_id", aliceShared}},
                     QJsonObject{{"id", 2}, {"source_id", bobPrivate}, {"target_id", aliceShared}}}));
    // Both relations point at Alice's shared note and differ in their source. One row each for
    // Alice and Bob means the source note's owner decides: by target, Alice would see two.
    for (const auto& [user, expected] : {std::pair{kAlice, 1}, std::pair{kBob, 1}, std::pair{QString(), 0}}) {
        as(user);
        EXPECT_EQ(rows(selectQuery("note_relations")).size(), expected);
    }
    // No update rule: nobody may change a relation.
    as(kAlice);
    Query update;
    update.table = "note_relations";
    update.operation = Operation::Update;
    update.values = QJsonObject{{"target_id", alicePrivate}};
    update.returning = true;
    EXPECT_EQ(run(update).data.toArray().size(), 0);
}

}  // namespace
}  // namespace norv::test
