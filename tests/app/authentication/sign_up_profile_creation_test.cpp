/*
 * Checks that the user name chosen at sign-up ends up in the account's row of the users table,
 * even if the account first signs in much later. Until then the name is parked twice, in a
 * provider with one slot for the current run and in a stored preference that survives a restart.
 * Handling a signed-in event creates the row for the matching address, drops the parked name and
 * sets the URL state to the confirmation link. Most tests park names and hand over events
 * themselves; the last goes through the sign-up view model.
 */
#include <QJsonArray>
#include <QTest>

#include "app/auth_event_listener.h"
#include "app/common/release_site.h"
#include "app/common/url_state.h"
#include "app/features/authentication/services/pending_user_name_store.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "platform/async/fake_clock.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");

class DeferredProfileTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Two accounts without profile rows, both signed out.
        ann = signUp(kAnn, kPassword);
        bob = signUp(kBob, kPassword);
        // Signing up also signs in with this backend, so the tests would otherwise start with a
        // session.
        wait(auth().signOut());
    }

    // Signs in and hands the signed-in event to the listener, as the backend's event stream does.
    void signInAndHandle(const QString& email) {
        wait(auth().signInWithPassword(email, kPassword));
        // The handler is called directly so that the test can wait for it; when this returns, the
        // row and the parked name can be checked.
        wait(handleAuthEvent(
            norv::backend::AuthState{norv::backend::AuthEvent::SignedIn, auth().currentSession()}));
    }

    // Returns nullopt when the account has no row, which differs from a row whose name is an empty
    // string.
    std::optional<QString> userNameOf(const QString& id) {
        const QJsonValue row = wait(backend()
                                        .from(QStringLiteral("users"))
                                        .select(QStringLiteral("user_name"))
                                        .eq(QStringLiteral("id"), id)
                                        .maybeSingle()
                                        .execute());
        if (!row.isObject()) return std::nullopt;
        return row[QStringLiteral("user_name")].toString();
    }

    // Fills both places. The provider holds a single name, so parking a second one replaces the
    // first there, while the store keeps one name for each address.
    void park(const QString& email, const QString& name) {
        const PendingUserName pending{email, name};
        norv::container().notifier(pendingUserNameProvider).setState(pending);
        wait(PendingUserNameStore::save(pending));
    }

    // Rows are looked up by the ids of these accounts, whereas parked names are matched by
    // address.
    AuthUser ann, bob;
};

TEST_F(DeferredProfileTest, SignedInEventCreatesTheRowOfTheAccountTheNameWasChosenFor) {
    norv::test::ConsoleCapture console;
    park(kBob, QStringLiteral("밥"));

    // Another account signing in gets nothing, and the name stays parked.
    signInAndHandle(kAnn);
    EXPECT_EQ(userNameOf(ann.id), std::nullopt);
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), (PendingUserName{kBob, QStringLiteral("밥")}));
    EXPECT_TRUE(storedPreference(PendingUserNameStore::kKey).has_value());
    // The link is set even though no name matched this account, so it does not depend on a row
    // being created.
    EXPECT_EQ(norv::container().read(urlStateProvider), emailConfirmedLink());
    wait(auth().signOut());

    // Emptied so that the check after Bob's sign-in cannot be met by the link left over from
    // Ann's.
    norv::container().notifier(urlStateProvider).setState(std::nullopt);
    signInAndHandle(kBob);
    EXPECT_EQ(userNameOf(bob.id), QStringLiteral("밥"));
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
    // The stored copy has to go along with the provider's, or it would be found again at a later
    // sign-in.
    EXPECT_EQ(storedPreference(PendingUserNameStore::kKey), std::nullopt);
    EXPECT_EQ(norv::container().read(urlStateProvider), emailConfirmedLink());
    EXPECT_FALSE(console.contains(QStringLiteral("Error creating User Profile after email confirmation: ")));

    // A later sign-in with nothing parked inserts nothing more and still sets the link.
    wait(auth().signOut());
    norv::container().notifier(urlStateProvider).setState(std::nullopt);
    signInAndHandle(kAnn);
    EXPECT_EQ(userNameOf(ann.id), std::nullopt);
    EXPECT_EQ(norv::container().read(urlStateProvider), emailConfirmedLink());
}

TEST_F(DeferredProfileTest, AnAccountFirstSignedInDuringALaterRunGetsItsRow) {
    park(kAnn, QStringLiteral("앤"));
    // A restart: the backend reopens on the same folder and the providers start empty.
    norv::container().dispose();
    norv::Preferences::resetForTests();
    startBackend();
    // With the provider empty, the name that ends up in the row can only have come from the store.
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);

    signInAndHandle(kAnn);
    EXPECT_EQ(userNameOf(ann.id), QStringLiteral("앤"));
    EXPECT_EQ(storedPreference(PendingUserNameStore::kKey), std::nullopt);
    EXPECT_EQ(norv::container().read(urlStateProvider), emailConfirmedLink());
}

TEST_F(DeferredProfileTest, EveryAccountSignedUpBeforeItsFirstSignInGetsItsOwnName) {
    // A name parked by an earlier version, as its single entry.
    norv::Preferences* preferences = wait(norv::Preferences::instance());
    // The older entry is a single object with the address and name directly under the key. The
    // store must still read it and must not lose it when the two names below are added.
    wait(preferences->setString(PendingUserNameStore::kKey,
                                QStringLiteral(R"({"email":"ann@example.com","name":"앤"})")));
    // Two more sign-ups before anybody signs in: the last one holds the slot of this run.
    park(QStringLiteral("carol@example.com"), QStringLiteral("캐럴"));
    park(kBob, QStringLiteral("밥"));

    signInAndHandle(QStringLiteral("ANN@example.com"));
    EXPECT_EQ(userNameOf(ann.id), QStringLiteral("앤"));
    // Ann's name came from the store. The provider's slot belongs to Bob, so her sign-in must
    // leave it alone.
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), (PendingUserName{kBob, QStringLiteral("밥")}));
    EXPECT_EQ(wait(PendingUserNameStore::load(QStringLiteral("carol@example.com"))),
              (PendingUserName{QStringLiteral("carol@example.com"), QStringLiteral("캐럴")}));
    wait(auth().signOut());

    signInAndHandle(kBob);
    EXPECT_EQ(userNameOf(bob.id), QStringLiteral("밥"));
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
    EXPECT_EQ(wait(PendingUserNameStore::load(kAnn)), std::nullopt);
    // Carol has no account here, so no sign-in drops her name. Once this last entry is cleared,
    // the preference itself must be gone and not remain as an empty container.
    wait(PendingUserNameStore::clear(QStringLiteral("carol@example.com")));
    EXPECT_EQ(storedPreference(PendingUserNameStore::kKey), std::nullopt);
}

TEST_F(DeferredProfileTest, AnExistingRowIsKeptAndTheParkedNameDropped) {
    // Nothing is parked yet, so this sign-in creates no row. Its session serves both events handed
    // over below.
    signInAndHandle(kAnn);
    park(kAnn, QStringLiteral("앤"));
    wait(handleAuthEvent(
        norv::backend::AuthState{norv::backend::AuthEvent::SignedIn, auth().currentSession()}));
    // An ASSERT, because the rest of the test makes sense only if the row exists.
    ASSERT_EQ(userNameOf(ann.id), QStringLiteral("앤"));
    // The same account signs up again under another name (the backend hands back its user): the row stays.
    park(kAnn, QStringLiteral("다른이름"));
    wait(handleAuthEvent(
        norv::backend::AuthState{norv::backend::AuthEvent::SignedIn, auth().currentSession()}));
    EXPECT_EQ(userNameOf(ann.id), QStringLiteral("앤"));
    // The second name is dropped although it was not used; left parked, it would come up again at
    // each later sign-in.
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
    EXPECT_EQ(storedPreference(PendingUserNameStore::kKey), std::nullopt);
}

TEST_F(DeferredProfileTest, OtherEventsLeaveTheParkedNameAlone) {
    park(kAnn, QStringLiteral("앤"));
    wait(auth().signInWithPassword(kAnn, kPassword));
    // All four events carry this valid session, so the name can be left alone only because of the
    // kind of event and not for want of a user.
    const auto session = auth().currentSession();
    for (auto event : {norv::backend::AuthEvent::InitialSession, norv::backend::AuthEvent::TokenRefreshed,
                       norv::backend::AuthEvent::UserUpdated, norv::backend::AuthEvent::PasswordRecovery}) {
        wait(handleAuthEvent(norv::backend::AuthState{event, session}));
    }
    // A signed-in event without a user does nothing either.
    wait(handleAuthEvent(norv::backend::AuthState{norv::backend::AuthEvent::SignedIn, std::nullopt}));
    EXPECT_EQ(userNameOf(ann.id), std::nullopt);
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), (PendingUserName{kAnn, QStringLiteral("앤")}));
}

TEST_F(DeferredProfileTest, SignUpParksTheNameWithItsAddress) {
    norv::FakeClock clock;
    // The view model pauses before it sends its request. With the fake clock the test decides when
    // that pause ends.
    norv::ScopedClock useClock(clock);
    norv::test::ConsoleCapture console;
    QVariantMap form;
    form.insert(QStringLiteral("name"), QStringLiteral("캐럴"));
    form.insert(QStringLiteral("email"), QStringLiteral("carol@example.com"));
    form.insert(QStringLiteral("password"), kPassword);
    norv::container().notifier(signUpForm).setState(form);
    auto& viewModel = norv::container().notifier(signUpProvider);
    // Not waited for yet, so that the loading state can be seen and the form changed while the
    // sign-up is paused.
    auto signingUp = viewModel.signUp();
    EXPECT_TRUE(norv::container().read(signUpProvider).isLoading());
    // Changes after the start do not reach the request.
    form.insert(QStringLiteral("name"), QStringLiteral("바뀐이름"));
    norv::container().notifier(signUpForm).setState(form);
    // Has to come before the wait: the fake clock moves only when told to, and the sign-up is held
    // until the pause has passed.
    clock.advance(SignUpViewModel::kPause);
    wait(signingUp);
    const auto outcome = norv::container().read(signUpProvider);
    EXPECT_FALSE(outcome.isLoading());
    EXPECT_FALSE(outcome.hasError());
    EXPECT_TRUE(console.contains(QStringLiteral("Saved pending user name: 캐럴")));
    ASSERT_TRUE(auth().currentSession().has_value());
    // Signed in at once by this backend, so the row is made right away.
    EXPECT_EQ(userNameOf(auth().currentSession()->userId()), QStringLiteral("캐럴"));

    // A second sign-up of the same address fails and parks nothing.
    wait(auth().signOut());
    // The form now carries the changed name, but the address is the same, and that is what the
    // backend refuses.
    norv::container().notifier(signUpForm).setState(form);
    auto again = viewModel.signUp();
    clock.advance(SignUpViewModel::kPause);
    // Returns normally although the sign-up fails: the view model reports the error through its
    // state and the console and does not throw.
    wait(again);
    EXPECT_TRUE(norv::container().read(signUpProvider).hasError());
    EXPECT_EQ(console.startingWith(QStringLiteral("Sign Up Error: ")).value(0),
              QStringLiteral("Sign Up Error: User already registered (user_already_exists)"));
    // The failed attempt must leave no name behind, as the account already has its row and the
    // name would be of no use.
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
}

}  // namespace
}  // namespace app::test
