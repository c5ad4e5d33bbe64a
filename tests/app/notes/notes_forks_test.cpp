/*
 * Exercises proposing changes to a shared note: forking it, opening a merge request, then
 * accepting, rejecting or withdrawing that request. A first test covers the request record alone;
 * the others run the view model and repository against an embedded database, through a transport
 * that can refuse or blank out chosen queries. The fixture creates three users and one liked note,
 * and its propose helper stores an untouched copy, an edited copy and the request linking them.
 * Who is signed in decides what a call may read or write, so the tests switch users before each
 * step that depends on it.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <functional>

#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "platform/state/errors.h"
#include "tests/app/notes/note_content_fixture.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/json.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::backend::Operation;
using norv::backend::Query;

using norv::test::jsonObject;

// --- The record -----------------------------------------------------------------------------------

TEST(MergeRequestModel, ReadsNineColumnsAndRefusesMalformedRows) {
    // An empty description is accepted, since the column has to be present and be text but need
    // not hold any. The time has no offset, so it is read as local time, which is what the
    // QDateTime built from a date and a time below also means.
    const MergeRequestModel full = MergeRequestModel::fromJson(jsonObject(
        R"({"id": "r1", "original_note_id": "n1", "previous_version_note_id": "p1", "forked_note_id": "f1",
            "title": "t", "description": "", "creator_id": "u1", "status": "open",
            "created_at": "2026-03-04T05:06:07.089"})"));
    EXPECT_EQ(full.originalNoteId, QStringLiteral("n1"));
    EXPECT_EQ(full.previousVersionNoteId, QStringLiteral("p1"));
    EXPECT_EQ(full.forkedNoteId, QStringLiteral("f1"));
    EXPECT_EQ(full.createdAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
    const QJsonObject written = full.toJson();
    EXPECT_EQ(written.keys().size(), 9);
    EXPECT_EQ(written.value(QStringLiteral("created_at")).toString(),
              QStringLiteral("2026-03-04T05:06:07.089"));
    // Reading and writing must be inverse, so a record that passes through the model loses no
    // column and changes no value.
    EXPECT_EQ(MergeRequestModel::fromJson(written).toJson(), written);

    // A null original note id is legal and is written back as an explicit null. A time with an
    // offset of +00:00 is written with a Z, whereas the time without an offset above is written
    // without any suffix, so the two kinds stay distinguishable.
    const MergeRequestModel orphan = MergeRequestModel::fromJson(jsonObject(
        R"({"id": "r2", "original_note_id": null, "previous_version_note_id": "p", "forked_note_id": "f",
            "title": "", "description": "", "creator_id": "u", "status": "merged",
            "created_at": "2026-03-04T05:06:07.000+00:00"})"));
    EXPECT_FALSE(orphan.originalNoteId.has_value());
    EXPECT_TRUE(orphan.toJson().value(QStringLiteral("original_note_id")).isNull());
    EXPECT_EQ(orphan.toJson().value(QStringLiteral("created_at")).toString(),
              QStringLiteral("2026-03-04T05:06:07.000Z"));

    const char* broken[] = {
        // no description
        R"({"id": "r", "previous_version_note_id": "p", "forked_note_id": "f", "title": "", "creator_id": "u", "status": "open", "created_at": "2026-03-04T05:06:07"})",
        // a number as title
        R"({"id": "r", "previous_version_note_id": "p", "forked_note_id": "f", "title": 4, "description": "", "creator_id": "u", "status": "open", "created_at": "2026-03-04T05:06:07"})",
        // null status
        R"({"id": "r", "previous_version_note_id": "p", "forked_note_id": "f", "title": "", "description": "", "creator_id": "u", "status": null, "created_at": "2026-03-04T05:06:07"})",
        // not a time
        R"({"id": "r", "previous_version_note_id": "p", "forked_note_id": "f", "title": "", "description": "", "creator_id": "u", "status": "open", "created_at": "soon"})",
        // original note id of the wrong type
        R"({"id": "r", "original_note_id": 7, "previous_version_note_id": "p", "forked_note_id": "f", "title": "", "description": "", "creator_id": "u", "status": "open", "created_at": "2026-03-04T05:06:07"})",
    };
    // A malformed row must throw this specific error rather than produce a record with blank
    // fields.
    for (const char* row : broken)
        EXPECT_THROW(MergeRequestModel::fromJson(jsonObject(row)), MergeRequestFormatError) << row;
}

// --- Repository and view model on the embedded backend --------------------------------------------

// Forwards to the embedded transport, except that a request `intercept` picks is refused (Throw) or
// answered as a write that matched no row (NoRow) without reaching the database.
class ScriptedTransport : public norv::backend::Transport {
public:
    enum class Action { Pass, Throw, NoRow };

    // The inner transport must not be null, because the forwarding methods below call through it
    // without a check.
    explicit ScriptedTransport(std::shared_ptr<norv::backend::Transport> inner) : inner_(std::move(inner)) {}

    // While this is empty, queries pass straight through. The tests install lambdas that capture
    // their own locals by reference, so they clear it again before those locals go away. It sees
    // what goes through execute; rpc calls and subscriptions bypass it.
    std::function<Action(const Query&)> intercept;

    // The query is taken by value so that it lives in the coroutine's frame while the inner call
    // is pending. As this is a coroutine, the error thrown below is stored in the task and reaches
    // the caller when it awaits the result, as a failed request would.
    QCoro::Task<norv::backend::Response> execute(Query query) override {
        const Action action = intercept ? intercept(query) : Action::Pass;
        if (action == Action::Throw) throw norv::backend::BackendError(QStringLiteral("write refused"));
        // A success status with an empty row list: the request itself worked, but no row was
        // changed. Callers can notice this by looking at the returned rows, not by catching an
        // error.
        if (action == Action::NoRow) co_return norv::backend::Response{QJsonArray(), std::nullopt, 200};
        // The query is moved away here, after intercept has looked at it.
        auto running = inner_->execute(std::move(query));
        co_return co_await running;
    }
    QCoro::Task<norv::backend::Response> rpc(norv::backend::RpcCall call) override {
        return inner_->rpc(std::move(call));
    }
    std::unique_ptr<norv::backend::ChangeSubscription> subscribe(const QString& table,
                                                                 std::function<void()> onChange) override {
        return inner_->subscribe(table, std::move(onChange));
    }
    // The user id is kept in the inner transport alone, so signing in through the wrapper takes
    // effect on the queries it forwards.
    void setUserId(const QString& userId) override { inner_->setUserId(userId); }
    QString userId() const override { return inner_->userId(); }

private:
    std::shared_ptr<norv::backend::Transport> inner_;
};

class NoteForksTest : public AppFixture {
protected:
    // The order matters. The wrapper has to replace the table transport before the client is
    // initialized, or the repository would talk to the database directly and no intercept would
    // fire. Authentication is initialized after the client, and the users are added after that.
    void SetUp() override {
        AppFixture::SetUp();
        auto services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("scripted")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        tables = std::make_shared<ScriptedTransport>(services.tables);
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());

        stranger = addUser(QStringLiteral("stranger@example.com"), QStringLiteral("stranger"));
        author = addUser(QStringLiteral("author@example.com"), QStringLiteral("author"));
        owner = addUser(QStringLiteral("owner@example.com"), QStringLiteral("owner"));
        // The creation time is overwritten with a fixed past one, so a test can tell whether
        // accepting a request keeps it or replaces it with the current time.
        QJsonObject row = original().toJson();
        row.insert(QStringLiteral("created_at"), QStringLiteral("2026-02-01T10:00:00.000Z"));
        noteId = wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
                     .toObject()
                     .value(QStringLiteral("id"))
                     .toString();
        // The author likes the note, then proposes a change.
        signInAs(QStringLiteral("author@example.com"));
        // This single like gives the note a likes count of 1. The acceptance test depends on it,
        // because a count of 0 could not show whether the likes survive.
        QJsonObject like;
        like.insert(QStringLiteral("note_id"), noteId);
        like.insert(QStringLiteral("user_id"), author);
        wait(backend().from(QStringLiteral("note_likes")).insert(like).execute());
    }

    // Shared is true because the author, who does not own the note, has to be able to fork it.
    // Forkable is false so that the acceptance test can see it turn true. The id stays unset and
    // is taken from the inserted row.
    NoteModel original() const {
        NoteModel note;
        note.title = QStringLiteral("Original");
        note.content = textContent(QStringLiteral("first words"));
        note.creator = owner;
        note.folder = folderId;
        note.shared = true;
        note.forkable = false;
        note.createdAt = localNow();
        return note;
    }

    void signInAs(const QString& email) {
        wait(auth().signInWithPassword(email, QStringLiteral("password-1234")));
    }

    NoteViewModel& viewModel() { return norv::container().notifier(noteProvider); }
    NoteRepository& repo() { return *norv::container().read(noteRepository); }

    // As the signed-in author: both fork copies and the request; gives the request's id.
    QString propose(const QString& editedTitle, const QString& editedText) {
        NoteModel stored = wait(repo().getNote(noteId));
        // The untouched copy is stored before the edits are made, and as a separate fork. The
        // request therefore points to both the version the author started from and the version
        // proposed.
        const auto previous = wait(viewModel().createFork(author, stored, noteId));
        NoteModel edited = stored;
        edited.title = editedTitle;
        edited.content = textContent(editedText);
        const auto fork = wait(viewModel().createFork(author, edited, noteId));
        EXPECT_TRUE(previous && fork);
        // The description is the second argument and the title the last one; both are text, so
        // swapping them would still compile. The stream test at the end reads them back and would
        // notice.
        wait(viewModel().createMergeRequest(author, QStringLiteral("설명"), *fork, noteId, *previous,
                                            QStringLiteral("제안")));
        // The request is looked up by its edited fork. That id is new in each call, so exactly one
        // row must match even when earlier requests exist for the same note.
        const QJsonArray rows = wait(backend()
                                         .from(QStringLiteral("merge_requests"))
                                         .select()
                                         .eq(QStringLiteral("forked_note_id"), *fork)
                                         .execute())
                                    .toArray();
        EXPECT_EQ(rows.size(), 1);
        return rows.first().toObject().value(QStringLiteral("id")).toString();
    }

    // Reads as whoever is signed in, so that user must be allowed to see the request. A stranger
    // is not, and the read would throw.
    QString statusOf(const QString& requestId) { return wait(repo().getMergeRequest(requestId)).status; }

    // The note as the owner sees it, with its stored likes count.
    NoteModel storedNote() { return wait(repo().getNote(noteId)); }

    // Gives the described error when acceptance is refused and an empty string when it succeeds.
    // Exceptions of other types are not caught and fail the calling test.
    QString acceptFailure(const QString& requestId, const QString& userId) {
        try {
            wait(viewModel().acceptMergeRequest(requestId, userId));
        } catch (const MergeRequestError& error) {
            return norv::describeError(error);
        }
        return {};
    }

    // The same object the client was given, so setting its intercept here affects the queries the
    // repository sends.
    std::shared_ptr<ScriptedTransport> tables;
    const QString folderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString owner;
    QString author;
    QString stranger;
    QString noteId;
};

TEST_F(NoteForksTest, ForksAreStoredAndReadAsPlainNotes) {
    NoteModel topLevel = original();
    // A note without a folder must be stored with a null folder id and must come back with the
    // field unset.
    topLevel.folder.reset();
    topLevel.title = QStringLiteral("복사본");
    const auto forkId = wait(viewModel().createFork(author, topLevel, noteId));
    ASSERT_TRUE(forkId.has_value());
    const QJsonObject row = wait(backend()
                                     .from(QStringLiteral("note_forks"))
                                     .select()
                                     .eq(QStringLiteral("id"), *forkId)
                                     .single()
                                     .execute())
                                .toObject();
    EXPECT_TRUE(row.value(QStringLiteral("folder_id")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("original_note_id")).toString(), noteId);
    EXPECT_EQ(row.value(QStringLiteral("created_at")), row.value(QStringLiteral("updated_at")));

    // The fork keeps title and content from the source, but belongs to the author rather than the
    // owner. It is not shared even though the source is, and it starts without likes although the
    // original has one.
    const NoteModel fork = wait(repo().getForkNote(*forkId));
    EXPECT_EQ(fork.id, forkId);
    EXPECT_EQ(fork.title, QStringLiteral("복사본"));
    EXPECT_EQ(fork.content, topLevel.content);
    EXPECT_EQ(fork.creator, author);
    EXPECT_FALSE(fork.folder.has_value());
    EXPECT_FALSE(fork.shared || fork.forkable);
    EXPECT_EQ(fork.likesCount, 0);

    // A note that is neither the author's nor shared cannot be forked: no id, a printed line.
    signInAs(QStringLiteral("stranger@example.com"));
    NoteModel secret = original();
    // The creator has to be the signed-in stranger while the note is inserted. The author is then
    // signed in again, so the fork is attempted by someone with no right to read the note.
    secret.creator = stranger;
    secret.shared = false;
    const auto secretId = wait(repo().insertNote(secret));
    signInAs(QStringLiteral("author@example.com"));
    norv::test::ConsoleCapture console;
    // The view model turns the failure into an empty optional plus a console line, whereas the
    // repository call further down lets its error reach the caller.
    EXPECT_FALSE(wait(viewModel().createFork(author, secret, *secretId)).has_value());
    EXPECT_EQ(console.startingWith(QStringLiteral("Error creating fork: ")).size(), 1);
    EXPECT_THROW(wait(repo().getForkNote(QUuid::createUuid().toString(QUuid::WithoutBraces))),
                 std::exception);
}

TEST_F(NoteForksTest, OwnerAcceptanceCopiesTheForkAndKeepsLikes) {
    const QString request = propose(QStringLiteral("Edited"), QStringLiteral("better words"));
    const NoteModel before = storedNote();
    ASSERT_EQ(before.likesCount, 1);
    // The propose helper leaves the author signed in, and acceptance is reserved for the owner.
    signInAs(QStringLiteral("owner@example.com"));
    // The engine keeps the counted column itself; a hosted database stores what is sent, so look at that.
    QList<QJsonObject> noteWrites;
    tables->intercept = [&](const Query& q) {
        if (q.table == QLatin1String("notes") && q.operation == Operation::Update)
            noteWrites.append(q.values);
        return ScriptedTransport::Action::Pass;
    };
    wait(viewModel().acceptMergeRequest(request, owner));
    // The lambda refers to the local noteWrites, so it is removed as soon as the acceptance is
    // done.
    tables->intercept = nullptr;
    // A successful acceptance writes the note once. A second write would be a rollback.
    ASSERT_EQ(noteWrites.size(), 1);
    // The update must carry the existing count of 1. Building it from the fork, which has no
    // likes, would send 0 and wipe the count wherever the sent value is stored.
    EXPECT_EQ(noteWrites[0].value(QStringLiteral("likes_count")).toInteger(), 1);
    EXPECT_TRUE(noteWrites[0].value(QStringLiteral("is_shared")).toBool());
    // The note was created with forkable false, so this true comes from the acceptance.
    EXPECT_TRUE(noteWrites[0].value(QStringLiteral("can_fork")).toBool());

    const NoteModel after = storedNote();
    EXPECT_EQ(after.title, QStringLiteral("Edited"));
    EXPECT_EQ(after.content, textContent(QStringLiteral("better words")));
    EXPECT_TRUE(after.shared && after.forkable);
    EXPECT_EQ(after.likesCount, 1);
    // Title and content come from the fork, while folder, creation time and creator stay those of
    // the owner's note. Copying the fork whole would hand the note to the author.
    EXPECT_EQ(after.folder, before.folder);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.creator, owner);
    EXPECT_EQ(statusOf(request), QStringLiteral("merged"));
}

TEST_F(NoteForksTest, AcceptanceFailuresLeaveNoteAndRequestAsTheyWere) {
    const QString notOpen =
        QStringLiteral("Failed to accept merge request: Cannot accept merge request that is not open");
    const struct {
        const char* name;
        const char* acceptAs;  // who is signed in and accepts
        const char* before;    // "reject" or "merge" the request first, as the owner
        QString expectedError;
        QString expectedStatus;
    } cases[] = {
        {"rejected request", "owner", "reject", notOpen, QStringLiteral("rejected")},
        {"merged request", "owner", "merge", notOpen, QStringLiteral("merged")},
        {"the author is not the owner", "author", "",
         QStringLiteral(
             "Failed to accept merge request: Only the owner of the note can accept a merge request"),
         QStringLiteral("open")},
        // A stranger cannot even read the request.
        {"a stranger", "stranger", "", QStringLiteral("Failed to accept merge request: "),
         QStringLiteral("open")},
    };
    // The rounds share one note, and the "merge" round really changes it. Each round therefore
    // takes its own reference state instead of comparing with the original text.
    for (const auto& c : cases) {
        signInAs(QStringLiteral("author@example.com"));
        const QString request =
            propose(QStringLiteral("Changed %1").arg(QLatin1String(c.name)), QStringLiteral("x"));
        signInAs(QStringLiteral("owner@example.com"));
        NoteModel reference = storedNote();
        if (QLatin1String(c.before) == QLatin1String("reject")) wait(viewModel().rejectMergeRequest(request));
        if (QLatin1String(c.before) == QLatin1String("merge")) {
            wait(viewModel().acceptMergeRequest(request, owner));
            // The first acceptance succeeds and changes the note, so the reference is read again.
            // The second acceptance has to leave this merged state untouched, with the title
            // "Changed merged request".
            reference = storedNote();
        }
        const QString email = QLatin1String(c.acceptAs) + QStringLiteral("@example.com");
        signInAs(email);
        // The e-mail and the user id passed on must name the same person, so both are derived from
        // acceptAs.
        const QString accepter = QLatin1String(c.acceptAs) == QLatin1String("owner")    ? owner
                                 : QLatin1String(c.acceptAs) == QLatin1String("author") ? author
                                                                                        : stranger;
        norv::test::ConsoleCapture console;
        const QString error = acceptFailure(request, accepter);
        // A prefix is compared because the stranger's row fixes just the leading words; what
        // follows comes from the failed read. The other rows give the full message.
        EXPECT_TRUE(error.startsWith(c.expectedError)) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(console.startingWith(QStringLiteral("Merge request failed: ")).size(), 1) << c.name;
        // The owner signs in again before the checks, since a stranger could not read the
        // request's status.
        signInAs(QStringLiteral("owner@example.com"));
        const NoteModel after = storedNote();
        EXPECT_EQ(after.title, reference.title) << c.name;
        EXPECT_EQ(after.content, reference.content) << c.name;
        EXPECT_EQ(statusOf(request), c.expectedStatus) << c.name;
    }
}

TEST_F(NoteForksTest, FailuresAfterTheWriteRollTheNoteBack) {
    const QString verification = QStringLiteral(
        "Failed to accept merge request: Note update verification failed: Updated note not found or invalid");
    struct Case {
        const char* name;
        QString forkTitle;
        // Receives each query and a counter of note updates that starts at 0 in each round. An
        // empty script lets the round run without interference, as for the fork with an empty
        // title.
        std::function<ScriptedTransport::Action(const Query&, int&)> script;
        QString expectedError;
        bool rolledBack;
        QString printed;
    };
    using A = ScriptedTransport::Action;
    // Refuses marking the request merged, and answers the rollback's note write with `rollback`.
    const auto failedRollback = [](A rollback) {
        // The choice is captured by value, because the outer call has returned long before this
        // lambda runs.
        return [rollback](const Query& q, int& noteWrites) {
            if (q.table == QLatin1String("merge_requests") && q.operation == Operation::Update)
                return A::Throw;
            // The counter is last in the condition, so it rises just for note updates. The first
            // update makes it 1 and passes as the merge itself; the second makes it 2 and gets the
            // rollback's answer.
            if (q.table == QLatin1String("notes") && q.operation == Operation::Update && ++noteWrites > 1)
                return rollback;
            return A::Pass;
        };
    };
    // The rows fail at different points. An empty title is written first and then caught by the
    // check after the write, and a refused merge mark also comes after the write; both need a
    // rollback. A write that reached no row changed nothing, so no rollback is reported. The last
    // two fail in the rollback as well.
    const Case cases[] = {
        {"fork with empty title", QString(), nullptr, verification, true,
         QStringLiteral("Successfully rolled back to original note state")},
        {"marking merged refused", QStringLiteral("T2"),
         [](const Query& q, int&) {
             return q.table == QLatin1String("merge_requests") && q.operation == Operation::Update ? A::Throw
                                                                                                   : A::Pass;
         },
         QStringLiteral("Failed to accept merge request: write refused"), true,
         QStringLiteral("Successfully rolled back to original note state")},
        {"note write reached no row", QStringLiteral("T3"),
         [](const Query& q, int&) {
             return q.table == QLatin1String("notes") && q.operation == Operation::Update ? A::NoRow
                                                                                          : A::Pass;
         },
         QStringLiteral("Failed to accept merge request: Note update changed no note"), false, QString()},
        {"rollback refused too", QStringLiteral("T4"), failedRollback(A::Throw),
         QStringLiteral("Failed to accept merge request: Critical: Merge failed and rollback failed"), false,
         QStringLiteral("Rollback failed: write refused")},
        {"rollback reached no row", QStringLiteral("T5"), failedRollback(A::NoRow),
         QStringLiteral("Failed to accept merge request: Critical: Merge failed and rollback failed"), false,
         QStringLiteral("Rollback failed: Note rollback changed no note")},
    };
    for (const Case& c : cases) {
        signInAs(QStringLiteral("author@example.com"));
        const QString request = propose(c.forkTitle, QStringLiteral("proposed"));
        signInAs(QStringLiteral("owner@example.com"));
        // Read anew in each round, because the rounds with a failed rollback leave their merged
        // text on the shared note.
        const NoteModel before = storedNote();
        int noteWrites = 0;
        // Installed after propose and the read above, so that the script sees the acceptance alone
        // and the counter does not include earlier writes.
        if (c.script) tables->intercept = [&](const Query& q) { return c.script(q, noteWrites); };
        norv::test::ConsoleCapture console;
        EXPECT_EQ(acceptFailure(request, owner), c.expectedError) << c.name;
        // Cleared before the next read and the next round: the lambda refers to this round's
        // counter and case.
        tables->intercept = nullptr;
        EXPECT_EQ(console.count(QStringLiteral("Error during merge transaction: ")), 1) << c.name;
        if (!c.printed.isEmpty()) {
            EXPECT_TRUE(console.contains(c.printed)) << c.name;
        }
        EXPECT_EQ(console.contains(QStringLiteral("Successfully rolled back to original note state")),
                  c.rolledBack)
            << c.name;
        const NoteModel after = storedNote();
        if (c.rolledBack || QLatin1String(c.name) == QLatin1String("note write reached no row")) {
            EXPECT_EQ(after.title, before.title) << c.name;
            EXPECT_EQ(after.content, before.content) << c.name;
        } else {
            // The rollback failed: the merged text stays.
            EXPECT_EQ(after.content, textContent(QStringLiteral("proposed"))) << c.name;
        }
        // The request stays open in each case, even where the note kept the merged text, because
        // the status never reached "merged".
        EXPECT_EQ(statusOf(request), QStringLiteral("open")) << c.name;
    }
}

TEST_F(NoteForksTest, OnlyTheOwnerRejects) {
    const QString request = propose(QStringLiteral("R"), QStringLiteral("r"));
    // The author may not decide on the request.
    EXPECT_THROW(wait(viewModel().rejectMergeRequest(request)), std::exception);
    // The status is read after the refused attempt and before the owner's, which shows that the
    // author's call changed nothing.
    signInAs(QStringLiteral("owner@example.com"));
    EXPECT_EQ(statusOf(request), QStringLiteral("open"));
    wait(viewModel().rejectMergeRequest(request));
    EXPECT_EQ(statusOf(request), QStringLiteral("rejected"));
    // Rejection applies whatever the status.
    wait(viewModel().rejectMergeRequest(request));
    EXPECT_EQ(statusOf(request), QStringLiteral("rejected"));
}

// The first state of `provider` that is not loading.
template <typename T, typename P>
norv::AsyncValue<T> settledState(const P& provider) {
    // Declared before the subscription and so destroyed after it, because the listener writes to
    // it by reference.
    std::optional<norv::AsyncValue<T>> settled;
    norv::ProviderSubscription subscription = norv::container().listen(
        provider,
        [&](const norv::AsyncValue<T>& state) {
            // The first settled state is kept; later updates do not replace it.
            if (!state.isLoading() && !settled) settled = state;
        },
        true);
    EXPECT_TRUE(waitUntil([&] { return settled.has_value(); }));
    // On a timeout the expectation above has already failed, and the caller gets a loading state
    // instead of an empty optional being read.
    return settled.value_or(norv::AsyncValue<T>::loading());
}

TEST_F(NoteForksTest, WithdrawalDeletesTheRequestAndBothForks) {
    const QString request = propose(QStringLiteral("W"), QStringLiteral("w"));
    // Read before the withdrawal, since the fork's id is needed for watching and the request will
    // be gone afterwards.
    const MergeRequestModel model = wait(repo().getMergeRequest(request));

    // Collects the settled states in order. The first must hold the edited fork, and the last must
    // turn into an error once the fork is deleted.
    std::vector<norv::AsyncValue<NoteModel>> forkStates;
    norv::ProviderSubscription watching = norv::container().listen(
        selectedForkProvider(model.forkedNoteId),
        [&](const norv::AsyncValue<NoteModel>& state) {
            if (!state.isLoading()) forkStates.push_back(state);
        },
        true);
    ASSERT_TRUE(waitUntil([&] { return !forkStates.empty(); }));
    ASSERT_EQ(forkStates.size(), 1u);
    ASSERT_TRUE(forkStates[0].hasValue());
    EXPECT_EQ(forkStates[0].value().title, QStringLiteral("W"));

    auto count = [&](const QString& table, const QString& column, const QString& id) {
        return wait(backend().from(table).select().eq(column, id).execute()).toArray().size();
    };
    // One proposal stores two forks, the untouched copy and the edited one. Both must be gone
    // after the withdrawal, so counting by the original note catches a copy left behind.
    ASSERT_EQ(count(QStringLiteral("note_forks"), QStringLiteral("original_note_id"), noteId), 2);
    wait(repo().deleteMergeRequestAndFork(request));
    EXPECT_EQ(count(QStringLiteral("merge_requests"), QStringLiteral("id"), request), 0);
    EXPECT_EQ(count(QStringLiteral("note_forks"), QStringLiteral("original_note_id"), noteId), 0);

    // The provider learns of the deletion on its own, some time after the call returns, so the
    // test waits. A timeout is reported by the assertion on the next line, which also guards the
    // access to the error.
    waitUntil([&] { return forkStates.back().hasError() && !forkStates.back().isLoading(); });
    ASSERT_TRUE(forkStates.back().hasError());
    EXPECT_EQ(norv::describeError(forkStates.back().error()), QStringLiteral("Fork not found"));

    // Withdrawing again: the request is gone, the failure is printed and reaches the caller.
    norv::test::ConsoleCapture console;
    EXPECT_THROW(wait(repo().deleteMergeRequestAndFork(request)), std::exception);
    EXPECT_EQ(console.startingWith(QStringLiteral("Error deleting merge request and fork: ")).size(), 1);
}

TEST_F(NoteForksTest, RequestStreamsFollowTheTable) {
    const QString firstRequest = propose(QStringLiteral("A"), QStringLiteral("a"));
    const QString secondRequest = propose(QStringLiteral("B"), QStringLiteral("b"));

    // Each entry is a complete list as the stream delivered it, so the last one is the current
    // view.
    QList<QList<MergeRequestModel>> mine;
    norv::ProviderSubscription userStream = norv::container().listen(
        userMergeRequestsProvider(author),
        [&](const norv::AsyncValue<QList<MergeRequestModel>>& state) {
            // A state can hold the previous value while it reloads. Skipping those keeps outdated
            // lists out of the record.
            if (state.hasValue() && !state.isLoading()) mine.append(state.value());
        },
        true);
    ASSERT_TRUE(waitUntil([&] { return !mine.isEmpty(); }));
    ASSERT_EQ(mine.size(), 1);
    ASSERT_EQ(mine.last().size(), 2);
    // Newest first.
    EXPECT_EQ(mine.last()[0].id, secondRequest);
    EXPECT_EQ(mine.last()[1].id, firstRequest);

    // The owner's view of the note's requests changes with a rejection.
    signInAs(QStringLiteral("owner@example.com"));
    QList<QList<MergeRequestModel>> onNote;
    norv::ProviderSubscription noteStream = norv::container().listen(
        mergeRequestsProvider(noteId),
        [&](const norv::AsyncValue<QList<MergeRequestModel>>& state) {
            if (state.hasValue() && !state.isLoading()) onNote.append(state.value());
        },
        true);
    ASSERT_TRUE(waitUntil([&] { return !onNote.isEmpty(); }));
    ASSERT_FALSE(onNote.isEmpty());
    EXPECT_EQ(onNote.last().size(), 2);
    wait(viewModel().rejectMergeRequest(firstRequest));
    // Looks in the newest list and gives an empty string for an id that is not there, so a request
    // that drops out of the stream fails the comparison.
    auto statusIn = [&](const QString& id) {
        for (const MergeRequestModel& r : onNote.last())
            if (r.id == id) return r.status;
        return QString();
    };
    waitUntil([&] { return statusIn(firstRequest) == QStringLiteral("rejected"); });
    EXPECT_EQ(statusIn(firstRequest), QStringLiteral("rejected"));
    // The other request must remain open, which shows that the rejection changed one row and not
    // the note's whole set.
    EXPECT_EQ(statusIn(secondRequest), QStringLiteral("open"));

    // The future provider reads one request.
    const auto state = settledState<MergeRequestModel>(selectedMergeRequestProvider(secondRequest));
    ASSERT_TRUE(state.hasValue());
    const MergeRequestModel read = state.value();
    EXPECT_EQ(read.title, QStringLiteral("제안"));
    // Title and description are checked separately, so swapped arguments in the propose helper or
    // in the view model would show up here.
    EXPECT_EQ(read.description, QStringLiteral("설명"));
    EXPECT_EQ(read.creatorId, author);
    EXPECT_EQ(read.originalNoteId, noteId);
}

}  // namespace
}  // namespace app::test
