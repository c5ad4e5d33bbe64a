/*
 * Checks the sign-up path from single input rules up to a signed-in account, driving the widgets
 * with simulated typing and clicks. The first tests take one rule or widget at a time, with no
 * navigator around it. SignUpFlowTest then runs the screens inside an AuthNavigator, against a
 * backend that already holds one account. The screens hand their entries on through the shared
 * signUpForm state, which the tests read with form() or overwrite to start midway. Where a pause
 * or an animation matters, a fake clock is installed first and advanced by hand, while backend
 * answers are awaited with waitUntil.
 */
#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/authentication/views/auth_button.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/email_confirmation_screen.h"
#include "app/features/authentication/views/email_screen.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/password_screen.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/authentication/views/tween.h"
#include "app/features/authentication/views/user_name_screen.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/fake_clock.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::typeText;

// The field is emptied first so that the new text replaces the old one instead of joining it. With
// an empty text, clearing is all that happens, and that is how the tables below test an empty
// field.
void retype(QLineEdit* field, const QString& text) {
    field->clear();
    typeText(field, text);
}

QVariantMap form() {
    return norv::container().read(signUpForm);
}

// The order of the rows matters when an error fits more than one: "user_already_exists over the
// network" also contains "network", yet must be reported as a taken address. Whatever fits no row,
// the empty error included, gets the general message.
TEST(SignUpErrorMessage, FirstMatchingRowWins) {
    const QString other = QStringLiteral("회원가입 중 오류가 발생했습니다.\n잠시 후 다시 시도해주세요.");
    const struct {
        QString error, shown;
    } cases[] = {
        {QStringLiteral("User already registered (user_already_exists)"),
         QStringLiteral("이미 등록된 이메일입니다.")},
        {QStringLiteral("code user_already_exists"), QStringLiteral("이미 등록된 이메일입니다.")},
        {QStringLiteral("User already registered"), QStringLiteral("이미 등록된 이메일입니다.")},
        {QStringLiteral("a network error occurred"), QStringLiteral("네트워크 연결을 확인해주세요.")},
        {QStringLiteral("user_already_exists over the network"), QStringLiteral("이미 등록된 이메일입니다.")},
        {QStringLiteral("Network down"), other},  // the match is case-sensitive
        {QStringLiteral("Password should be at least 6 characters"), other},
        {QString(), other},
    };
    for (const auto& c : cases) EXPECT_EQ(signUpErrorMessage(c.error), c.shown) << c.error.toStdString();
}

TEST(EmailScreen, AddressRuleFollowsItsPattern) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},        {"a.b+c@mail.co", true},
        {"ann,x@example.com", true},                                  // the "+-/" range admits a comma
        {"ann@example", false},                                       // no dot after the at sign
        {"ann@ex-ample.com", false},                                  // a hyphen before the first dot
        {"ann@mail.example.co.kr", true}, {"ann@example.c0m", true},  // only a prefix has to match
        {"ANN@EXAMPLE.COM", true},        {"@example.com", false},
        {" ann@example.com", false},  // the match starts at the first character
        {"안녕@example.com", false},      {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailScreen::isValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;

    EmailScreen screen(QStringLiteral("민수"));
    // isVisible() on a child widget is true only while its ancestors are shown, so without this
    // call each check that expects the message would fail.
    screen.show();
    EXPECT_EQ(screen.card()->title()->text(), QStringLiteral("What is your Email,"));
    EXPECT_EQ(screen.nameLine()->text(), QStringLiteral("     민수?"));
    EXPECT_EQ(screen.emailField()->placeholderText(), QStringLiteral("Email address"));
    // One screen serves all rows, so the message has to go away again after a wrong address as
    // well as appear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        retype(screen.emailField(), QString::fromUtf8(c.address));
        EXPECT_EQ(screen.nextButton()->disabled(), !c.valid);
        // The message shows only for a text that is there and wrong.
        EXPECT_EQ(screen.errorLabel()->isVisible(), !c.valid && c.address[0] != '\0');
        if (screen.errorLabel()->isVisible()) {
            EXPECT_EQ(screen.errorLabel()->text(), QStringLiteral("Email not valid"));
        }
    }
}

// The lengths sit on both sides of each limit: 7 fails and 8 passes, 20 passes and 21 fails, so 8
// to 20 characters are accepted, both ends included. The first row leaves the new field empty and
// so also checks the state before any typing.
TEST(PasswordScreen, LengthRuleDrivesTheButtonAndTheRequirement) {
    PasswordScreen screen;
    screen.show();
    EXPECT_EQ(screen.passwordField()->placeholderText(), QStringLiteral("Password"));
    const struct {
        int length;
        bool valid;
    } cases[] = {{0, false}, {7, false}, {8, true}, {20, true}, {21, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        retype(screen.passwordField(), QString(c.length, QLatin1Char('p')));
        EXPECT_EQ(screen.nextButton()->disabled(), !c.valid);
        EXPECT_EQ(screen.requirementMet(), c.valid);
    }
    // The eye flips between hidden and shown text.
    EXPECT_EQ(screen.passwordField()->echoMode(), QLineEdit::Password);
    screen.eyeAction()->trigger();
    EXPECT_EQ(screen.passwordField()->echoMode(), QLineEdit::Normal);
    screen.eyeAction()->trigger();
    EXPECT_EQ(screen.passwordField()->echoMode(), QLineEdit::Password);
}

TEST(FormButton, FaceChangesOverThreeHundredMilliseconds) {
    norv::FakeClock clock;
    // Installed before the button exists, so that the colour change starts and runs on the fake
    // time and not on real time.
    norv::ScopedClock useClock(clock);
    FormButton button(false);
    EXPECT_EQ(button.size(), QSize(250, 45));
    EXPECT_EQ(button.faceColor(), FormButton::faceColorFor(false));
    button.setFaceDisabled(true);
    // Halfway through the 300 ms the colour must equal neither end, which tells a gradual change
    // from a jump.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_NE(button.faceColor(), FormButton::faceColorFor(false));
    EXPECT_NE(button.faceColor(), FormButton::faceColorFor(true));
    // Brings the total to 150 + 200 = 350 ms, past the end of the change, so the result does not
    // hang on a frame landing exactly at 300 ms.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(button.faceColor(), FormButton::faceColorFor(true));
    EXPECT_EQ(button.labelColor(), FormButton::labelColorFor(true));
}

class SignUpFlowTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // An existing account with its profile row, then signed out.
        const AuthUser taken = signUp(QStringLiteral("old@example.com"));
        wait(norv::container()
                 .notifier(usersProvider(taken.id))
                 .createUserProfile(taken, QStringLiteral("Taken")));
        // The session of the prepared account must end here: the full flow later takes an empty
        // session as proof that its own sign-up has not been sent yet.
        wait(auth().signOut());
        login = new LoginScreen;
        navigator = std::make_unique<AuthNavigator>(login);
        navigator->resize(900, 700);
        navigator->show();
    }
    void TearDown() override {
        // The screens go before the base fixture takes down the environment they were built on.
        // `login` must not be used after this point.
        navigator.reset();
        AppFixture::TearDown();
    }

    // Gives null when the top screen is of another type, so the tests also use it to ask which
    // screen is showing.
    template <typename W>
    W* top() {
        return qobject_cast<W*>(navigator->top());
    }

    // Walks from the login screen through the sign-up screen to the name screen. The macros of the
    // ASSERT family need a function returning void, so a failed step is recorded with EXPECT_NE
    // and null is returned; callers must check for it.
    UserNameScreen* openUserNameScreen() {
        QTest::mouseClick(login->signUpLink(), Qt::LeftButton);
        auto* start = top<SignUpScreen>();
        EXPECT_NE(start, nullptr);
        if (!start) return nullptr;
        QTest::mouseClick(start->emailButton(), Qt::LeftButton);
        return top<UserNameScreen>();
    }

    std::unique_ptr<AuthNavigator> navigator;
    LoginScreen* login = nullptr;
};

TEST_F(SignUpFlowTest, UserNameMustBeFree) {
    UserNameScreen* screen = openUserNameScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->card()->title()->text(), QStringLiteral("Create Username"));
    EXPECT_EQ(screen->nameField()->placeholderText(), QStringLiteral("Username"));
    EXPECT_TRUE(screen->nextButton()->disabled());
    struct Case {
        const char* name;
        QString typed;
        QString error;
        bool goesOn;
    };
    // The name is compared exactly as typed: "Taken " and "taken" both count as free beside
    // "Taken", so neither trimming nor case folding takes place.
    const Case cases[] = {
        {"taken", QStringLiteral("Taken"), QStringLiteral("이미 사용 중인 사용자 이름입니다."), false},
        {"taken with a trailing blank is free", QStringLiteral("Taken "), {}, true},
        {"differs only in case", QStringLiteral("taken"), {}, true},
        {"empty goes nowhere", QString(), {}, false},
        {"korean name", QStringLiteral("새사용자"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A form left over from an earlier pass.
        QVariantMap leftover;
        // The old email shows what happens to stale entries. A free name replaces the whole form,
        // leaving the name alone in it, while a refused or empty name leaves the form exactly as
        // it was.
        leftover.insert(QStringLiteral("name"), QStringLiteral("old"));
        leftover.insert(QStringLiteral("email"), QStringLiteral("old@example.com"));
        norv::container().notifier(signUpForm).setState(leftover);
        retype(screen->nameField(), c.typed);
        EXPECT_EQ(screen->nextButton()->disabled(), c.typed.isEmpty());
        // For the empty name the button is disabled and the click does nothing, so the wait below
        // ends at once. For the other names the wait relies on busy() being raised before the
        // click returns.
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->errorText(), c.error);
        EXPECT_EQ(screen->errorLabel()->isVisible(), !c.error.isEmpty());
        auto* email = top<EmailScreen>();
        EXPECT_EQ(email != nullptr, c.goesOn);
        if (c.goesOn) {
            QVariantMap expected;
            expected.insert(QStringLiteral("name"), c.typed);
            EXPECT_EQ(form(), expected);
            // Goes back so that the next row starts on the name screen. The pointer check below
            // makes sure that it is the same screen and not a new one, since the loop keeps using
            // `screen`.
            QTest::mouseClick(email->card()->backButton(), Qt::LeftButton);
            EXPECT_EQ(top<UserNameScreen>(), screen);
        } else {
            EXPECT_EQ(form(), leftover);
        }
    }
    // Typing clears the error.
    retype(screen->nameField(), QStringLiteral("Taken"));
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().isEmpty(); }));
    // The field now reads "Taken2". The error has to vanish on the edit itself, with no further
    // click and no new check by the backend.
    typeText(screen->nameField(), QStringLiteral("2"));
    EXPECT_TRUE(screen->errorText().isEmpty());
}

// Follows one user from the name to the signed-in account, checking after each step what the form,
// the console, the session and the database hold. The steps build on each other, so a screen that
// fails to appear ends the test.
TEST_F(SignUpFlowTest, FullFlowCreatesTheAccountAndItsProfile) {
    norv::FakeClock clock;
    norv::ScopedClock useClock(clock);
    norv::test::ConsoleCapture console;
    UserNameScreen* nameScreen = openUserNameScreen();
    ASSERT_NE(nameScreen, nullptr);
    typeText(nameScreen->nameField(), QStringLiteral("민수"));
    QTest::mouseClick(nameScreen->nextButton(), Qt::LeftButton);
    // Leaving the name screen takes a backend check, so the next screen has to be waited for. The
    // email step below moves on within the click and needs no wait.
    ASSERT_TRUE(waitUntil([&] { return top<EmailScreen>() != nullptr; }));

    EmailScreen* emailScreen = top<EmailScreen>();
    typeText(emailScreen->emailField(), QStringLiteral("minsu@example.com"));
    QTest::mouseClick(emailScreen->nextButton(), Qt::LeftButton);
    PasswordScreen* passwordScreen = top<PasswordScreen>();
    ASSERT_NE(passwordScreen, nullptr);
    EXPECT_EQ(form().value(QStringLiteral("email")).toString(), QStringLiteral("minsu@example.com"));
    EXPECT_EQ(form().value(QStringLiteral("name")).toString(), QStringLiteral("민수"));

    typeText(passwordScreen->passwordField(), QStringLiteral("secret-pass"));
    QTest::mouseClick(passwordScreen->nextButton(), Qt::LeftButton);
    // These checks come before the clock moves: the screen has to lock and show its indicator from
    // the click on, through the whole pause, and the password is in the form by then.
    EXPECT_TRUE(passwordScreen->busy());
    EXPECT_TRUE(passwordScreen->loadingIndicator()->isVisible());
    EXPECT_TRUE(passwordScreen->nextButton()->disabled());
    EXPECT_EQ(form().value(QStringLiteral("password")).toString(), QStringLiteral("secret-pass"));
    EXPECT_TRUE(console.contains(QStringLiteral("Try.. create User...")));

    // Nothing is sent before the pause is over: a sign-up sent during the advance would have been answered
    // by the time the backend has settled.
    clock.advance(std::chrono::milliseconds(4900));
    settleBackend();
    EXPECT_FALSE(console.contains(QStringLiteral("User created in Auth")));
    EXPECT_EQ(auth().currentSession(), std::nullopt);
    // Completes 4900 + 100 = 5000 ms. The pause therefore ends later than 4900 ms and no later
    // than 5000 ms after the click.
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return top<EmailConfirmationScreen>() != nullptr; }));
    EXPECT_TRUE(console.contains(QStringLiteral("User created in Auth, waiting for email confirmation...")));
    EXPECT_TRUE(console.contains(QStringLiteral("Saved pending user name: 민수")));

    // This backend signed the account in at once: its row is there, named as chosen.
    ASSERT_TRUE(auth().currentSession().has_value());
    const QString id = auth().currentSession()->userId();
    // If no row matches the id, the lookups below give empty strings, so a missing profile shows
    // up as failed comparisons and not as a crash.
    const QJsonValue row = wait(backend()
                                    .from(QStringLiteral("users"))
                                    .select(QStringLiteral("user_name,email"))
                                    .eq(QStringLiteral("id"), id)
                                    .maybeSingle()
                                    .execute());
    EXPECT_EQ(row[QStringLiteral("user_name")].toString(), QStringLiteral("민수"));
    EXPECT_EQ(row[QStringLiteral("email")].toString(), QStringLiteral("minsu@example.com"));
    // The chosen name is kept as pending until the profile row carries it. After that it must be
    // gone from both the running state and the stored preferences, or it would outlive the sign-up
    // it belongs to.
    EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
    EXPECT_EQ(storedPreference(PendingUserNameStore::kKey), std::nullopt);

    EmailConfirmationScreen* confirmation = top<EmailConfirmationScreen>();
    EXPECT_EQ(confirmation->addressLine()->text(), QStringLiteral("minsu@example.com로"));
    {
        // The sign-in waits behind the gate, so the button is seen while the check runs however fast the
        // backend answers.
        WorkerGate gate(backend().transport());
        QTest::mouseClick(confirmation->confirmedButton(), Qt::LeftButton);
        EXPECT_FALSE(confirmation->confirmedButton()->isEnabled());
    }
    // The gate has gone out of scope by now, which lets the held sign-in through. Waiting inside
    // the block above would hold the answer back for as long as the wait lasts.
    ASSERT_TRUE(waitUntil([&] { return !confirmation->busy(); }));
    ASSERT_NE(SnackBar::current(navigator.get()), nullptr);
    EXPECT_EQ(SnackBar::current(navigator.get())->text(),
              QStringLiteral("이메일 확인 완료! 로그인되었습니다."));
    // Signed in: the password is not kept any longer.
    EXPECT_FALSE(form().contains(QStringLiteral("password")));
    EXPECT_EQ(form().value(QStringLiteral("email")).toString(), QStringLiteral("minsu@example.com"));

    // Leads back past all the screens opened on the way, not just one step: a single screen is
    // left, and it is the login screen the fixture created.
    QTest::mouseClick(confirmation->retryButton(), Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->top(), login);
}

TEST_F(SignUpFlowTest, SignUpFailuresAreShownInTheErrorBox) {
    norv::FakeClock clock;
    norv::ScopedClock useClock(clock);
    struct Case {
        const char* name;
        QVariantMap form;
        QString error;
    };
    // Builds a form from just the given entries, so that a row can leave out the address or the
    // name altogether.
    auto formOf = [](std::initializer_list<std::pair<const char*, QString>> values) {
        QVariantMap map;
        for (const auto& [key, value] : values) map.insert(QString::fromLatin1(key), value);
        return map;
    };
    const Case cases[] = {
        {"no address", formOf({{"name", QStringLiteral("민수")}}),
         QStringLiteral("이메일 정보가 누락되었습니다.")},
        {"no name", formOf({{"email", QStringLiteral("minsu@example.com")}}),
         QStringLiteral("사용자명 정보가 누락되었습니다.")},
        {"address taken",
         formOf({{"name", QStringLiteral("민수")}, {"email", QStringLiteral("old@example.com")}}),
         QStringLiteral("이미 등록된 이메일입니다.")},
        {"refused by the backend",
         formOf({{"name", QStringLiteral("민수")}, {"email", QStringLiteral("a@b@c.com")}}),
         QStringLiteral("회원가입 중 오류가 발생했습니다.\n잠시 후 다시 시도해주세요.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        norv::test::ConsoleCapture console;
        // Stands in for the name and email screens: the form is filled directly and the password
        // screen is pushed onto the login screen.
        norv::container().notifier(signUpForm).setState(c.form);
        PasswordScreen* screen = new PasswordScreen;
        navigator->push(screen);
        EXPECT_EQ(screen->card()->height(), PasswordScreen::kCardHeight);
        typeText(screen->passwordField(), QStringLiteral("secret-pass"));
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        // The sign-up waits out its pause on the program clock, then for the backend.
        clock.advance(SignUpViewModel::kPause);
        // Both conditions are awaited, since the end of the work and the error text together mark
        // a finished failure.
        EXPECT_TRUE(waitUntil([&] { return !screen->busy() && !screen->errorText().isEmpty(); }));
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(screen->errorText(), c.error);
        EXPECT_EQ(screen->errorLabel()->text(), c.error);
        EXPECT_EQ(screen->card()->height(), PasswordScreen::kCardHeightWithError);
        // The card's new height is checked before this step, while the box opens over time. One
        // frame beyond the opening time makes sure that the last step of the animation has run.
        clock.advance(PasswordScreen::kErrorBoxOpening + Tween::kFrame);
        EXPECT_EQ(screen->errorBox()->maximumHeight(), PasswordScreen::kErrorBoxHeight);
        EXPECT_EQ(top<EmailConfirmationScreen>(), nullptr);
        EXPECT_EQ(norv::container().read(pendingUserNameProvider), std::nullopt);
        // The console line is required just for forms with both entries, the two rows in which the
        // sign-up itself is refused. For the rows with a missing entry nothing is demanded of the
        // console.
        if (c.form.contains(QStringLiteral("email")) && c.form.contains(QStringLiteral("name"))) {
            EXPECT_EQ(console.startingWith(QStringLiteral("Password Screen Sign Up Error: ")).size(), 1);
        }
        // Each row pushes a new password screen, so the next one starts at the small card height
        // and without an error. `screen` must not be used after this.
        navigator->pop();
    }
}

TEST_F(SignUpFlowTest, ConfirmationCheckWithoutConfirmedAccountShowsTheOrangeMessage) {
    QVariantMap kept;
    kept.insert(QStringLiteral("name"), QStringLiteral("민수"));
    kept.insert(QStringLiteral("email"), QStringLiteral("nobody@example.com"));
    kept.insert(QStringLiteral("password"), QStringLiteral("secret-pass"));
    norv::container().notifier(signUpForm).setState(kept);
    auto* screen = new EmailConfirmationScreen(QStringLiteral("nobody@example.com"));
    navigator->push(screen);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(screen->confirmedButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        ASSERT_NE(SnackBar::current(navigator.get()), nullptr);
        EXPECT_EQ(SnackBar::current(navigator.get())->text(),
                  QStringLiteral("아직 이메일 확인이 완료되지 않았습니다. 이메일을 확인해주세요."));
        EXPECT_TRUE(screen->confirmedButton()->isEnabled());
        EXPECT_EQ(top<EmailConfirmationScreen>(), screen);
        EXPECT_EQ(form(), kept);
    }
}

}  // namespace
}  // namespace app::test
