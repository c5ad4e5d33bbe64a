/*
 * Checks that the user view model keeps the profile held in its provider entry, the row stored in
 * `users` and the messages it shows in step. The tests call the view model against an embedded
 * backend in the fixture's folder, then compare the held state with the row read back. A wrapper
 * around the table transport can refuse requests on `users`, which stands for an unreachable
 * backend. Provider entries load asynchronously, so a test either lets the first read finish or
 * works against it on purpose.
 */
#include "app/features/users/view_models/user_view_model.h"

#include <QSemaphore>
#include <QWidget>

#include "app/common/widgets/snack_bar.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/console_capture.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

class UserViewModelTest : public AppFixture {
protected:
    // The base set-up comes first, because openSwitchableBackend lets the workers of the already
    // open backend finish and then puts its own backend in place.
    void SetUp() override {
        AppFixture::SetUp();
        openSwitchableBackend();
    }

    // Opens the embedded backend over the `backend` folder in `dir`, wraps its table transport and
    // makes the result the process-wide client. A test may call it again to play a later run: the
    // folder is the same, so accounts made earlier can still sign in.
    void openSwitchableBackend() {
        // The backend open before goes quiet first: two engines writing one database file at once can find
        // it locked.
        awaitBackendWorkers();
        norv::backend::BackendServices services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        // Every request on `users` can be made to fail, as an unreachable backend does.
        tables = std::make_shared<RefusingTransport>(
            services.tables, QStringLiteral("users"), std::nullopt,
            norv::backend::BackendError(QStringLiteral("users is unreachable"), {}, {}, {}, 503));
        // The wrapper has already taken the real transport as its inner one, so the services can
        // now point at the wrapper. This has to come before initialize, which hands the services
        // to the client.
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
    }

    // Values the tests expect to see replaced or kept.
    static QJsonObject oldValues() {
        // Each value differs from what settingsCases writes, for example 1111 against
        // 987654321012, so a test can tell a kept value from a replaced one. The `has_...` flags
        // are left out, and the tests count on them not being true beforehand.
        QJsonObject row;
        row.insert(QStringLiteral("avatar_url"), QStringLiteral("undefined"));
        row.insert(QStringLiteral("message_lock_number"), 1111);
        row.insert(QStringLiteral("google_calendar_refresh_token"), QStringLiteral("old-token"));
        row.insert(QStringLiteral("buy_me_a_coffee_name"), QStringLiteral("old-coffee"));
        return row;
    }

    // Reads the entry until it stops loading, then returns its state. That may be a value or an
    // error, so callers check which one they got before they use it.
    norv::AsyncValue<UserProfileModel> settled(const QString& id) {
        waitUntil([&] { return !norv::container().read(usersProvider(id)).isLoading(); });
        return norv::container().read(usersProvider(id));
    }

    // Looked up in the current container at each call. After container().dispose() a test has to
    // ask again instead of using a reference it took earlier.
    UserViewModel& viewModel(const QString& id) { return norv::container().notifier(usersProvider(id)); }

    // Shared with the client's services, so setting `refuse` here takes effect on the next
    // request. Tests set it just around the call that must fail and clear it before they need
    // `users` again.
    std::shared_ptr<RefusingTransport> tables;
};

TEST_F(UserViewModelTest, CreateUserProfileInsertsAndHoldsTheNewAccountRow) {
    const AuthUser user = signUp(QStringLiteral("new@example.com"), kPassword);
    norv::test::ConsoleCapture console;
    // Read first, so that the entry's own build races the insert as it does at a first sign-in.
    UserViewModel& model = viewModel(user.id);
    wait(model.createUserProfile(user, QStringLiteral("newbie")));

    // Read after the build's own read went to the worker, so that one has landed when this is answered.
    const QJsonObject row = storedUserRow(user.id);
    // Lets answers already queued for this thread be delivered. A late answer from the build's
    // read thus gets its chance to overwrite the new profile before the state is checked.
    ASSERT_TRUE(flushEvents());
    const auto state = norv::container().read(usersProvider(user.id));
    ASSERT_TRUE(state.hasValue() && !state.hasError());
    EXPECT_EQ(state.value().userName, QStringLiteral("newbie"));
    EXPECT_EQ(state.value().avatarUrl, QStringLiteral("undefined"));
    EXPECT_EQ(row.value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("newbie")));
    EXPECT_EQ(row.value(QStringLiteral("email")), QJsonValue(QStringLiteral("new@example.com")));
    EXPECT_EQ(row.value(QStringLiteral("is_online")), QJsonValue(true));
    EXPECT_LT(console.indexOf(QStringLiteral("UserProfile 생성을 시도합니다. in User_view_model")),
              console.indexOf(QStringLiteral("User profile created successfully")));
    // If the first message were missing, its index would be negative and could still pass the
    // order check above, so its presence is checked separately.
    EXPECT_GE(console.indexOf(QStringLiteral("UserProfile 생성을 시도합니다. in User_view_model")), 0);

    // A second insert for the same account fails into the state; the call itself completes.
    console.clear();
    EXPECT_NO_THROW(wait(model.createUserProfile(user, QStringLiteral("again"))));
    EXPECT_TRUE(norv::container().read(usersProvider(user.id)).hasError());
    // The console was cleared just before the second insert, so this counts the lines of that call
    // alone: one failure, one line.
    EXPECT_EQ(console.startingWith(QStringLiteral("Create User Profile Error: ")).size(), 1);
}

// Here the build has finished before the insert, unlike the test above where the two race. The
// insert therefore has to replace an empty profile that is already held.
TEST_F(UserViewModelTest, CreateUserProfileWorksAtAFirstSignInInALaterRun) {
    const AuthUser user = signUp(QStringLiteral("later@example.com"), kPassword);
    wait(auth().signOut());
    // A later run: a new process-wide container over the same data folder, then the first sign-in.
    norv::container().dispose();
    openSwitchableBackend();
    wait(auth().signInWithPassword(QStringLiteral("later@example.com"), kPassword));
    const auto before = settled(user.id);
    ASSERT_TRUE(before.hasValue());
    EXPECT_EQ(before.value().id, QString());  // no row yet: the empty profile

    wait(viewModel(user.id).createUserProfile(user, QStringLiteral("late")));
    EXPECT_EQ(norv::container().read(usersProvider(user.id)).value().userName, QStringLiteral("late"));
    EXPECT_EQ(storedUserRow(user.id).value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("late")));
    // Reading the row again must give the same name. This shows that the name held after the
    // insert agrees with what a fresh load finds.
    wait(viewModel(user.id).refreshProfile());
    EXPECT_EQ(norv::container().read(usersProvider(user.id)).value().userName, QStringLiteral("late"));
}

// One settings write together with the means to check it. The success, failure and not-yet-loaded
// tests all run the same cases, so a new case is covered by all three.
struct SettingsCase {
    const char* name;
    std::function<QCoro::Task<void>(UserViewModel&)> write;
    std::function<QJsonObject(const UserProfileModel&)> held;  // the changed fields as the model holds them
    QJsonObject expected;                                      // the same fields after the write
};

// The lock number 987654321012 does not fit in 32 bits, so a narrowing anywhere between the view
// model, the model's JSON and the stored row would show up as a mismatch.
std::vector<SettingsCase> settingsCases() {
    const auto pick = [](const QStringList& keys) {
        // The keys are captured by value, because the returned function is stored in the case and
        // runs long after the `keys` argument is gone.
        return [keys](const UserProfileModel& profile) {
            const QJsonObject all = profile.toJson();
            QJsonObject picked;
            // A key the model does not write comes back as Undefined, and inserting Undefined adds
            // nothing. A dropped field thus makes `picked` differ from `expected`.
            for (const QString& key : keys) picked.insert(key, all.value(key));
            return picked;
        };
    };
    return {
        {"message lock", [](UserViewModel& m) { return m.updateMessageLock(true, 987654321012LL); },
         pick({QStringLiteral("has_message_lock"), QStringLiteral("message_lock_number")}),
         QJsonObject{{"has_message_lock", true}, {"message_lock_number", 987654321012LL}}},
        {"google calendar",
         [](UserViewModel& m) { return m.updateGoogleCalendarStatus(true, QStringLiteral("new-token")); },
         pick({QStringLiteral("has_google_calendar_enabled"),
               QStringLiteral("google_calendar_refresh_token")}),
         QJsonObject{{"has_google_calendar_enabled", true}, {"google_calendar_refresh_token", "new-token"}}},
        {"donation",
         [](UserViewModel& m) { return m.updateDonationSettings(QStringLiteral("new-coffee"), true); },
         pick({QStringLiteral("has_buy_me_a_coffee"), QStringLiteral("buy_me_a_coffee_name")}),
         QJsonObject{{"has_buy_me_a_coffee", true}, {"buy_me_a_coffee_name", "new-coffee"}}},
    };
}

TEST_F(UserViewModelTest, SettingsWritesChangeStateAndRow) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    // The first load has to finish here: without a held profile the settings writes do nothing, as
    // a later test checks.
    ASSERT_TRUE(settled(ann).hasValue());
    for (const SettingsCase& c : settingsCases()) {
        SCOPED_TRACE(c.name);
        // The cases run one after another on the same account. Each changes its own pair of
        // fields, so the writes of one case do not disturb the checks of the next.
        wait(c.write(viewModel(ann)));
        EXPECT_EQ(c.held(norv::container().read(usersProvider(ann)).value()), c.expected);
        const QJsonObject row = storedUserRow(ann);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(row.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(UserViewModelTest, FailedSettingsWritesRestoreTheStateAndThrow) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    ASSERT_TRUE(settled(ann).hasValue());
    for (const SettingsCase& c : settingsCases()) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case and compared as the whole JSON afterwards, so a rollback that
        // loses a field outside the changed pair is caught too.
        const QJsonObject before = norv::container().read(usersProvider(ann)).value().toJson();
        tables->refuse = true;
        EXPECT_THROW(wait(c.write(viewModel(ann))), norv::backend::BackendError);
        tables->refuse = false;
        const auto after = norv::container().read(usersProvider(ann));
        // After the rollback the entry must be a plain value again. The failure reaches the caller
        // as the exception and is not left in the state.
        ASSERT_TRUE(after.hasValue() && !after.hasError());
        EXPECT_EQ(after.value().toJson(), before);
        const QJsonObject row = storedUserRow(ann);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_NE(row.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(UserViewModelTest, SettingsWritesWithoutAHeldProfileDoNothing) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    for (const SettingsCase& c : settingsCases()) {
        SCOPED_TRACE(c.name);
        // Drops the entry left by the previous case, so that each case starts with a profile that
        // has not been loaded.
        norv::container().dispose();
        // Holds the backend's work back until release, so the first read cannot be answered while
        // the write is called. A write that waited for the backend could not complete here.
        WorkerGate gate(tables->inner());
        UserViewModel& model = viewModel(ann);  // still loading its first profile
        wait(c.write(model));
        // The gate has to open before the row is read, since that read needs the backend as well.
        gate.release();
        const QJsonObject row = storedUserRow(ann);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_NE(row.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(UserViewModelTest, PresenceNeverThrows) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    // The first read fails: the entry is in error without an earlier profile.
    tables->refuse = true;
    const auto failed = settled(ann);
    ASSERT_TRUE(failed.hasError() && !failed.hasValue());
    // Capturing starts after the failed first read, so the count below covers the presence call
    // alone.
    norv::test::ConsoleCapture console;
    EXPECT_NO_THROW(wait(viewModel(ann).goOnline()));
    EXPECT_EQ(console.startingWith(QStringLiteral("Error updating online status: ")).size(), 1);

    // A profile is held but the backend is down: still no throw, the error is on the console.
    tables->refuse = false;
    // With the backend answering again, a refresh takes the entry out of its error and gives
    // goOffline a held profile to work on.
    wait(viewModel(ann).refreshProfile());
    ASSERT_TRUE(norv::container().read(usersProvider(ann)).hasValue());
    tables->refuse = true;
    console.clear();
    EXPECT_NO_THROW(wait(viewModel(ann).goOffline()));
    EXPECT_EQ(console.startingWith(QStringLiteral("Error updating online status: ")).size(), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("Update is Online State..false")));
}

TEST_F(UserViewModelTest, RefreshProfileNeverThrowsAndShowsTheStoredRow) {
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    ASSERT_TRUE(settled(ann).hasValue());
    // Changes the row directly through the backend, past the view model. The held profile does not
    // know the new name until the refresh reads it.
    wait(backend()
             .from(QStringLiteral("users"))
             .update(QJsonObject{{"real_name", "Ann Lee"}})
             .eq(QStringLiteral("id"), ann)
             .execute());
    wait(viewModel(ann).refreshProfile());
    EXPECT_EQ(norv::container().read(usersProvider(ann)).value().realName, QStringLiteral("Ann Lee"));

    tables->refuse = true;
    EXPECT_NO_THROW(wait(viewModel(ann).refreshProfile()));
    const auto failed = norv::container().read(usersProvider(ann));
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.value().realName,
              QStringLiteral("Ann Lee"));  // the last profile is kept beside the error
}

TEST_F(UserViewModelTest, UserProfileUpdateWritesHasAvatarUnlessUndefined) {
    // Bob's account is there so that his nickname is already taken when Ann asks for it at the
    // end.
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"), oldValues());
    const QString ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), oldValues());
    ASSERT_TRUE(settled(ann).hasValue());
    struct Case {
        const char* name;
        std::optional<QString> avatarUrl;
        bool hasAvatar;
    };
    // Only the literal text "undefined" turns `has_avatar` off. An empty text and no value at all
    // both leave it true, although the latter stores a null `avatar_url`.
    const Case cases[] = {
        {"undefined", QStringLiteral("undefined"), false},
        {"empty text", QString(""), true},
        {"a URL", QStringLiteral("http://127.0.0.1/avatar_x"), true},
        {"none", std::nullopt, true},
    };
    QWidget window;
    window.resize(800, 600);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        norv::test::ConsoleCapture console;
        UserProfileUpdate update;
        update.avatarUrl = c.avatarUrl;
        update.context = &window;
        // A different name for each case proves that the row came from this case's write. The last
        // one, "ann-none", is what the failed write below must leave in place.
        update.userName = QStringLiteral("ann-") + QLatin1String(c.name);
        update.realName = QStringLiteral("Ann");
        update.phoneNumber = QStringLiteral("010");
        wait(viewModel(ann).userProfileUpdate(update));
        const QJsonObject row = storedUserRow(ann);
        EXPECT_EQ(row.value(QStringLiteral("has_avatar")), QJsonValue(c.hasAvatar));
        // A default QJsonValue is null, not Undefined, so without a URL the column must be present
        // in the row and hold null.
        EXPECT_EQ(row.value(QStringLiteral("avatar_url")),
                  c.avatarUrl ? QJsonValue(*c.avatarUrl) : QJsonValue());
        EXPECT_EQ(row.value(QStringLiteral("user_name")), QJsonValue(update.userName));
        EXPECT_EQ(row.value(QStringLiteral("phone_number")), QJsonValue(QStringLiteral("010")));
        EXPECT_TRUE(
            console.contains(QStringLiteral("avatarUrl: ") + c.avatarUrl.value_or(QStringLiteral("null"))));
        ASSERT_NE(SnackBar::current(&window), nullptr);
        EXPECT_EQ(SnackBar::current(&window)->text(), QStringLiteral("프로필 업로드에 성공했습니다"));
    }
    // The state is left alone: the caller refreshes.
    EXPECT_EQ(norv::container().read(usersProvider(ann)).value().userName, QStringLiteral("ann"));

    // A taken nickname fails the write: the red bar, nothing thrown, the row unchanged.
    UserProfileUpdate taken;
    taken.context = &window;
    taken.userName = QStringLiteral("bob");
    EXPECT_NO_THROW(wait(viewModel(ann).userProfileUpdate(taken)));
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(),
              QStringLiteral("프로필 업로드에 실패했습니다. 중복된 닉네임은 허용되지 않습니다"));
    EXPECT_EQ(SnackBar::current(&window)->background(), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("ann-none")));
    EXPECT_EQ(storedUserRow(bob).value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("bob")));
}

}  // namespace
}  // namespace app::test
