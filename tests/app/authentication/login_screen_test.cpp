/*
 * Drives the login screen with typed keys and mouse clicks inside the application's router window.
 * Each test starts signed out on /login with one account already registered. Outcomes are read
 * from the fields' error texts, the message on show, the captured console, the router's location
 * and the backend's session. Requests finish asynchronously, so the tests wait for a condition
 * where something should happen, and let the backend settle before checking that nothing did.
 */
#include "app/features/authentication/views/login_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/common/navigation/main_navigation.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/reset_password_dialog.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/authentication/views/validated_field.h"
#include "app/router.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/router_window_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// QTest::keyClicks only knows ASCII keys; other text goes in as key events carrying it.
using norv::test::typeText;

// The application's router in a window, signed out on /login.
class LoginScreenTest : public RouterWindowFixture {
protected:
    void SetUp() override {
        RouterWindowFixture::SetUp();
        // The account is registered and signed out again before the window shows. With a session
        // the router would move on to the notes instead of settling on /login.
        signUp(kEmail, kPassword);
        wait(auth().signOut());
        show();
        settleAt(QStringLiteral("/login"));
        screen = visible<LoginScreen>();
        // Stops the test before its body runs, so the tests can use `screen` without a null check.
        ASSERT_NE(screen, nullptr);
    }
    // Typing adds to what a field already holds, and the table tests reuse one screen for all
    // their cases, so both fields are cleared first. It returns right after the click; waiting for
    // the outcome is left to the caller.
    void fillAndSubmit(const QString& email, const QString& password) {
        screen->emailField()->field()->clear();
        screen->passwordField()->field()->clear();
        typeText(screen->emailField()->field(), email);
        typeText(screen->passwordField()->field(), password);
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    }

    LoginScreen* screen = nullptr;
};

TEST_F(LoginScreenTest, ShowsItsElements) {
    EXPECT_EQ(screen->title()->text(), QStringLiteral("로그인하기"));
    EXPECT_EQ(screen->emailField()->field()->placeholderText(), QStringLiteral("Email"));
    EXPECT_EQ(screen->passwordField()->field()->placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(screen->passwordField()->field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->submitButton()->label(), QStringLiteral("Next"));
    EXPECT_FALSE(screen->submitButton()->disabled());
    // The two trailing spaces belong to the link's text, and the comparison is exact.
    EXPECT_EQ(screen->signUpLink()->text(), QStringLiteral("Sign up  "));
    EXPECT_EQ(screen->recoveryLink()->text(), QStringLiteral("비밀번호찾기  "));
    // The two questions are searched for among all labels below the screen, since findChildren is
    // recursive, so the check does not depend on where the layout puts them.
    QStringList labels;
    for (QLabel* label : screen->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("계정이 없습니까?")));
    EXPECT_TRUE(labels.contains(QStringLiteral("비밀번호를 잃어버렸습니까?")));
}

TEST_F(LoginScreenTest, EmptyFieldsAreRefusedWithoutARequest) {
    // An empty expected error means that the field must show none. In the first case both errors
    // are expected together, so the check must not stop at the first empty field.
    struct Case {
        const char* name;
        QString email, password;
        QString emailError, passwordError;
    };
    // The order adds a check: "both empty" leaves an error on each field, and "no password" then
    // expects the e-mail error to be gone, so an error must not outlive its cause.
    const Case cases[] = {
        {"both empty",
         {},
         {},
         QStringLiteral("아이디를 입력하세요"),
         QStringLiteral("비밀번호를 입력하세요")},
        {"no password", kEmail, {}, {}, QStringLiteral("비밀번호를 입력하세요")},
        // The address is not checked for its form.
        {"no e-mail", {}, QStringLiteral("x"), QStringLiteral("아이디를 입력하세요"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        norv::test::ConsoleCapture console;
        fillAndSubmit(c.email, c.password);
        settleBackend();  // a sign-in, had one gone out, would have failed by now
        EXPECT_EQ(screen->emailField()->errorText(), c.emailError);
        EXPECT_EQ(screen->passwordField()->errorText(), c.passwordError);
        EXPECT_EQ(auth().currentSession(), std::nullopt);
        EXPECT_FALSE(console.contains(QStringLiteral("Login failed: ")));
        // Refused input does not reach the form data, whereas a submit that passes the field
        // checks leaves its address there, as the next test shows.
        EXPECT_TRUE(screen->form().isEmpty());
    }
}

TEST_F(LoginScreenTest, RefusedSignInsShowTheBackendsError) {
    struct Case {
        const char* name;
        QString email, password;
    };
    // The first case pairs a known address with a wrong password, the second an unknown address
    // with a password that is right for another account. Both expect the same text, so the message
    // does not tell which part was wrong.
    const Case cases[] = {
        {"wrong password", kEmail, QStringLiteral("wrong-password")},
        {"unknown account", QStringLiteral("nobody@example.com"), kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the wait below cannot be met by the line the previous
        // case logged.
        norv::test::ConsoleCapture console;
        fillAndSubmit(c.email, c.password);
        ASSERT_TRUE(waitUntil([&] { return console.contains(QStringLiteral("Login failed: ")); }));
        EXPECT_EQ(console.startingWith(QStringLiteral("Login failed: ")).value(0),
                  QStringLiteral("Login failed: Invalid login credentials"));
        // The backend's text appears twice under different prefixes, English in the log and Korean
        // in the window.
        EXPECT_EQ(message(), QStringLiteral("로그인 실패: Invalid login credentials"));
        EXPECT_EQ(screen->form().value(QStringLiteral("email")), c.email);
        EXPECT_EQ(auth().currentSession(), std::nullopt);
        EXPECT_EQ(router().location(), QStringLiteral("/login"));
    }
}

TEST_F(LoginScreenTest, PasswordReturnSubmitsAndASignInGoesToTheNotes) {
    norv::test::ConsoleCapture console;
    // The fields are filled directly because fillAndSubmit clicks the button, which would bypass
    // the Return key this test is about.
    typeText(screen->emailField()->field(), kEmail);
    // Return in the e-mail field moves on to the password.
    screen->emailField()->field()->setFocus();
    QTest::keyClick(screen->emailField()->field(), Qt::Key_Return);
    EXPECT_TRUE(screen->passwordField()->field()->hasFocus());
    typeText(screen->passwordField()->field(), kPassword);
    QTest::keyClick(screen->passwordField()->field(), Qt::Key_Return);
    // The route has left /login from here on, so the remaining checks use the router's window and
    // the session, no longer `screen`.
    settleAt(QStringLiteral("/notes"));
    EXPECT_NE(visible<MainNavigation>(), nullptr);
    ASSERT_TRUE(auth().currentSession().has_value());
    EXPECT_EQ(auth().currentSession()->user.value(QStringLiteral("email")).toString(), kEmail);
    EXPECT_FALSE(console.contains(QStringLiteral("Login failed: ")));
    EXPECT_FALSE(message().startsWith(QStringLiteral("로그인 실패")));
}

TEST_F(LoginScreenTest, SignUpLinkPushesTheStartScreenOverTheLogin) {
    AuthNavigator* navigator = AuthNavigator::of(screen);
    ASSERT_NE(navigator, nullptr);
    QTest::mouseClick(screen->signUpLink(), Qt::LeftButton);
    // The depth includes the login screen: 1 on its own, 2 with the start screen above it, and 1
    // again after the pop.
    ASSERT_EQ(navigator->depth(), 2);
    auto* start = qobject_cast<SignUpScreen*>(navigator->top());
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(waitUntil([&] { return start->isVisible(); }));
    // The route does not change.
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
    // "Login " pops back to the login screen below.
    QTest::mouseClick(start->loginLink(), Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 1);
    // The very same object is on top again, so the login screen is kept below the pushed one and
    // not built anew.
    EXPECT_EQ(navigator->top(), screen);
}

TEST_F(LoginScreenTest, TheRecoveryDialogChecksTheAddressAndReportsTheOutcome) {
    struct Case {
        const char* name;
        QString typed;
        QString fieldError;  // empty: accepted and sent
        bool staysOpen;
        QString message;
    };
    const Case cases[] = {
        {"empty", {}, QStringLiteral("이메일을 입력해주세요"), true, {}},
        {"no at sign",
         QStringLiteral("ann.example.com"),
         QStringLiteral("올바른 이메일 형식이 아닙니다"),
         true,
         {}},
        // Any text with an at sign passes here; the backend then refuses it and the dialog stays.
        {"refused by the backend",
         QStringLiteral("ann@"),
         {},
         true,
         QStringLiteral("오류가 발생했습니다: Unable to validate email address: invalid format")},
        {"sent", kEmail, {}, false, QStringLiteral("비밀번호 재설정 이메일을 발송했습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(screen->recoveryLink(), Qt::LeftButton);
        // The dialog is deleted once it has closed, so a plain pointer would dangle in the checks
        // below. The QPointer turns null instead, and the end of the loop waits for that.
        QPointer<ResetPasswordDialog> dialog = screen->findChild<ResetPasswordDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        // A fresh dialog every time.
        EXPECT_TRUE(dialog->emailField()->text().isEmpty());
        EXPECT_EQ(dialog->emailField()->field()->placeholderText(), ResetPasswordDialog::kSampleAddress);
        typeText(dialog->emailField()->field(), c.typed);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        if (!c.message.isEmpty()) {
            // Waits for this exact text, because the message of an earlier case may still be
            // showing.
            ASSERT_TRUE(waitUntil([&] { return message() == c.message; })) << message().toStdString();
        } else {
            settleBackend();  // a recovery mail, had one been asked for, would have been answered by now
        }
        // The pointer is tested before the call. After a successful send the dialog may be hidden
        // or already deleted, and both count as closed.
        EXPECT_EQ(dialog && dialog->isVisible(), c.staysOpen);
        if (dialog) {
            EXPECT_EQ(dialog->emailField()->errorText(), c.fieldError);
        }
        if (dialog && dialog->isVisible()) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // The next case looks up its dialog with findChild, which could return this one if it
        // still existed.
        EXPECT_TRUE(waitUntil([&] { return !dialog; }));
    }
    // One mail after four cases: neither the three refused inputs nor the sign-up in SetUp wrote
    // one.
    const QStringList mails = QDir(dir.filePath(QStringLiteral("backend/outbox"))).entryList(QDir::Files);
    EXPECT_EQ(mails.size(), 1);
}

}  // namespace
}  // namespace app::test
