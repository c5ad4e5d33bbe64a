/*
 * Exercises a spaces repository through its own calls and then checks the outcome in the backend
 * itself, in table rows and stored objects as well as in returned values. Tests seed data as
 * whichever user is signed in at that moment, so the order of signIn calls decides who owns,
 * uploads or deletes. Rows are addressed by the id that addSpaceRow returns, while objects sit in
 * a folder named by the string given to it. Two plain tests at the end need no backend: they check
 * how storage paths are built and how a space model converts to and from JSON.
 */
#include "app/features/command/repo/spaces_repository.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include "app/features/command/models/space_model.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Every case runs over the embedded transport and over the http transport against the fake hosted project.
class SpacesRepositoryTest : public TwoUsersTest {
protected:
    // The base fixture sets up first and the repository is read afterwards, so each test starts
    // with one obtained after its own set-up.
    void SetUp() override {
        TwoUsersTest::SetUp();
        repo = norv::container().read(spacesRepositoryProvider);
    }

    // Inserts the membership directly rather than through addMember, so listing and deletion tests
    // do not depend on that method. The insert runs as the current user; callers here are signed
    // in as the space's owner.
    static void addMemberRow(const QString& space, const QString& user) {
        wait(backend()
                 .from(QStringLiteral("space_members"))
                 .insert(QJsonObject{{"space_id", space}, {"user_id", user}})
                 .execute());
    }
    // The content is derived from the path, so a download shows which object it came from:
    // "mine/a.txt" holds "bytes of mine/a.txt".
    static void upload(const QString& path) {
        wait(backend()
                 .storage()
                 .from(QStringLiteral("space_files"))
                 .upload(path, QByteArray("bytes of ") + path.toUtf8()));
    }
    // Returns names relative to the folder, sorted so that comparisons do not depend on listing
    // order. It makes a single list call, so use it for small folders; the 205-object test uses
    // keysUnder instead.
    static QStringList stored(const QString& folder) {
        QStringList names;
        for (const auto& file : wait(backend().storage().from(QStringLiteral("space_files")).list(folder)))
            names.append(file.name);
        names.sort();
        return names;
    }
    // Keeps the order as returned, because that order is part of what the listing test checks.
    static QStringList titles(const QList<SpaceModel>& spaces) {
        QStringList out;
        for (const SpaceModel& space : spaces) out.append(space.title);
        return out;
    }
    static int rowCount(const QString& table, const QString& column, const QString& value) {
        return int(wait(backend().from(table).select().eq(column, value).execute()).toArray().size());
    }

    std::shared_ptr<SpacesRepository> repo;
};

TEST_P(SpacesRepositoryTest, AUserSeesOwnedThenMemberThenPublicSpacesWithTheirMembers) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobOpen = addSpaceRow(bob, QStringLiteral("bob-open"), QStringLiteral("public"));
    const QString bobMembers =
        addSpaceRow(bob, QStringLiteral("bob-members"), QStringLiteral("members_only"));
    const QString bobClosed = addSpaceRow(bob, QStringLiteral("bob-closed"), QStringLiteral("private"));
    addSpaceRow(bob, QStringLiteral("bob-others"), QStringLiteral("members_only"));
    addMemberRow(bobMembers, ann);
    addMemberRow(bobClosed, ann);  // a membership does not open a private space
    signIn(QStringLiteral("ann@example.com"));
    // Ann owns nothing yet, so the two are bob-members, through her membership, and bob-open,
    // which is public. bob-others is members_only without her, and bob-closed stays out despite
    // her row.
    EXPECT_TRUE(wait(repo->getUserSpaces(ann)).size() == 2);
    const QString annMembers =
        addSpaceRow(ann, QStringLiteral("ann-members"), QStringLiteral("members_only"));
    addSpaceRow(ann, QStringLiteral("ann-closed"), QStringLiteral("private"));
    addMemberRow(annMembers, ann);  // listed once, among the owned

    // Owned spaces come first, then bob-members, then bob-open. ann-members qualifies both as
    // owned and by membership, so without removal of duplicates it would show up twice.
    const QList<SpaceModel> spaces = wait(repo->getUserSpaces(ann));
    EXPECT_EQ(titles(spaces), (QStringList{"ann-members", "ann-closed", "bob-members", "bob-open"}));
    EXPECT_EQ(spaces[0].members, QStringList{ann});
    EXPECT_EQ(spaces[2].members, QStringList{ann});
    EXPECT_EQ(spaces[3].id, bobOpen);
    EXPECT_EQ(spaces[3].visibility, QStringLiteral("public"));
    EXPECT_EQ(spaces[3].ownerId, bob);
    // Another user with nothing of their own sees the public space only.
    EXPECT_EQ(titles(wait(repo->getUserSpaces(QUuid::createUuid().toString(QUuid::WithoutBraces)))),
              QStringList{"bob-open"});
}

TEST_P(SpacesRepositoryTest, MembersAreAddedOnceAndListedWithTheirProfiles) {
    signIn(QStringLiteral("ann@example.com"));
    const QString space = addSpaceRow(ann, QStringLiteral("team"), QStringLiteral("members_only"));
    wait(repo->addMember(space, bob));
    // Adding the same user again must neither throw nor leave a second row; the size check below
    // expects exactly one.
    wait(repo->addMember(space, bob));
    const QList<QJsonObject> members = wait(repo->getMembers(space));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].value("role").toString(), QStringLiteral("member"));
    EXPECT_EQ(members[0].value("users").toObject().value("user_name").toString(), QStringLiteral("bob"));
    // The same membership is read two ways: getMembers gives row objects with the profile nested
    // under "users", while the space model carries bare user ids.
    EXPECT_EQ(wait(repo->getSpaceById(space)).members, QStringList{bob});
    wait(repo->removeMember(space, bob));
    EXPECT_TRUE(wait(repo->getMembers(space)).isEmpty());

    norv::test::ConsoleCapture console;
    // An update with no fields completes normally and only reports on the console that there is
    // nothing to update. The capture is created before the call so that it sees the message.
    wait(repo->updateSpace(space, {}));
    EXPECT_TRUE(console.contains(QStringLiteral("업데이트할 내용이 없음")));
    wait(repo->updateSpace(space, {{"title", "renamed"}}));
    EXPECT_EQ(wait(repo->getSpaceById(space)).title, QStringLiteral("renamed"));
}

TEST_P(SpacesRepositoryTest, OnlyTheOwnerDeletesASpaceWithItsFolderRowsAndChunks) {
    signIn(QStringLiteral("ann@example.com"));
    const QString space = addSpaceRow(ann, QStringLiteral("doomed"), QStringLiteral("public"));
    // A second space of the same owner, there to show that deletion stays within one folder and
    // one space id.
    const QString kept = addSpaceRow(ann, QStringLiteral("kept"), QStringLiteral("public"));
    upload(QStringLiteral("doomed/f1"));
    upload(QStringLiteral("doomed/f2"));
    upload(QStringLiteral("kept/f1"));
    // Only f1 gets a row. f2 exists purely as an object, so it disappears only if deletion works
    // from the folder's contents and not just from the table.
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", "f1"}, {"space_id", space}})
             .execute());
    wait(backend()
             .from(QStringLiteral("space_documents"))
             .insert(QJsonObject{{"space_id", space}, {"file_id", "f1"}, {"embedding", QJsonArray{1, 0}}})
             .execute());

    signIn(QStringLiteral("bob@example.com"));
    norv::test::ConsoleCapture console;
    // Public visibility lets bob see the space but not delete it. The error is logged and also
    // reaches the caller.
    EXPECT_ANY_THROW(wait(repo->deleteSpace(space)));
    EXPECT_TRUE(console.contains(QStringLiteral("공간 삭제 오류: ")));
    signIn(QStringLiteral("ann@example.com"));
    // The failed attempt must have changed nothing: if objects or chunks were removed before
    // ownership was settled, the space would survive with its content gone.
    EXPECT_EQ(stored(QStringLiteral("doomed")), (QStringList{"f1", "f2"}));
    EXPECT_EQ(rowCount(QStringLiteral("space_documents"), QStringLiteral("space_id"), space), 1);

    wait(repo->deleteSpace(space));
    EXPECT_TRUE(stored(QStringLiteral("doomed")).isEmpty());
    EXPECT_EQ(stored(QStringLiteral("kept")), QStringList{"f1"});
    EXPECT_EQ(rowCount(QStringLiteral("spaces"), QStringLiteral("id"), space), 0);
    EXPECT_EQ(rowCount(QStringLiteral("space_files"), QStringLiteral("space_id"), space), 0);
    EXPECT_EQ(rowCount(QStringLiteral("space_documents"), QStringLiteral("space_id"), space), 0);
    EXPECT_EQ(rowCount(QStringLiteral("spaces"), QStringLiteral("id"), kept), 1);
}

// A listing gives one page (100 entries by default): the folder is read page by page, then emptied, members'
// uploads included.
TEST_P(SpacesRepositoryTest, DeletingASpaceRemovesEveryObjectOfItsFolderPastTheFirstPage) {
    signIn(QStringLiteral("ann@example.com"));
    const QString space = addSpaceRow(ann, QStringLiteral("big"), QStringLiteral("members_only"));
    addMemberRow(space, bob);
    // Ann uploads 204 objects, f000 to f203, and bob adds one. At 100 entries a page, 205 needs
    // three pages: 100, 100 and 5.
    constexpr int kObjects = 205;
    for (int i = 0; i < kObjects - 1; ++i) upload(QStringLiteral("big/f%1").arg(i, 3, 10, QLatin1Char('0')));
    signIn(QStringLiteral("bob@example.com"));
    upload(QStringLiteral("big/from-bob"));
    signIn(QStringLiteral("ann@example.com"));
    const auto bucket = backend().storage().from(QStringLiteral("space_files"));
    // An assertion rather than an expectation: with fewer objects seeded, the paging checks below
    // would prove nothing.
    ASSERT_EQ(wait(bucket.keysUnder(QStringLiteral("big"))).size(), kObjects);

    norv::test::ConsoleCapture console;
    // Drops the requests made while seeding, so the count below covers the deletion. The pointer
    // is tested first because there may be no hosted project in the current run.
    if (hostedProject) hostedProject->clearRequests();
    wait(repo->deleteSpace(space));
    EXPECT_TRUE(console.contains(QStringLiteral("스토리지 파일 205개 발견")));
    EXPECT_TRUE(wait(bucket.keysUnder(QStringLiteral("big"))).isEmpty());
    EXPECT_EQ(rowCount(QStringLiteral("spaces"), QStringLiteral("id"), space), 0);
    if (hostedProject) {
        // The objects go in one removal, not one each; then the folder's own path.
        int removals = 0;
        // Matches method and exact path, so requests to table endpoints and storage listings are
        // left out of the count.
        for (const auto& request : hostedProject->requests())
            if (request.method == "DELETE" && request.path == QLatin1String("/storage/v1/object/space_files"))
                ++removals;
        EXPECT_EQ(removals, 2);
    }
}

TEST_P(SpacesRepositoryTest, FileNamesNeverReachBeyondTheirSpacesFolder) {
    signIn(QStringLiteral("ann@example.com"));
    const QString space = addSpaceRow(ann, QStringLiteral("mine"), QStringLiteral("private"));
    addSpaceRow(ann, QStringLiteral("other"), QStringLiteral("private"));
    upload(QStringLiteral("mine/a.txt"));
    upload(QStringLiteral("other/b.txt"));
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", "f1"}, {"space_id", space}, {"file_name", "a.txt"}})
             .execute());

    // Each name climbs out of the folder if simply joined: "mine/x/../../other/b.txt" resolves to
    // "other/b.txt". The calls must finish without throwing and without removing anything.
    for (const QString& name :
         {QStringLiteral("../other/b.txt"), QStringLiteral(".."), QStringLiteral("x/../../other/b.txt")})
        wait(repo->deleteSpaceFile(space, QStringLiteral("mine"), name));
    // An empty folder name or ".." does not name a space's folder, so these calls must leave both
    // folders untouched, as checked below.
    wait(repo->deleteStorageFolder(QString()));
    wait(repo->deleteStorageFolder(QStringLiteral("..")));
    EXPECT_FALSE(
        wait(repo->downloadFile(QStringLiteral("mine"), QStringLiteral("../other/b.txt"))).has_value());
    EXPECT_EQ(stored(QStringLiteral("other")), QStringList{"b.txt"});
    EXPECT_EQ(stored(QStringLiteral("mine")), QStringList{"a.txt"});
    EXPECT_EQ(*wait(repo->downloadFile(QStringLiteral("mine"), QStringLiteral("a.txt"))),
              QByteArray("bytes of mine/a.txt"));

    // A name that is no row's id removes only its object; a row's id removes the object under its name too.
    wait(repo->deleteSpaceFile(space, QStringLiteral("mine"), QStringLiteral("f1")));
    // No object is called "mine/f1". The row with id f1 carries the name a.txt, and that is how
    // "mine/a.txt" gets removed, followed by the row itself.
    EXPECT_TRUE(stored(QStringLiteral("mine")).isEmpty());
    EXPECT_EQ(rowCount(QStringLiteral("space_files"), QStringLiteral("space_id"), space), 0);
}

// A download is held whole before it is written out: a stored file over the limit is not fetched at all.
TEST_P(SpacesRepositoryTest, AFileOverTheDownloadLimitIsNotFetched) {
    signIn(QStringLiteral("ann@example.com"));
    addSpaceRow(ann, QStringLiteral("big"), QStringLiteral("private"));
    const QByteArray bytes(2048, 'x');
    wait(backend().storage().from(QStringLiteral("space_files")).upload(QStringLiteral("big/f1"), bytes));
    // "f10" begins with "f1", so a size lookup that matched by prefix could confuse the two
    // objects.
    wait(backend().storage().from(QStringLiteral("space_files")).upload(QStringLiteral("big/f10"), "small"));
    norv::test::ConsoleCapture console;
    // The limit is inclusive: 2048 bytes against 2047 yields no value, while the same file against
    // 2048 is returned in full.
    EXPECT_FALSE(wait(repo->downloadFile(QStringLiteral("big"), QStringLiteral("f1"), 2047)).has_value());
    EXPECT_TRUE(console.contains(QStringLiteral("file too large to open: 2048 bytes")));
    EXPECT_EQ(wait(repo->downloadFile(QStringLiteral("big"), QStringLiteral("f1"), 2048)), bytes);
    // Only the object of that very name counts.
    EXPECT_EQ(wait(repo->downloadFile(QStringLiteral("big"), QStringLiteral("f10"), 100)),
              QByteArray("small"));
    EXPECT_EQ(wait(repo->downloadFile(QStringLiteral("big"), QStringLiteral("f1"))), bytes);
}

// GoogleTest runs TEST_P bodies only for an instantiated suite. The plain TEST cases below take no
// parameter and run once.
INSTANTIATE_TEST_SUITE_P(Transports, SpacesRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

TEST(SpacesStoragePaths, CandidatesAreTriedOnceEachAndStayInTheFolder) {
    struct Case {
        QString given;
        std::optional<QString> fileId, fileName;
        QStringList expected;
    };
    // The order is the given name, the id, id_name, then the plain name, with repeats dropped.
    // Given "a.txt" with id f1, the last candidate equals the first, leaving three. With "../x"
    // both the name and its id_name form are rejected, so only "s/f1" remains. An empty name or
    // one with a backslash yields no candidate.
    const QList<Case> cases = {
        {"a.txt", std::nullopt, std::nullopt, {"s/a.txt"}},
        {"f1", QStringLiteral("f1"), QStringLiteral("a.txt"), {"s/f1", "s/f1_a.txt", "s/a.txt"}},
        {"a.txt", QStringLiteral("f1"), QStringLiteral("a.txt"), {"s/a.txt", "s/f1", "s/f1_a.txt"}},
        {"../x", QStringLiteral("f1"), QStringLiteral("../x"), {"s/f1"}},
        {"", std::nullopt, QStringLiteral("a\\b"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpacesRepository::storageCandidates(QStringLiteral("s"), c.given, c.fileId, c.fileName),
                  c.expected)
            << c.given.toStdString();
    // The folder part is checked as well as the name: ".." or an empty folder gives nullopt even
    // when the name is fine.
    EXPECT_EQ(SpacesRepository::objectPath(QStringLiteral(".."), QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(SpacesRepository::objectPath(QString(), QStringLiteral("a")), std::nullopt);
}

TEST(SpaceModelTest, ReadsRowsWritesColumnsAndSaysHowLongAgo) {
    const SpaceModel space =
        SpaceModel::fromJson(QJsonObject{{"id", "s1"}, {"owner_id", "u1"}, {"members", QJsonArray{"u2"}}});
    // The row has no visibility or category, so these are the defaults; a row without visibility
    // reads as private.
    EXPECT_EQ(space.visibility, QStringLiteral("private"));
    EXPECT_EQ(space.category, QStringLiteral("내 공간"));
    EXPECT_EQ(space.members, QStringList{"u2"});
    // QJsonObject returns its keys sorted, hence the alphabetical list. The id and members are
    // read from a row but not written back.
    EXPECT_EQ(space.toJson().keys(),
              (QStringList{"category", "description", "owner_id", "storage_id", "title", "visibility"}));
    EXPECT_EQ(space.toDisplayMap().value("visibility"), QStringLiteral("비공개"));
    // One fixed moment serves both for building createdAt and for measuring the age, so a slow run
    // cannot shift a result.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        qint64 secondsAgo;
        const char* expected;
    };
    // Units are rounded down: 90 minutes gives one hour. Thirty seconds counts as just now, and so
    // does -600, which places createdAt ten minutes in the future.
    for (const Case& c : {Case{90 * 60, "1시간 전"}, Case{30, "방금 전"}, Case{3 * 86400, "3일 전"},
                          Case{5 * 60, "5분 전"}, Case{-600, "방금 전"}}) {
        SpaceModel made = space;
        made.createdAt = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(made.getTimeAgo(now), QString::fromUtf8(c.expected));
    }
}

}  // namespace
}  // namespace app::test
