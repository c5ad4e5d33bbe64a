/*
 * Drives NoteRepository against a test backend: notes, likes, folders, relations, streams and the
 * providers built on them, with the whole suite run once per transport kind. Two identities matter
 * throughout: the signed-in user, switched with signIn, and the user id passed as an argument; the
 * cases vary them separately to show that a write needs both to fit. Cases begin as ann, insert
 * rows through the note and insert helpers, and judge a write mostly by reading the row back. The
 * wait helper turns a task into a plain result, collect gathers what a stream emits, and
 * ConsoleCapture gathers errors that are printed.
 */
#include <QJsonDocument>
#include <QUuid>

#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/backend/backend_error.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Collects the console lines printed while it lives.
class ConsoleCapture {
public:
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and the
    // lines live in a static list. Clearing it here gives a new capture an empty start, and also
    // wipes what an outer capture still alive has gathered.
    ConsoleCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { lines().append(message); });
    }
    // Captures must end in the reverse order of their creation; otherwise the handler of one
    // already gone would be put back. Until then messages go to the list alone and do not reach
    // the usual output.
    ~ConsoleCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    // The handler in force before this capture, handed back to Qt by the destructor.
    QtMessageHandler previous_;
};

// What a stream delivered, split into values and error texts. Each list keeps its order of
// arrival, but how values and errors interleaved is lost.
template <typename T>
struct Collected {
    QList<T> values;
    QStringList errors;
};

// Listens to `stream` until `done` holds (or 8 s pass), keeping what it emitted.
template <typename T>
Collected<T> collect(const norv::Stream<T>& stream, const std::function<bool(const Collected<T>&)>& done,
                     const std::function<void()>& afterFirst = {}) {
    // Both listeners write here by reference, so it is declared before the subscription and is
    // destroyed after it.
    Collected<T> collected;
    // Limits afterFirst to one run, however many rounds find a value present.
    bool acted = false;
    norv::StreamSubscription subscription =
        stream.listen([&](const T& value) { collected.values.append(value); },
                      [&](std::exception_ptr error) { collected.errors.append(norv::describeError(error)); });
    // Checked on every round, so that afterFirst runs as soon as the first value is in.
    waitUntil([&] {
        if (!acted && afterFirst && !collected.values.isEmpty()) {
            // Raised before the call, because afterFirst may itself wait; the flag is then already
            // up if this check runs again meanwhile.
            acted = true;
            afterFirst();
        }
        return done(collected);
    });
    // The outcome of the wait is not looked at. After a timeout the caller gets whatever came in,
    // so cases assert the sizes before they use the values.
    return collected;
}

// Every case runs over the embedded transport and over the http transport against the fake hosted project.
class NoteRepositoryTest : public TwoUsersTest {
protected:
    // The base fixture has to be set up first, since the repository is built on the client that
    // backend() gives.
    void SetUp() override {
        TwoUsersTest::SetUp();
        repo = std::make_shared<NoteRepository>(backend());
    }

    // Builds a note without an id whose content is its title plus a newline. Creation times start
    // at 09:00 local time and grow by a minute per call, so the third note of a case gets 09:02
    // and lists come out in a known order. QTime wraps at midnight, so that holds for 900 notes. A
    // shared note is also forkable.
    NoteModel note(const QString& title, const QString& creator, bool shared = false,
                   std::optional<QString> folder = std::nullopt) {
        NoteModel n;
        n.title = title;
        n.content = QJsonArray{QJsonObject{{"insert", title + "\n"}}};
        n.creator = creator;
        n.folder = std::move(folder);
        n.shared = shared;
        n.forkable = shared;
        n.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return n;
    }

    // A missing id is recorded as a failure but does not stop the case: later steps then run with
    // an empty id.
    QString insert(const NoteModel& n) {
        const std::optional<QString> id = wait(repo->insertNote(n));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QString());
    }

    std::shared_ptr<NoteRepository> repo;
    // GoogleTest builds a new fixture object for each test, so the minutes start again from 0 in
    // every case.
    int counter = 0;
};

TEST_P(NoteRepositoryTest, InsertsReadsAndListsNotesByOwnerAndSharing) {
    // A random id with no folder row behind it: a note can be stored in a folder that does not
    // exist.
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString annPrivate = insert(note(QStringLiteral("ann private"), ann, false, folder));
    const QString annShared = insert(note(QStringLiteral("ann shared"), ann, true));
    signIn(QStringLiteral("bob@example.com"));
    insert(note(QStringLiteral("bob shared"), bob, true));
    insert(note(QStringLiteral("bob private"), bob));

    // The order follows the creation times: ann's notes have 09:00 and 09:01, bob's 09:02 and
    // 09:03. The wider list gains ann's shared note and still leaves out her private one.
    EXPECT_EQ(titles(wait(repo->fetchMyNotes(bob))), (QStringList{"bob shared", "bob private"}));
    EXPECT_EQ(titles(wait(repo->fetchAllAccessibleNotes(bob))),
              (QStringList{"ann shared", "bob shared", "bob private"}));

    const NoteModel read = wait(repo->getNote(annShared));
    EXPECT_EQ(read.id, annShared);
    EXPECT_EQ(read.creator, ann);
    EXPECT_TRUE(read.shared && read.forkable);
    EXPECT_EQ(read.content, (QJsonArray{QJsonObject{{"insert", "ann shared\n"}}}));
    // The time the app wrote without a zone comes back as the same moment.
    EXPECT_EQ(read.createdAt.toUTC(), QDateTime(QDate(2026, 1, 1), QTime(9, 1)).toUTC());

    // Another user's private note cannot be read, nor streamed.
    EXPECT_THROW(wait(repo->getNote(annPrivate)), norv::backend::BackendError);
    // Ends on a value as well as on an error, so a note delivered against the rules shows up at
    // once and not after the timeout.
    const auto streamed = collect<NoteModel>(repo->streamNote(annPrivate), [](const auto& c) {
        return !c.errors.isEmpty() || !c.values.isEmpty();
    });
    EXPECT_TRUE(streamed.values.isEmpty());
    EXPECT_EQ(streamed.errors, QStringList{"Note not found"});

    signIn(QStringLiteral("ann@example.com"));
    // The owner can still read the note, so the refusals above came from who was asking and not
    // from a missing row.
    const NoteModel own = wait(repo->getNote(annPrivate));
    EXPECT_EQ(own.folder, folder);
}

TEST_P(NoteRepositoryTest, ReadsManyNotesInOneRequestLeavingOutWhatCannotBeRead) {
    const QString annPrivate = insert(note(QStringLiteral("ann private"), ann));
    const QString annShared = insert(note(QStringLiteral("ann shared"), ann, true));
    signIn(QStringLiteral("bob@example.com"));
    const QString bobOwn = insert(note(QStringLiteral("bob own"), bob));

    // Five ids are asked for: a private note, a shared one twice, bob's own and an unknown one.
    // Two notes come back, so duplicates collapse and unreadable or unknown ids are dropped
    // without an error.
    QStringList read = titles(wait(repo->getNotes(
        {annPrivate, annShared, bobOwn, annShared, QUuid::createUuid().toString(QUuid::WithoutBraces)})));
    // Sorted because the order of the answer is not part of what this case promises.
    read.sort();
    EXPECT_EQ(read, (QStringList{"ann shared", "bob own"}));
    EXPECT_TRUE(wait(repo->getNotes({})).isEmpty());
}

TEST_P(NoteRepositoryTest, UpdatesAndDeletesOnlyTheOwnersRows) {
    const QString id = insert(note(QStringLiteral("original"), ann, true));
    // Read while ann is signed in. This copy carries the row's id, which the updates below aim at.
    NoteModel changed = wait(repo->getNote(id));

    signIn(QStringLiteral("bob@example.com"));
    changed.title = QStringLiteral("hijacked");
    // Bob passing his own id, and Bob claiming to be Ann: neither writes, neither fails.
    EXPECT_FALSE(wait(repo->updateNote(changed, bob)));
    EXPECT_FALSE(wait(repo->updateNote(changed, ann)));
    // A delete reports nothing about whether a row matched, so the read that follows is the proof.
    // Bob can make that read because the note is shared.
    wait(repo->deleteNote(id, bob));
    wait(repo->deleteNote(id, ann));
    EXPECT_EQ(wait(repo->getNote(id)).title, QStringLiteral("original"));

    signIn(QStringLiteral("ann@example.com"));
    // Ann passing somebody else's id matches nothing either.
    EXPECT_FALSE(wait(repo->updateNote(changed, bob)));
    EXPECT_EQ(wait(repo->getNote(id)).title, QStringLiteral("original"));

    // Overwrites the title left over from bob's attempts; the same copy now goes through because
    // the signed-in user and the id passed agree.
    changed.title = QStringLiteral("renamed");
    changed.content = QJsonArray{QJsonObject{{"insert", "새 내용\n"}}};
    EXPECT_TRUE(wait(repo->updateNote(changed, ann)));
    const NoteModel stored = wait(repo->getNote(id));
    EXPECT_EQ(stored.title, QStringLiteral("renamed"));
    EXPECT_EQ(stored.content, changed.content);

    wait(repo->deleteNote(id, ann));
    EXPECT_THROW(wait(repo->getNote(id)), norv::backend::BackendError);
    EXPECT_TRUE(wait(repo->fetchMyNotes(ann)).isEmpty());
}

TEST_P(NoteRepositoryTest, NoWriteStoresPlaceholderText) {
    const QJsonArray withHint = QJsonDocument::fromJson(R"([
        {"insert": "Title\n"},
        {"insert": "명령어를 입력하세요", "attributes": {"color": "#9E9E9E", "placeholder": true}},
        {"insert": "kept", "attributes": {"placeholder": false}},
        {"insert": "\n"}])")
                                    .array();
    // The run with placeholder true disappears. The one with placeholder false keeps its text but
    // loses the attribute, and the remaining plain runs merge: "Title\n", "kept" and "\n" become
    // one insert.
    const QJsonArray cleaned = QJsonDocument::fromJson(R"([{"insert": "Title\nkept\n"}])").array();
    NoteModel n = note(QStringLiteral("hinted"), ann, true);
    n.content = withHint;
    const QString id = insert(n);
    EXPECT_EQ(wait(repo->getNote(id)).content, cleaned) << "insert";

    n = wait(repo->getNote(id));
    // Starts again from the content with the hint, not from the cleaned content just read, so the
    // update has something to strip.
    QJsonArray changed = withHint;
    changed.prepend(QJsonObject{{"insert", "Changed "}});
    n.content = changed;
    EXPECT_TRUE(wait(repo->updateNote(n, ann)));
    EXPECT_EQ(wait(repo->getNote(id)).content,
              QJsonDocument::fromJson(R"([{"insert": "Changed Title\nkept\n"}])").array())
        << "update";

    // The note in memory still holds the hint text, so the fork is handed uncleaned content as
    // well.
    const std::optional<QString> fork = wait(repo->createFork(n, ann, id));
    ASSERT_TRUE(fork.has_value());
    EXPECT_EQ(wait(repo->getForkNote(*fork)).content,
              QJsonDocument::fromJson(R"([{"insert": "Changed Title\nkept\n"}])").array())
        << "fork";
}

// A hosted backend keeps microseconds; an update must not cut them to milliseconds.
TEST_P(NoteRepositoryTest, AnUpdateKeepsTheCreationTimeToTheMicrosecond) {
    // Reads the stored text straight from the backend. Going through NoteModel would hide the loss
    // this case looks for, because QDateTime keeps milliseconds and no finer digits.
    const auto createdAt = [&](const QString& id) {
        return wait(backend()
                        .from(QStringLiteral("notes"))
                        .select(QStringLiteral("created_at"))
                        .eq(QStringLiteral("id"), id)
                        .single()
                        .execute())[QStringLiteral("created_at")]
            .toString();
    };
    // The row is inserted as JSON for the same reason: the createdAt of a model could not carry
    // the digits .123456.
    QJsonObject row = note(QStringLiteral("precise"), ann).toJson();
    row.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05.123456+00:00"));
    const QString id =
        wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())[QStringLiteral(
                                                                                                  "id")]
            .toString();
    const QString stored = createdAt(id);
    // Makes sure the backend kept all six digits to begin with; if they were cut on insert, the
    // comparisons below would prove nothing.
    ASSERT_TRUE(stored.contains(QStringLiteral(".123456"))) << stored.toStdString();

    NoteModel read = wait(repo->getNote(id));
    // Changes another field, so the update has something to write while the creation time stays
    // untouched.
    read.title = QStringLiteral("changed");
    EXPECT_TRUE(wait(repo->updateNote(read, ann)));
    EXPECT_EQ(createdAt(id), stored);
    // A merged note takes the original's time: still the same.
    NoteModel merged = read;
    // Assigns an equal QDateTime from a fresh read. Its value stops at .123, and that must not
    // count as a new time to be written.
    merged.createdAt = wait(repo->getNote(id)).createdAt;
    EXPECT_TRUE(wait(repo->updateNote(merged, ann)));
    EXPECT_EQ(createdAt(id), stored);
}

TEST_P(NoteRepositoryTest, UpdateOfANoteWithoutIdPrintsAndSendsNothing) {
    ConsoleCapture console;
    // The note helper sets no id, so the update has no row to aim at and answers false.
    EXPECT_FALSE(wait(repo->updateNote(note(QStringLiteral("unsaved"), ann), ann)));
    EXPECT_TRUE(ConsoleCapture::lines().contains(QStringLiteral("Error: Cannot update note with null ID")));
    // The refused update has not turned into an insert either.
    EXPECT_TRUE(wait(repo->fetchMyNotes(ann)).isEmpty());
}

TEST_P(NoteRepositoryTest, LikesAreCountedInListsAndToggled) {
    const QString id = insert(note(QStringLiteral("liked"), ann, true));
    EXPECT_EQ(wait(repo->fetchMyNotes(ann)).first().likesCount, 0);
    EXPECT_EQ(wait(repo->getNote(id)).likesCount, 0);

    EXPECT_FALSE(wait(repo->hasUserLikedNote(id, ann)));
    // The toggle answers with the state it leaves behind: true when the like was added, false when
    // it was taken away.
    EXPECT_TRUE(wait(repo->toggleNoteLike(id, ann)));
    EXPECT_TRUE(wait(repo->hasUserLikedNote(id, ann)));
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_TRUE(wait(repo->toggleNoteLike(id, bob)));

    const QList<NoteModel> listed = wait(repo->fetchAllAccessibleNotes(bob));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().likesCount, 2);
    EXPECT_EQ(wait(repo->getNote(id)).likesCount, 2);

    // Bob's second toggle removes his own like and leaves ann's, so the count falls from 2 to 1.
    EXPECT_FALSE(wait(repo->toggleNoteLike(id, bob)));
    EXPECT_FALSE(wait(repo->hasUserLikedNote(id, bob)));
    EXPECT_EQ(wait(repo->fetchAllAccessibleNotes(bob)).first().likesCount, 1);

    // A like of a note Bob cannot see is refused, printed and rethrown.
    signIn(QStringLiteral("ann@example.com"));
    const QString hidden = insert(note(QStringLiteral("hidden"), ann));
    signIn(QStringLiteral("bob@example.com"));
    // Set up after the inserts and sign-ins, so that the single line expected below can come from
    // the refused toggle alone.
    ConsoleCapture console;
    EXPECT_THROW(wait(repo->toggleNoteLike(hidden, bob)), norv::backend::BackendError);
    // Stops the case when nothing was printed, since first() must not be called on an empty list.
    ASSERT_EQ(ConsoleCapture::lines().size(), 1);
    EXPECT_TRUE(ConsoleCapture::lines().first().startsWith(QStringLiteral("Error toggling note like: ")));
}

TEST_P(NoteRepositoryTest, FoldersAreOwnedMovedAndDeleted) {
    FolderModel folder;
    folder.creator = ann;
    folder.name = QStringLiteral("상위");
    folder.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    const std::optional<QString> parent = wait(repo->insertFolder(folder));
    ASSERT_TRUE(parent);
    folder.name = QStringLiteral("child");
    folder.parent = parent;
    // The child is a minute younger than its parent, which fixes the list order: index 0 is the
    // parent and index 1 the child in the checks that follow.
    folder.createdAt = folder.createdAt.addSecs(60);
    const std::optional<QString> child = wait(repo->insertFolder(folder));
    ASSERT_TRUE(child);

    QList<FolderModel> folders = wait(repo->fetchMyFolders(ann));
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].name, QStringLiteral("상위"));
    EXPECT_EQ(folders[1].parent, parent);

    FolderModel renamed = folders[1];
    renamed.name = QStringLiteral("renamed");
    wait(repo->updateFolder(renamed, bob));  // not Bob's: nothing changes
    EXPECT_EQ(wait(repo->fetchMyFolders(ann))[1].name, QStringLiteral("child"));
    wait(repo->updateFolder(renamed, ann));
    EXPECT_EQ(wait(repo->fetchMyFolders(ann))[1].name, QStringLiteral("renamed"));

    // An empty parent moves a folder to the top level. With bob's id no row matches, so the child
    // stays where it is.
    wait(repo->updateFolderParent(*child, std::nullopt, bob));
    EXPECT_EQ(wait(repo->fetchMyFolders(ann))[1].parent, parent);
    wait(repo->updateFolderParent(*child, std::nullopt, ann));
    EXPECT_FALSE(wait(repo->fetchMyFolders(ann))[1].parent.has_value());

    // A folder without an id makes the update throw, unlike updateNote, which prints a line and
    // returns false.
    FolderModel unsaved;
    EXPECT_THROW(wait(repo->updateFolder(unsaved, ann)), std::invalid_argument);

    wait(repo->deleteFolder(*parent, bob));
    EXPECT_EQ(wait(repo->fetchMyFolders(ann)).size(), 2);
    // The child was moved to the top level before this, so it is the one folder left after its
    // former parent goes.
    wait(repo->deleteFolder(*parent, ann));
    folders = wait(repo->fetchMyFolders(ann));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].id, child);
}

TEST_P(NoteRepositoryTest, RelationsQuotesAndTheirStream) {
    const QString a = insert(note(QStringLiteral("a"), ann));
    const QString b = insert(note(QStringLiteral("b"), ann));
    const QString c = insert(note(QStringLiteral("c"), ann));
    // Two relations point at b, one from a and one from c. The quote count looks at the target
    // end, hence 2 for b and 0 for a.
    wait(repo->createNoteRelation(NoteRelationModel{std::nullopt, a, b, ann}));
    wait(repo->createNoteRelation(NoteRelationModel{std::nullopt, c, b, ann}));

    EXPECT_EQ(wait(repo->getQuotesCount(b)), 2);
    EXPECT_EQ(wait(repo->getQuotesCount(a)), 0);
    const QList<NoteRelationModel> ofA = wait(repo->getRelationsNote(a, ann));
    ASSERT_EQ(ofA.size(), 1);
    EXPECT_EQ(ofA.first().target, b);
    // This lookup takes relations at either end: a is found as a source and b twice as a target.
    // The user id narrows it to that user's relations, so bob gets none.
    EXPECT_EQ(wait(repo->getRelationsNote(b, ann)).size(), 2);
    EXPECT_TRUE(wait(repo->getRelationsNote(b, bob)).isEmpty());

    // A relation in somebody else's name is refused: printed, not thrown.
    {
        // The block ends this capture before the later one starts, so the two do not overlap and
        // share lines.
        ConsoleCapture console;
        wait(repo->createNoteRelation(NoteRelationModel{std::nullopt, b, a, bob}));
        ASSERT_EQ(ConsoleCapture::lines().size(), 1);
        EXPECT_TRUE(ConsoleCapture::lines().first().startsWith(QStringLiteral("Error ... can't update..")));
    }

    // The stream emits the whole list, and again after an insert.
    const auto emitted = collect<QList<NoteRelationModel>>(
        repo->fetchNoteRelations(ann), [](const auto& c) { return c.values.size() >= 2; },
        [&] {
            // Runs once the first list is in, so the lists grow from 2 relations to 3. This
            // relation points at c and leaves the quote count of b at 2.
            wait(repo->createNoteRelation(NoteRelationModel{std::nullopt, b, c, ann}));
        });
    ASSERT_GE(emitted.values.size(), 2);
    EXPECT_EQ(emitted.values.first().size(), 2);
    EXPECT_EQ(emitted.values.last().size(), 3);

    // Bob's id matches no relation, so the count stays; the same call with ann's id takes it from
    // 2 to 1.
    wait(repo->deleteNoteRelation(bob, a, b));
    EXPECT_EQ(wait(repo->getQuotesCount(b)), 2);
    wait(repo->deleteNoteRelation(ann, a, b));
    EXPECT_EQ(wait(repo->getQuotesCount(b)), 1);

    // A failing request counts as 0 and is printed.
    ConsoleCapture console;
    // This text is no UUID, which makes the request itself fail instead of finding zero rows.
    EXPECT_EQ(wait(repo->getQuotesCount(QStringLiteral("not-a-uuid"))), 0);
    ASSERT_EQ(ConsoleCapture::lines().size(), 1);
    EXPECT_TRUE(ConsoleCapture::lines().first().startsWith(QStringLiteral("Error getting quotes count: ")));
}

TEST_P(NoteRepositoryTest, StreamedNoteFollowsChangesAndReportsDeletion) {
    const QString id = insert(note(QStringLiteral("watched"), ann, true));
    NoteModel changed = wait(repo->getNote(id));
    changed.title = QStringLiteral("edited");
    // The update waits for the first emission. Sent earlier, it could already show in the first
    // value, and the title "watched" would never be seen.
    const auto emitted = collect<NoteModel>(
        repo->streamNote(id), [](const auto& c) { return c.values.size() >= 2; },
        [&] { wait(repo->updateNote(changed, ann)); });
    ASSERT_GE(emitted.values.size(), 2);
    EXPECT_EQ(emitted.values.first().title, QStringLiteral("watched"));
    EXPECT_EQ(emitted.values.last().title, QStringLiteral("edited"));

    // A stream opened after the deletion reports the missing note as an error, with the same text
    // as for a note that may not be read.
    wait(repo->deleteNote(id, ann));
    const auto gone =
        collect<NoteModel>(repo->streamNote(id), [](const auto& c) { return !c.errors.isEmpty(); });
    EXPECT_EQ(gone.errors, QStringList{"Note not found"});
}

TEST_P(NoteRepositoryTest, ProvidersServeTheRepositoryAndLiveContent) {
    const QString target = insert(note(QStringLiteral("target"), ann));
    const QString source = insert(note(QStringLiteral("source"), ann));
    wait(repo->createNoteRelation(NoteRelationModel{std::nullopt, source, target, ann}));

    // Two reads give the same pointer: the container keeps one repository and does not build one
    // per read.
    EXPECT_EQ(norv::container().read(noteRepository), norv::container().read(noteRepository));

    // Stays empty until a settled value arrives. The listener skips loading states, even those
    // that still carry a value, and errors leave it unset.
    std::optional<qint64> quoted;
    norv::ProviderSubscription quotes = norv::container().listen(
        noteQuotesProvider(target),
        [&](const norv::AsyncValue<qint64>& value) {
            if (value.hasValue() && !value.isLoading()) quoted = value.value();
        },
        true);
    std::optional<QString> selectedTitle;
    norv::ProviderSubscription selected = norv::container().listen(
        selectedNoteProvider(source),
        [&](const norv::AsyncValue<NoteModel>& value) {
            if (value.hasValue() && !value.isLoading()) selectedTitle = value.value().title;
        },
        true);
    // Both providers load on their own, in either order, so the case waits for the pair before it
    // checks them.
    waitUntil([&] { return quoted && selectedTitle; });
    EXPECT_EQ(quoted, 1);
    EXPECT_EQ(selectedTitle, QStringLiteral("source"));

    auto live = noteLiveContentProvider(source);
    // Live content starts out empty for a note, even though the note has stored content.
    EXPECT_FALSE(norv::container().read(live).has_value());
    const QJsonArray typed{QJsonObject{{"insert", "typing\n"}}};
    norv::container().notifier(live).setState(typed);
    EXPECT_EQ(norv::container().read(live), typed);
    // Content typed into the source note does not show under the target: each note id has a state
    // of its own.
    EXPECT_FALSE(norv::container().read(noteLiveContentProvider(target)).has_value());
}

// Creates the actual runs. GoogleTest does not run parameterised cases without it, and each one
// above runs once with each of the two backend kinds.
INSTANTIATE_TEST_SUITE_P(Transports, NoteRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
