/*
 * Checks how profiles are read, created, listed and deleted through the user repository, and how
 * the view model on top of it holds a profile and writes the online flag. Accounts are seeded with
 * private values, so the tests can tell whether a read gives them away to somebody other than the
 * owner. Cases that do not depend on the embedded engine run once per transport; those that hold
 * up its worker or replace its functions run on the plain fixture. Results are compared with rows
 * read back from the backend, since a view model's state alone would not prove a write.
 */
#include "app/features/users/repo/user_repository.h"

#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/functions_error.h"
#include "platform/state/errors.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// As in the shared fixture's other users, the account added last is the one signed in. The tests
// therefore add bob before ann whenever they need a foreign row beside their own.
class UserRepositoryTest : public AppFixture {
protected:
    // Secrets kept in each profile row, and the account offline.
    static QJsonObject secrets(const QString& userName) {
        // The offline flag matters to the presence test: with the row starting at false, a stored
        // true can only come from goOnline().
        QJsonObject row;
        row.insert(QStringLiteral("openai_api_key"), QStringLiteral("sk-") + userName);
        row.insert(QStringLiteral("message_lock_number"), 1234);
        row.insert(QStringLiteral("google_calendar_refresh_token"), QStringLiteral("token-") + userName);
        row.insert(QStringLiteral("is_online"), false);
        return row;
    }

    void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    std::shared_ptr<UserRepository> repo() { return norv::container().read(userRepo); }

    // Asks the backend directly and goes round the view model, so a flag that was changed only in
    // memory does not pass for a stored one.
    bool storedOnline(const QString& id) {
        const QJsonValue row = wait(backend()
                                        .from(QStringLiteral("users"))
                                        .select(QStringLiteral("is_online"))
                                        .eq(QStringLiteral("id"), id)
                                        .single()
                                        .execute());
        return row[QStringLiteral("is_online")].toBool();
    }

    // The first read starts the load, and the loop polls until it ends. Loading can end in an
    // error and the wait itself is not checked, so callers assert hasValue() before they use the
    // value.
    norv::AsyncValue<UserProfileModel> settledProfile(const QString& id) {
        waitUntil([&] { return !norv::container().read(usersProvider(id)).isLoading(); });
        return norv::container().read(usersProvider(id));
    }
};

// Cases that need nothing of the embedded engine itself run over both transports.
class UserRepositoryOnBothTransports : public UserRepositoryTest,
                                       public ::testing::WithParamInterface<BackendKind> {
protected:
    // The kind must be set before the base SetUp() runs, because that is where the backend is
    // prepared.
    void SetUp() override {
        backendKind = GetParam();
        UserRepositoryTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, UserRepositoryOnBothTransports,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

TEST_P(UserRepositoryOnBothTransports, FindProfileShowsPrivateColumnsOnlyToTheOwner) {
    const QString bob =
        addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"), secrets(QStringLiteral("bob")));
    const QString ann =
        addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), secrets(QStringLiteral("ann")));

    struct Case {
        const char* name;
        QString id;
        bool found = false;
        QString userName;
        bool secretsShown = false;
    };
    // ann is signed in, so only her row may carry the secrets. A missing id is expected as an
    // empty optional, not as an error.
    const Case cases[] = {
        {.name = "own row",
         .id = ann,
         .found = true,
         .userName = QStringLiteral("ann"),
         .secretsShown = true},
        {.name = "another user's row", .id = bob, .found = true, .userName = QStringLiteral("bob")},
        {.name = "no such row", .id = QStringLiteral("00000000-0000-4000-8000-000000000000"), .userName = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QJsonObject> row = wait(repo()->findProfile(c.id));
        ASSERT_EQ(row.has_value(), c.found);
        if (!row) continue;
        const UserProfileModel profile = UserProfileModel::fromJson(*row);
        EXPECT_EQ(profile.id, c.id);
        EXPECT_EQ(profile.userName, c.userName);
        EXPECT_EQ(profile.openAiApiKey.has_value(), c.secretsShown);
        EXPECT_EQ(profile.messageLockNumber.has_value(), c.secretsShown);
        EXPECT_EQ(profile.googleRefreshToken.has_value(), c.secretsShown);
        // The model's empty optionals are not proof enough, as a key present with a null value
        // might look the same there. The raw row must lack the key itself.
        for (const QString& column : UserProfileModel::privateColumns())
            if (!c.secretsShown) {
                EXPECT_FALSE(row->contains(column)) << column.toStdString();
            }
    }
    EXPECT_EQ(wait(repo()->findProfile(ann))->value(QStringLiteral("openai_api_key")),
              QJsonValue(QStringLiteral("sk-ann")));
    // Existence can be asked about another user's row too, although its private columns stay
    // hidden.
    EXPECT_TRUE(wait(repo()->userExists(bob)));
    EXPECT_FALSE(wait(repo()->userExists(QStringLiteral("00000000-0000-4000-8000-000000000000"))));
}

TEST_P(UserRepositoryOnBothTransports, ViewModelHoldsTheProfileOrTheEmptyOne) {
    const QString ann =
        addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), secrets(QStringLiteral("ann")));
    const norv::AsyncValue<UserProfileModel> own = settledProfile(ann);
    ASSERT_TRUE(own.hasValue());
    EXPECT_EQ(own.value().userName, QStringLiteral("ann"));

    const QString nobody = QStringLiteral("00000000-0000-4000-8000-000000000000");
    const norv::AsyncValue<UserProfileModel> missing = settledProfile(nobody);
    ASSERT_TRUE(missing.hasValue());
    EXPECT_EQ(missing.value().id, QString());
    // The empty profile holds a lock number of 0. This differs from another user's profile, where
    // the optional has no value, and comparing an empty optional with 0 would fail.
    EXPECT_EQ(missing.value().messageLockNumber, 0);

    wait(auth().signOut());
    // ann's profile was loaded above while she was signed in. Disposing of the container drops
    // that state, so the next read loads again without a session.
    norv::container().dispose();
    const norv::AsyncValue<UserProfileModel> signedOut = settledProfile(ann);
    ASSERT_TRUE(signedOut.hasValue());
    EXPECT_EQ(signedOut.value().userName, QString());
}

TEST_F(UserRepositoryTest, PresenceWritesTheOnlineFlagOnceAProfileIsHeld) {
    const QString ann =
        addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), secrets(QStringLiteral("ann")));
    // Still loading its first profile (the read waits behind a busy worker): nothing is written.
    WorkerGate gate(backend().transport());
    // The gate has to be in place before this line, which starts the first load. With the worker
    // held, the profile cannot arrive before goOnline() is called.
    auto& viewModel = norv::container().notifier(usersProvider(ann));
    wait(viewModel.goOnline());
    gate.release();
    EXPECT_FALSE(storedOnline(ann));

    ASSERT_TRUE(settledProfile(ann).hasValue());
    // The row starts offline, so each of the three steps flips the flag and none can pass by
    // leaving it alone. The stored row and the held profile must change together.
    for (const bool online : {true, false, true}) {
        SCOPED_TRACE(online);
        if (online)
            wait(viewModel.goOnline());
        else
            wait(viewModel.goOffline());
        EXPECT_EQ(storedOnline(ann), online);
        EXPECT_EQ(norv::container().read(usersProvider(ann)).value().isOnline, online);
    }
}

TEST_P(UserRepositoryOnBothTransports, PresenceOfAMissingRowWritesNothing) {
    // Signs up without adding a profile row: there is a session, but the id used below has no row.
    signUp(QStringLiteral("ann@example.com"), kPassword);
    const QString ghost = QStringLiteral("00000000-0000-4000-8000-000000000000");
    // Settling first matters, since goOnline() also writes nothing while the profile is loading
    // and the test would then pass for the wrong reason.
    ASSERT_TRUE(settledProfile(ghost).hasValue());
    auto& viewModel = norv::container().notifier(usersProvider(ghost));
    wait(viewModel.goOnline());
    // The empty profile is held unchanged: no row, so no presence.
    EXPECT_FALSE(norv::container().read(usersProvider(ghost)).value().isOnline);
}

TEST_P(UserRepositoryOnBothTransports, FetchAllUserGivesEveryProfileWithoutPrivateValues) {
    const QString bob =
        addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"), secrets(QStringLiteral("bob")));
    const QString ann =
        addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), secrets(QStringLiteral("ann")));
    const QList<UserProfileModel> all = wait(repo()->fetchAllUser());
    ASSERT_EQ(all.size(), 2);
    QStringList names;
    for (const UserProfileModel& profile : all) {
        SCOPED_TRACE(profile.userName.toStdString());
        names << profile.userName;
        EXPECT_TRUE(profile.id == ann || profile.id == bob);
        // Even the signed-in user's own row comes without its secrets in the list of everybody.
        EXPECT_FALSE(profile.openAiApiKey.has_value());
        EXPECT_FALSE(profile.messageLockNumber.has_value());
        EXPECT_FALSE(profile.googleRefreshToken.has_value());
    }
    // The order of the list is not part of what is checked, so the names are sorted before the
    // comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("ann"), QStringLiteral("bob")}));
}

TEST_P(UserRepositoryOnBothTransports, NewAccountRowRoundTripsThroughTheBackend) {
    // Signing up creates the account only; the profile row is written by createUserRepo() below.
    const AuthUser user = signUp(QStringLiteral("new@example.com"), kPassword);
    const UserProfileModel created = UserProfileModel::forNewAccount(user, QStringLiteral("newbie"));
    wait(repo()->createUserRepo(created));

    const std::optional<QJsonObject> row = wait(repo()->findProfile(user.id));
    ASSERT_TRUE(row.has_value());
    // The row goes through the model and back, so both sides have the same form. The user is
    // signed in as its owner, so the private columns come back as well.
    const QJsonObject stored = UserProfileModel::fromJson(*row).toJson();
    // The count guards against a field left out of toJson(): it would be missing on both sides,
    // and the equality below would still hold.
    EXPECT_EQ(stored.size(), 24);
    EXPECT_EQ(stored, created.toJson());
    for (const char* key : {"avatar_url", "openai_api_key", "anthropic_api_key", "gemini_api_key",
                            "grok_api_key", "openrouter_api_key"})
        EXPECT_EQ(row->value(QLatin1String(key)), QJsonValue(QStringLiteral("undefined"))) << key;
    EXPECT_EQ(row->value(QStringLiteral("is_online")), QJsonValue(true));

    // The same id twice is refused, and the refusal reaches the caller.
    EXPECT_ANY_THROW(wait(repo()->createUserRepo(created)));
}

// Any other status than 200 has to reach the caller as an exception, but by two routes: 204 counts
// as success for the HTTP client and is turned down by the repository, while 500 is already thrown
// by the client.
TEST_F(UserRepositoryTest, DeleteUserSucceedsOnlyOnStatus200) {
    struct Case {
        const char* name;
        std::optional<norv::backend::FunctionResponse> answer;  // none: the built-in function
        bool succeeds;
        QString errorText;
    };
    // The built-in function has to be tried first, because a registered answer takes its place for
    // the rest of the test.
    const Case cases[] = {
        {"built-in function deletes the row", std::nullopt, true, {}},
        {"204 is not success",
         norv::backend::FunctionResponse::fromBody(204, "gone already", QStringLiteral("text/plain")), false,
         QStringLiteral("Failed to delete user: gone already")},
        {"500 is the client's error",
         norv::backend::FunctionResponse::fromBody(500, "boom", QStringLiteral("text/plain")), false,
         QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("gone%1@example.com").arg(n++);
        const QString id =
            addUser(email, QStringLiteral("gone%1").arg(n), secrets(QStringLiteral("gone%1").arg(n)));
        // Functions can be replaced only on the embedded transport, so the cast also confirms that
        // the test runs on it.
        auto functions =
            std::dynamic_pointer_cast<norv::backend::EmbeddedFunctions>(backend().functions().transport());
        ASSERT_TRUE(functions);
        if (c.answer) {
            const norv::backend::FunctionResponse answer = *c.answer;
            functions->registerFunction(
                QStringLiteral("deleteUser"),
                [answer](const norv::backend::FunctionRequest&)
                    -> QCoro::Task<norv::backend::FunctionResponse> { co_return answer; });
        }
        // Created anew in each round and after addUser(), so the count of one failure message
        // below covers this deletion alone.
        norv::test::ConsoleCapture console;
        if (c.succeeds) {
            wait(repo()->deleteUser(id));
            EXPECT_TRUE(console.contains(QStringLiteral("User and related data deleted successfully")));
            EXPECT_FALSE(wait(repo()->userExists(id)));
            continue;
        }
        // The expected text also tells the two errors apart. A 500 arriving as DeleteUserError
        // would be compared with an empty text and fail, and a 204 arriving as FunctionsHttpError
        // fails because its text is not empty.
        try {
            wait(repo()->deleteUser(id));
            ADD_FAILURE() << "no error";
        } catch (const DeleteUserError& error) {
            EXPECT_EQ(norv::describeError(error), c.errorText);
        } catch (const norv::backend::FunctionsHttpError& error) {
            EXPECT_TRUE(c.errorText.isEmpty());
            EXPECT_EQ(error.response.status, 500);
        }
        EXPECT_EQ(console.startingWith(QStringLiteral("Failed to delete user: ")).size(), 1);
        // The replaced function deletes nothing, so the row must still be there; the repository
        // may not remove it by itself after a failure.
        EXPECT_TRUE(wait(repo()->userExists(id)));
    }
}

}  // namespace
}  // namespace app::test
