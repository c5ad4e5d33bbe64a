// The table declarations of backend/schema under the embedded engine: who reads and writes which rows,
// private columns, the like counter, and what deleting a row does to the rows that name it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <memory>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace norv::backend {
namespace {

// Runs the table rules against an embedded database in a temporary directory. SchemaFixture fills
// it through the client the tests use, signing in as each user in turn, so the seed rows have to
// pass the insert rules too. The user set by as() lives on the shared transport and holds for
// later requests until the next as(), so a test switches user before the step it wants judged.
// Tests then look at visible row counts, error codes and stored values, or delete a row and see
// what became of the rows naming it. Fresh ids also stand in for rows that do not exist.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Three users and a row or two in every table:
//   alice owns a shared note (with a folder) and a private note; bob likes, forks and asks to merge the
//   shared note, follows alice and mentions her; alice likes her private note and links both notes.
class SchemaFixture {
public:
    // Order matters here: a row is inserted after the rows it names, and as() comes before each
    // group because inserts are checked against the current user. The ids that come back are kept
    // so that tests can address the rows later.
    SchemaFixture()
        : transport_(std::make_shared<EmbeddedTransport>(
              dir_.path(), norv::test::sourcePath(QStringLiteral("backend/schema")))),
          client_(transport_) {
        // Each profile is inserted by its own user, since a profile for another id is refused.
        // Names and keys are built from the id, so a test can work out the expected value, such as
        // "key-" + alice, without reading it first.
        for (QString* user : {&alice, &bob, &carol}) {
            *user = newId();
            as(*user);
            insert("users", QJsonObject{{"id", *user},
                                        {"user_name", QStringLiteral("name-") + *user},
                                        {"openai_api_key", QStringLiteral("key-") + *user},
                                        {"message_lock_number", 1234}});
        }
        as(alice);
        folder =
            insert("folders", QJsonObject{{"creator_id", alice}, {"folder_name", "폴더"}})["id"].toString();
        sharedNote = insert("notes", QJsonObject{{"title", "shared"},
                                                 {"creator_id", alice},
                                                 {"is_shared", true},
                                                 {"can_fork", true},
                                                 {"folder_id", folder}})["id"]
                         .toString();
        // is_shared is left out, and the note then counts as private: alice sees two notes, bob
        // one.
        privateNote =
            insert("notes", QJsonObject{{"title", "private"}, {"creator_id", alice}})["id"].toString();
        insert("note_likes", QJsonObject{{"note_id", privateNote}, {"user_id", alice}});
        // The targets are fresh ids that no note has, and the inserts still succeed, so a link may
        // point at nothing. One link leaves each note, which lets a test tell the shared note's
        // link from the private one's.
        for (const QString& source : {sharedNote, privateNote})
            insert(
                "note_relations",
                QJsonObject{{"source_note_id", source}, {"target_note_id", newId()}, {"creator_id", alice}});

        as(bob);
        bobLike =
            insert("note_likes", QJsonObject{{"note_id", sharedNote}, {"user_id", bob}})["id"].toString();
        // Both forks must exist before the merge request below, which names one as the earlier
        // version and the other as the edited one.
        previousFork = insert("note_forks", fork("shared"))["id"].toString();
        editedFork = insert("note_forks", fork("edited"))["id"].toString();
        request = insert("merge_requests", QJsonObject{{"original_note_id", sharedNote},
                                                       {"previous_version_note_id", previousFork},
                                                       {"forked_note_id", editedFork},
                                                       {"title", "t"},
                                                       {"description", "d"},
                                                       {"creator_id", bob},
                                                       {"status", "open"}})["id"]
                      .toString();
        insert("user_follows", QJsonObject{{"follower_id", bob}, {"following_id", alice}});
        // comment_id is a fresh id and board_id holds a note's id, so this insert relies on
        // neither naming a stored comment or board.
        mention = insert("mentions", QJsonObject{{"id", newId()},
                                                 {"comment_id", newId()},
                                                 {"from_user_id", bob},
                                                 {"to_user_id", alice},
                                                 {"board_id", sharedNote},
                                                 {"content", "@alice"}})["id"]
                      .toString();
    }

    // An empty text means nobody is signed in. The choice lasts until the next call, also across
    // helpers that call as() themselves.
    void as(const QString& user) { transport_->setUserId(user); }
    // Waits for the request and returns its value. A refused request surfaces as a thrown
    // BackendError, which errorCode() turns into a text; elsewhere it fails the test unless the
    // test catches it.
    QJsonValue run(const FilterBuilder& builder) { return norv::test::wait(builder.execute()); }
    // Asks for the stored row back, so a caller can read the "id" even when the given row had
    // none.
    QJsonObject insert(const QString& table, const QJsonObject& row) {
        return run(client_.from(table).insert(row).select().single()).toObject();
    }
    // The error code of a request, or an empty text when it succeeded.
    QString errorCode(const FilterBuilder& builder) {
        // Only BackendError is turned into a code; another exception leaves this method and fails
        // the test.
        try {
            run(builder);
        } catch (const BackendError& error) {
            return error.code;
        }
        return {};
    }
    // Sends no filter, so the size of the result is what the read rules leave to the current user.
    QJsonArray rows(const QString& table) { return run(client_.from(table).select()).toArray(); }
    // The creator is fixed to bob and the original to the shared note, so call it after both ids
    // are set and while signed in as bob.
    QJsonObject fork(const QString& title) const {
        return {{"title", title},
                {"content", QJsonArray{}},
                {"creator_id", bob},
                {"original_note_id", sharedNote}};
    }
    const BackendClient& client() const { return client_; }
    // Lets a test open the database file itself, past the client and its rules.
    QString dataFolder() const { return dir_.path(); }

    // Public because WriteCase picks a user and a row through pointers to these members. The
    // values differ in every fixture, as they are made when it is built.
    QString alice, bob, carol;
    QString folder, sharedNote, privateNote, bobLike, previousFork, editedFork, request, mention;

private:
    // The order of these members matters: the transport is built from the directory's path and the
    // client from the transport. They are destroyed in reverse, so the client and the fixture's
    // hold on the transport go before the directory is removed.
    QTemporaryDir dir_;
    std::shared_ptr<EmbeddedTransport> transport_;
    BackendClient client_;
};

class SchemaRulesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new test object for each test, so each starts from the same seed and
    // what one test deletes is still there in the next.
    SchemaFixture db;
};

TEST_F(SchemaRulesTest, EachUserSeesTheRowsTheRulesAllow) {
    struct Case {
        const char* table;
        QString viewer;
        int visible;
    };
    // Counts follow from the seed. Of the two likes, alice sees both, while carol sees only the
    // one on the shared note, as the other sits on a private note. Both forks are bob's, and alice
    // sees them as owner of the original, while carol sees none. An empty viewer is nobody signed
    // in, who still sees profiles and the shared note but no follows.
    const QList<Case> cases = {
        {"users", {}, 3},
        {"users", db.carol, 3},
        {"user_follows", {}, 0},
        {"user_follows", db.carol, 1},
        {"notes", db.alice, 2},
        {"notes", db.bob, 1},
        {"notes", {}, 1},
        {"folders", db.alice, 1},
        {"folders", db.bob, 0},
        {"note_relations", db.alice, 2},
        {"note_relations", db.carol, 1},
        {"note_likes", db.alice, 2},
        {"note_likes", db.carol, 1},
        {"note_forks", db.bob, 2},
        {"note_forks", db.alice, 2},
        {"note_forks", db.carol, 0},
        {"merge_requests", db.bob, 1},
        {"merge_requests", db.alice, 1},
        {"merge_requests", db.carol, 0},
        {"mentions", db.alice, 1},
        {"mentions", db.bob, 1},
        {"mentions", db.carol, 0},
    };
    for (const Case& c : cases) {
        db.as(c.viewer);
        EXPECT_EQ(db.rows(QLatin1String(c.table)).size(), c.visible)
            << c.table << " as " << c.viewer.toStdString();
    }
}

TEST_F(SchemaRulesTest, PrivateProfileColumnsReachOnlyTheirOwner) {
    for (const QString& viewer : {QString(), db.alice, db.bob}) {
        db.as(viewer);
        const bool own = viewer == db.alice;
        // single() expects exactly one row, so a viewer other than alice must still get her
        // profile; only the private columns in it are blanked.
        const QJsonObject row =
            db.run(db.client().from("users").select().eq("id", db.alice).single()).toObject();
        EXPECT_EQ(row["user_name"].toString(), "name-" + db.alice);
        // toString() gives an empty text for a null value, which is what other viewers are
        // expected to get.
        EXPECT_EQ(row["openai_api_key"].toString(), own ? "key-" + db.alice : QString())
            << viewer.toStdString();
        // isNull() is false for a missing key, so for other viewers the column has to be present
        // and null, not just left out. Only the owner gets the number.
        EXPECT_EQ(row["message_lock_number"].isNull(), !own);
        // Nothing about the value leaks through a filter either.
        const QJsonArray found =
            db.run(db.client().from("users").select("id").eq("openai_api_key", "key-" + db.alice)).toArray();
        EXPECT_EQ(found.size(), own ? 1 : 0) << viewer.toStdString();
    }
}

TEST_F(SchemaRulesTest, InsertsAreCheckedAgainstTheRules) {
    struct Case {
        const char* name;
        QString user;
        const char* table;
        QJsonObject row;
        const char* code;  // "" when the insert succeeds
    };
    // An id without a profile. In the "taken user name" case this user inserts a profile for
    // itself, so ownership is in order and only the name clashes, giving 23505 instead of 42501.
    const QString nobody = newId();
    // The codes are PostgreSQL's: 42501 is insufficient privilege, 23505 a unique violation. The
    // fixture already has bob following alice and liking the shared note, yet the two repeats
    // differ: a second follow is accepted, a second like is not. All cases share one database, so
    // a row that was accepted stays there for the cases after it.
    const QList<Case> cases = {
        {"profile of someone else", db.bob, "users", {{"id", nobody}, {"user_name", "x"}}, "42501"},
        {"taken user name", nobody, "users", {{"id", nobody}, {"user_name", "name-" + db.bob}}, "23505"},
        {"note for another creator", db.bob, "notes", {{"title", "x"}, {"creator_id", db.alice}}, "42501"},
        {"folder for another creator",
         db.bob,
         "folders",
         {{"folder_name", "x"}, {"creator_id", db.alice}},
         "42501"},
        {"follow as someone else",
         db.bob,
         "user_follows",
         {{"follower_id", db.alice}, {"following_id", db.carol}},
         "42501"},
        {"second follow of the same user",
         db.bob,
         "user_follows",
         {{"follower_id", db.bob}, {"following_id", db.alice}},
         ""},
        {"follow of a user without profile",
         db.bob,
         "user_follows",
         {{"follower_id", db.bob}, {"following_id", nobody}},
         ""},
        {"like of a shared note",
         db.carol,
         "note_likes",
         {{"note_id", db.sharedNote}, {"user_id", db.carol}},
         ""},
        {"like of a private note",
         db.bob,
         "note_likes",
         {{"note_id", db.privateNote}, {"user_id", db.bob}},
         "42501"},
        {"like in another's name",
         db.bob,
         "note_likes",
         {{"note_id", db.sharedNote}, {"user_id", db.alice}},
         "42501"},
        {"second like of one note",
         db.bob,
         "note_likes",
         {{"note_id", db.sharedNote}, {"user_id", db.bob}},
         "23505"},
        {"fork of a shared note",
         db.carol,
         "note_forks",
         {{"title", "f"}, {"creator_id", db.carol}, {"original_note_id", db.sharedNote}},
         ""},
        {"fork of a private note",
         db.bob,
         "note_forks",
         {{"title", "f"}, {"creator_id", db.bob}, {"original_note_id", db.privateNote}},
         "42501"},
        {"merge request born merged",
         db.bob,
         "merge_requests",
         {{"original_note_id", db.sharedNote},
          {"previous_version_note_id", db.previousFork},
          {"forked_note_id", db.editedFork},
          {"title", "t"},
          {"description", "d"},
          {"creator_id", db.bob},
          {"status", "merged"}},
         "42501"},
        {"merge request in another's name",
         db.bob,
         "merge_requests",
         {{"original_note_id", db.sharedNote},
          {"previous_version_note_id", db.previousFork},
          {"forked_note_id", db.editedFork},
          {"title", "t"},
          {"description", "d"},
          {"creator_id", db.carol}},
         "42501"},
        {"mention in another's name",
         db.bob,
         "mentions",
         {{"comment_id", nobody}, {"from_user_id", db.carol}, {"to_user_id", db.alice}, {"board_id", nobody}},
         "42501"},
        {"mention by its author",
         db.carol,
         "mentions",
         {{"comment_id", nobody}, {"from_user_id", db.carol}, {"to_user_id", db.bob}, {"board_id", nobody}},
         ""},
        {"relation for another creator",
         db.bob,
         "note_relations",
         {{"source_note_id", db.sharedNote}, {"target_note_id", nobody}, {"creator_id", db.alice}},
         "42501"},
    };
    for (const Case& c : cases) {
        db.as(c.user);
        // No row is asked back here, unlike in db.insert(), so the code reports on the insert
        // without a read of the new row.
        EXPECT_EQ(db.errorCode(db.client().from(QLatin1String(c.table)).insert(c.row)),
                  QString::fromLatin1(c.code))
            << c.name;
    }
}

// One update or delete by one user, and whether it took effect; each case on fresh data.
struct WriteCase {
    const char* name;
    // Pointers to members, because the parameters are built before any fixture exists and its ids
    // are random. The test resolves them against its own fixture with db.*.
    QString SchemaFixture::*user;
    const char* table;
    QString SchemaFixture::*row;
    QJsonObject values;  // empty: delete the row
    // Tells whether the write must change the stored row. When false, the request may either fail
    // with 42501 or succeed while touching no row.
    bool applies;
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name, where it would
// otherwise dump the bytes of the struct. It has to stay in the namespace of WriteCase.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

class SchemaWriteTest : public ::testing::TestWithParam<WriteCase> {
protected:
    SchemaFixture db;
};

TEST_P(SchemaWriteTest, WritesReachOnlyPermittedRows) {
    const WriteCase& c = GetParam();
    const QString table = QLatin1String(c.table);
    const QString id = db.*c.row;
    db.as(db.*c.user);
    // Stays null when the request throws. toArray() then gives an empty array, so a refused write
    // counts as zero rows, the same as one that matched nothing.
    QJsonValue written;
    try {
        // select() makes the write return the rows it touched, which is how a write that silently
        // matched nothing is told from one that took effect.
        written = c.values.isEmpty() ? db.run(db.client().from(table).remove().eq("id", id).select())
                                     : db.run(db.client().from(table).update(c.values).eq("id", id).select());
    } catch (const BackendError& error) {
        EXPECT_EQ(error.code, QStringLiteral("42501"));  // a change the rules refuse takes no effect
    }
    EXPECT_EQ(written.toArray().size(), c.applies ? 1 : 0);

    // Read back as the row's owner, who always sees it.
    db.as(table == "mentions" || table == "note_forks" || table == "merge_requests" ? db.bob : db.alice);
    // maybeSingle() accepts zero rows and gives null for them, so the same read serves a row that
    // was deleted and one that is still there.
    const QJsonValue stored = db.run(db.client().from(table).select().eq("id", id).maybeSingle());
    // After a delete the row is gone exactly when the case applies, and there are no columns to
    // compare.
    if (c.values.isEmpty()) {
        EXPECT_EQ(stored.isNull(), c.applies);
        return;
    }
    // For a refused update each column must differ from the attempted value, so a case with
    // applies = false has to use values the seed does not hold already: "new" works for the title
    // because the note starts as "shared".
    for (auto it = c.values.begin(); it != c.values.end(); ++it)
        EXPECT_EQ(stored[it.key()] == QJsonValue(it.value()), c.applies) << it.key().toStdString();
}

// Cases come in contrasting groups, so that a rule is seen both to allow and to refuse. The note's
// owner may merge a request but not delete it, while its requester may delete it but not merge it.
// Likewise the recipient of a mention may mark it read but not delete it, and its author may not
// mark it read. A new case should bring its counterpart along.
INSTANTIATE_TEST_SUITE_P(
    Declarations, SchemaWriteTest,
    ::testing::Values(
        WriteCase{"owner renames note",
                  &SchemaFixture::alice,
                  "notes",
                  &SchemaFixture::sharedNote,
                  {{"title", "new"}},
                  true},
        WriteCase{"reader renames shared note",
                  &SchemaFixture::bob,
                  "notes",
                  &SchemaFixture::sharedNote,
                  {{"title", "new"}},
                  false},
        WriteCase{"reader deletes shared note",
                  &SchemaFixture::bob,
                  "notes",
                  &SchemaFixture::sharedNote,
                  {},
                  false},
        WriteCase{"other user edits profile",
                  &SchemaFixture::bob,
                  "users",
                  &SchemaFixture::alice,
                  {{"is_online", true}},
                  false},
        WriteCase{"user edits own profile",
                  &SchemaFixture::alice,
                  "users",
                  &SchemaFixture::alice,
                  {{"is_online", true}},
                  true},
        WriteCase{"other user moves folder",
                  &SchemaFixture::bob,
                  "folders",
                  &SchemaFixture::folder,
                  {{"folder_name", "moved"}},
                  false},
        WriteCase{"note owner accepts request",
                  &SchemaFixture::alice,
                  "merge_requests",
                  &SchemaFixture::request,
                  {{"status", "merged"}},
                  true},
        WriteCase{"requester accepts own request",
                  &SchemaFixture::bob,
                  "merge_requests",
                  &SchemaFixture::request,
                  {{"status", "merged"}},
                  false},
        WriteCase{"stranger rejects request",
                  &SchemaFixture::carol,
                  "merge_requests",
                  &SchemaFixture::request,
                  {{"status", "rejected"}},
                  false},
        WriteCase{"requester withdraws request",
                  &SchemaFixture::bob,
                  "merge_requests",
                  &SchemaFixture::request,
                  {},
                  true},
        WriteCase{"note owner deletes request",
                  &SchemaFixture::alice,
                  "merge_requests",
                  &SchemaFixture::request,
                  {},
                  false},
        WriteCase{"requester deletes fork",
                  &SchemaFixture::bob,
                  "note_forks",
                  &SchemaFixture::editedFork,
                  {},
                  true},
        WriteCase{"note owner edits fork",
                  &SchemaFixture::alice,
                  "note_forks",
                  &SchemaFixture::editedFork,
                  {{"title", "x"}},
                  false},
        WriteCase{"recipient marks mention read",
                  &SchemaFixture::alice,
                  "mentions",
                  &SchemaFixture::mention,
                  {{"is_read", true}},
                  true},
        WriteCase{"author marks mention read",
                  &SchemaFixture::bob,
                  "mentions",
                  &SchemaFixture::mention,
                  {{"is_read", true}},
                  false},
        WriteCase{"recipient deletes mention",
                  &SchemaFixture::alice,
                  "mentions",
                  &SchemaFixture::mention,
                  {},
                  false},
        WriteCase{"liker removes like", &SchemaFixture::bob, "note_likes", &SchemaFixture::bobLike, {}, true},
        WriteCase{"note owner removes like",
                  &SchemaFixture::alice,
                  "note_likes",
                  &SchemaFixture::bobLike,
                  {},
                  false}),
    norv::test::CaseName());

TEST_F(SchemaRulesTest, UnknownMergeRequestStatusIsRefused) {
    // Alice owns the note and may set this same request to "merged", so the refusal here comes
    // from the status value and not from who asks.
    db.as(db.alice);
    EXPECT_EQ(
        db.errorCode(db.client().from("merge_requests").update({{"status", "closed"}}).eq("id", db.request)),
        QStringLiteral("42501"));
}

// The note screen lists the creators of a shared note's merged requests as its contributors.
TEST_F(SchemaRulesTest, ReadersOfASharedNoteSeeItsMergedRequests) {
    // Alice also merges a request of her own on her private note.
    db.as(db.alice);
    // A request names two forks, an earlier version and an edited one, and both must be in place
    // before it is inserted.
    QString forks[2];
    for (QString& fork : forks)
        fork = db.insert("note_forks", {{"title", "f"},
                                        {"content", QJsonArray{}},
                                        {"creator_id", db.alice},
                                        {"original_note_id", db.privateNote}})["id"]
                   .toString();
    // The status is left out, so the request starts with whatever the declaration gives it, and
    // merge() below sets it to "merged".
    const QString privateRequest = db.insert("merge_requests", {{"original_note_id", db.privateNote},
                                                                {"previous_version_note_id", forks[0]},
                                                                {"forked_note_id", forks[1]},
                                                                {"creator_id", db.alice}})["id"]
                                       .toString();
    // Alice owns both notes, so she can merge either request. The call leaves her signed in, which
    // does no harm because visible() sets its own user each time.
    const auto merge = [&](const QString& request) {
        db.as(db.alice);
        db.run(db.client().from("merge_requests").update({{"status", "merged"}}).eq("id", request));
    };
    // Returns ids and not a count, so that the private note's request showing up in place of the
    // shared one would be noticed.
    const auto visible = [&](const QString& viewer) {
        db.as(viewer);
        QStringList ids;
        for (const QJsonValue row : db.rows("merge_requests")) ids.append(row["id"].toString());
        return ids;
    };
    // Open: only the requester and the note's owner.
    EXPECT_EQ(visible(db.carol), QStringList());
    EXPECT_EQ(visible({}), QStringList());
    merge(db.request);
    // Both requests are merged from here on, yet carol, bob and a signed-out reader get only the
    // shared note's. Being merged does not open a request to others while its note is private.
    merge(privateRequest);
    EXPECT_EQ(visible(db.carol), QStringList{db.request});
    EXPECT_EQ(visible({}), QStringList{db.request});
    EXPECT_EQ(visible(db.bob), QStringList{db.request});
    // Alice owns both notes and sees both requests. Only the number is compared, as the query asks
    // for no order.
    EXPECT_EQ(visible(db.alice).size(), 2);
}

TEST_F(SchemaRulesTest, LikesCountFollowsTheLikesAndIgnoresClients) {
    db.as(db.alice);
    // The client sends a count of 7 for a note nobody has liked yet. The insert is accepted, but
    // the first read below must give 0.
    const QString note =
        db.insert("notes",
                  {{"title", "n"}, {"creator_id", db.alice}, {"is_shared", true}, {"likes_count", 7}})["id"]
            .toString();
    // Reads the stored counter and, beside it, a count taken over the likes themselves, so the two
    // can be compared. The embedded count arrives as an array with one object, hence [0]["count"]
    // below.
    auto likes = [&] {
        return db.run(db.client()
                          .from("notes")
                          .select("likes_count, note_likes: note_likes (count)")
                          .eq("id", note)
                          .single());
    };
    EXPECT_EQ(likes()["likes_count"].toInteger(), 0);
    for (const QString& user : {db.bob, db.carol}) {
        db.as(user);
        db.insert("note_likes", {{"note_id", note}, {"user_id", user}});
    }
    db.as(db.alice);
    // The update must go through, since run() would throw on an error, but the 50 is dropped: two
    // users have liked the note, so the counter stays at 2.
    db.run(db.client().from("notes").update({{"likes_count", 50}, {"title", "n2"}}).eq("id", note));
    EXPECT_EQ(likes()["likes_count"].toInteger(), 2);
    EXPECT_EQ(likes()["note_likes"][0]["count"].toInteger(), 2);

    db.as(db.bob);
    // Bob takes back his own like, which leaves carol's: 2 - 1 = 1. He can read the counter
    // afterwards because the note is shared.
    db.run(db.client().from("note_likes").remove().eq("note_id", note).eq("user_id", db.bob));
    EXPECT_EQ(likes()["likes_count"].toInteger(), 1);
}

TEST_F(SchemaRulesTest, DeletingANoteKeepsRequestsAndForksForTheRequester) {
    db.as(db.alice);
    db.run(db.client().from("notes").remove().eq("id", db.sharedNote));
    db.as(db.bob);
    // Read as bob, who made the request and the forks. They outlive the note and only lose their
    // reference to it, so code that shows them has to cope with a null original_note_id.
    EXPECT_TRUE(db.rows("merge_requests").at(0).toObject().value("original_note_id").isNull());
    for (const QJsonValue fork : db.rows("note_forks"))
        EXPECT_TRUE(fork.toObject().value("original_note_id").isNull());
    EXPECT_TRUE(
        db.run(db.client().from("note_likes").select().eq("note_id", db.sharedNote)).toArray().isEmpty());
    // Links made in the note are the client's to clean up, and the owner no longer sees the request.
    db.as(db.alice);
    EXPECT_EQ(db.rows("note_relations").size(), 2);
    EXPECT_TRUE(db.rows("merge_requests").isEmpty());
}

TEST_F(SchemaRulesTest, DeletingAFolderLeavesItsNotesNamingIt) {
    db.as(db.alice);
    db.run(db.client().from("folders").remove().eq("id", db.folder));
    const QJsonObject note =
        db.run(db.client().from("notes").select().eq("id", db.sharedNote).single()).toObject();
    // The id is neither cleared nor does it take the note along, so a note's folder_id can name a
    // folder that no longer exists.
    EXPECT_EQ(note["folder_id"].toString(), db.folder);
}

TEST_F(SchemaRulesTest, DeletingAForkTakesItsRequestAlong) {
    db.as(db.bob);
    // The edited fork is the one the request wants merged. Deleting it removes the request, while
    // the previous version stays: of bob's two forks, one is left.
    db.run(db.client().from("note_forks").remove().eq("id", db.editedFork));
    EXPECT_TRUE(db.rows("merge_requests").isEmpty());
    EXPECT_EQ(db.rows("note_forks").size(), 1);
}

TEST_F(SchemaRulesTest, DeletingAnAccountRemovesItsRows) {
    db.as(db.bob);
    db.run(db.client().from("users").remove().eq("id", db.bob));
    // Alice is a good witness here: before the delete she could see the mention, the request and
    // both forks, so empty results mean the rows are gone and not just hidden from her. Her own
    // like on the private note remains out of two, and two of three profiles.
    db.as(db.alice);
    EXPECT_TRUE(db.rows("mentions").isEmpty());
    EXPECT_TRUE(db.rows("merge_requests").isEmpty());
    EXPECT_TRUE(db.rows("note_forks").isEmpty());
    EXPECT_EQ(db.rows("note_likes").size(), 1);
    EXPECT_EQ(db.rows("users").size(), 2);
}

// `count` comments of `board` by the current user, each answering the one before when `chained`, in one
// insert.
QString addComments(SchemaFixture& db, const QString& board, int count, bool chained) {
    // Rows go into the array parent first. With count 3 and chained, the ids A, B and C get the
    // parents null, A and B, and A is returned; unchained, each parent is null. The creator is
    // fixed to alice, so call this while signed in as her.
    QJsonArray rows;
    QString parent;
    QString first;
    for (int i = 0; i < count; ++i) {
        const QString id = newId();
        if (first.isEmpty()) first = id;
        rows.append(QJsonObject{{"id", id},
                                {"board_id", board},
                                {"creator_id", db.alice},
                                {"parent_id", parent.isEmpty() ? QJsonValue() : QJsonValue(parent)},
                                {"content", QString::number(i)}});
        if (chained) parent = id;
    }
    db.run(db.client().from("comments").insert(rows));
    return first;
}

TEST_F(SchemaRulesTest, DeletingACommentOrItsPostTakesAReplyChainOfAnyDepth) {
    db.as(db.alice);
    const QString board =
        db.insert("boards", QJsonObject{{"title", "t"}, {"creator_id", db.alice}})["id"].toString();
    // SQLite limits trigger recursion to 1000 levels by default and counts foreign key actions
    // towards it, so 5000 replies, each below the last, go well past what a plain cascade can
    // follow. The 20 comments after it hang on no parent and show that only the chain is removed.
    const QString chain = addComments(db, board, 5000, true);
    addComments(db, board, 20, false);
    db.as(db.bob);
    // Bob did not write the comment, so his delete matches nothing and raises no error. All 5000 +
    // 20 comments remain.
    db.run(db.client().from("comments").remove().eq("id", chain));
    EXPECT_EQ(db.rows("comments").size(), 5020);
    db.as(db.alice);
    // The same request by the author removes the first comment and the 4999 replies under it,
    // leaving the 20 separate ones.
    db.run(db.client().from("comments").remove().eq("id", chain));
    EXPECT_EQ(db.rows("comments").size(), 20);
    // A second long chain joins the 20 left over, so deleting the board has to clear deep and flat
    // comments together.
    addComments(db, board, 5000, true);
    db.run(db.client().from("boards").remove().eq("id", board));
    EXPECT_TRUE(db.rows("comments").isEmpty());
    EXPECT_TRUE(db.rows("boards").isEmpty());
}

TEST_F(SchemaRulesTest, EveryForeignKeyHasAnIndexThatLeadsWithIt) {
    // Must match the name under which the embedded backend keeps its database in the data folder.
    // The open below is read-only and creates nothing, so a wrong name fails the assertion.
    const QString file = QDir(db.dataFolder()).filePath(QStringLiteral("norvendale.sqlite3"));
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Lists, as table.column, each foreign key column that no index has as its first column; seqno
    // 0 is the first place in an index. A column further back does not count: an index on (a, b)
    // serves lookups by a but not by b alone. Without a leading index SQLite has to scan the child
    // table for each parent row deleted.
    const char* const sql =
        "SELECT m.name || '.' || k.\"from\" FROM sqlite_master AS m, pragma_foreign_key_list(m.name) AS k "
        "WHERE m.type = 'table' AND NOT EXISTS (SELECT 1 FROM pragma_index_list(m.name) AS l, "
        "pragma_index_info(l.name) AS i WHERE i.seqno = 0 AND i.name = k.\"from\") ORDER BY 1";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr), SQLITE_OK);
    QStringList unindexed;
    // The text SQLite returns is valid only until the next step, so each name is copied into a
    // QString at once.
    while (sqlite3_step(statement) == SQLITE_ROW)
        unindexed << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // The statement goes before the connection, because sqlite3_close() refuses to close while a
    // statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    // Comparing lists instead of counts makes a failure print the columns that need an index.
    EXPECT_EQ(unindexed, QStringList());
}

}  // namespace
}  // namespace norv::backend
