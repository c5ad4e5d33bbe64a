/*
 * Follows a password recovery from the mailed link to a sign-in with the new password, and checks
 * how the reset screen treats links that buy no session. A link enters through the URL state
 * provider; the screen exchanges its code for a session, which the password change then needs. Two
 * tests reach the screen through the router's window, the other two build it on its own. The
 * exchange is asynchronous, so the tests wait for exchangeSettled() before they look at the
 * result.
 */
#include "app/features/authentication/views/reset_password_screen.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "app/common/url_state.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/reset_password_dialog.h"
#include "app/features/authentication/views/validated_field.h"
#include "app/router.h"
#include "platform/async/fake_clock.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/router_window_fixture.h"
#include "tests/support/typing.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

const QString kOldPassword = QStringLiteral("password-1234");
// Longer than the six characters the screen demands, and different from the old password so that
// the closing sign-ins can tell which of the two is in force.
const QString kNewPassword = QStringLiteral("brand-new-5678");
// The same text is expected for an unknown, a used and an expired code.
const QString kDeadLinkMessage = QStringLiteral(
    "Error: 비밀번호 재설정 링크가 만료되었거나 이미 사용되었습니다. 비밀번호 재설정 메일을 다시 "
    "요청해주세요.");

using norv::test::typeText;

class ResetPasswordScreenTest : public RouterWindowFixture {
protected:
    // The window is not shown here: one test first has to make its links dead, and two tests do
    // without the window.
    void SetUp() override {
        RouterWindowFixture::SetUp();
        signUp(kEmail, kOldPassword);
        wait(auth().signOut());
    }
    // The link of the one recovery mail in the backend's outbox (taken out of it when `take`).
    QString mailedLink(bool take = false) {
        const QDir outbox(dir.filePath(QStringLiteral("backend/outbox")));
        const QStringList mails = outbox.entryList(QDir::Files);
        // With several mails the first entry need not be the wanted one, so any count but one is
        // reported. ASSERT macros return without a value and cannot be used in a function that
        // returns a string, so the empty outbox is handled by hand below.
        EXPECT_EQ(mails.size(), 1);
        if (mails.isEmpty()) return {};
        QFile mail(outbox.filePath(mails.first()));
        // Runs when the function returns, after the text has been read. The guard is declared
        // after `mail`, so it is destroyed first and the file object is still alive;
        // QFile::remove() closes the file before deleting it.
        const auto dropMail = qScopeGuard([&] {
            if (take) mail.remove();
        });
        EXPECT_TRUE(mail.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(mail.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Subject: Reset Your Password")));
        // The body is the link, after the headers' blank line.
        return text.section(QStringLiteral("\n\n"), 1).trimmed();
    }

    // Waits for the route first and for the exchange second, so callers get the screen in its
    // settled state. If no such screen is visible, the failure is recorded and null is returned,
    // which callers must check.
    ResetPasswordScreen* resetScreen() {
        settleAt(QStringLiteral("/reset-password"));
        auto* screen = visible<ResetPasswordScreen>();
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(waitUntil([&] { return screen->exchangeSettled(); }));
        }
        return screen;
    }

    // Clears both fields because the refused cases fill the same screen in turn. Submitting is
    // left to the caller, since the tests use both the button and the Return key.
    void fill(ResetPasswordScreen* screen, const QString& password, const QString& confirmation) {
        screen->newPasswordField()->field()->clear();
        screen->confirmationField()->field()->clear();
        typeText(screen->newPasswordField()->field(), password);
        typeText(screen->confirmationField()->field(), confirmation);
    }
};

TEST_F(ResetPasswordScreenTest, RecoveryMailLinkLetsTheUserSetANewPassword) {
    show();
    settleAt(QStringLiteral("/login"));
    LoginScreen* login = visible<LoginScreen>();
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->recoveryLink(), Qt::LeftButton);
    QPointer<ResetPasswordDialog> dialog = login->findChild<ResetPasswordDialog*>();
    ASSERT_TRUE(dialog);
    typeText(dialog->emailField()->field(), kEmail);
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    // The dialog closes by itself once the backend has accepted the address, so its disappearance
    // means the mail can be looked for.
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
    EXPECT_EQ(message(), QStringLiteral("비밀번호 재설정 이메일을 발송했습니다."));

    // The mail's link comes back as a deep link.
    const QString link = mailedLink();
    ASSERT_TRUE(link.contains(QStringLiteral("/norvendale-release/reset-password?code=")))
        << link.toStdString();
    // Setting the URL state is enough to bring the router to /reset-password; the test does not
    // navigate itself.
    norv::container().notifier(urlStateProvider).setState(link);
    ResetPasswordScreen* screen = resetScreen();
    ASSERT_NE(screen, nullptr);
    // The code bought the recovery session.
    ASSERT_TRUE(auth().currentSession().has_value());
    // "Error: " is seven characters long. Comparing only this prefix allows the dialog's success
    // message to be still on show.
    EXPECT_NE(message().left(7), QStringLiteral("Error: "));

    struct Case {
        const char* name;
        QString password, confirmation;
        QString passwordError, confirmationError;
    };
    // Each input breaks a single rule. "abcde" is one short of the minimum of six, and its
    // confirmation matches, so only the length is reported. In the last case chopped(1) turns
    // "brand-new-5678" into "brand-new-567", and the added 9 gives a confirmation of equal length
    // that differs in its final character.
    const Case refused[] = {
        {"empty", {}, {}, QStringLiteral("새 비밀번호를 입력해주세요"), {}},
        {"five characters",
         QStringLiteral("abcde"),
         QStringLiteral("abcde"),
         QStringLiteral("비밀번호는 6자 이상이어야 합니다"),
         {}},
        {"one character off",
         kNewPassword,
         kNewPassword.chopped(1) + QStringLiteral("9"),
         {},
         QStringLiteral("비밀번호가 일치하지 않습니다")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        fill(screen, c.password, c.confirmation);
        QTest::mouseClick(screen->changeButton(), Qt::LeftButton);
        settleBackend();  // a password change, had one gone out, would have been answered by now
        EXPECT_EQ(screen->newPasswordField()->errorText(), c.passwordError);
        EXPECT_EQ(screen->confirmationField()->errorText(), c.confirmationError);
        // Refused input must leave the link in place, as the link is what keeps the user on this
        // screen. A successful change empties the state, and the wait further down relies on that.
        EXPECT_EQ(norv::container().read(urlStateProvider), link);
    }

    fill(screen, kNewPassword, kNewPassword);
    // Return in the confirmation submits.
    QTest::keyClick(screen->confirmationField()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !norv::container().read(urlStateProvider).has_value(); }));
    EXPECT_EQ(message(), QStringLiteral("비밀번호가 성공적으로 변경되었습니다."));
    // Signed in by the recovery: the router moves on to the main screens.
    settleAt(QStringLiteral("/notes"));

    // Ends the recovery session, so that the password alone decides the next two sign-ins. The old
    // one has to be refused as well, or the test would pass with a change that did not replace it.
    wait(auth().signOut());
    EXPECT_THROW(wait(auth().signInWithPassword(kEmail, kOldPassword)), std::exception);
    EXPECT_NO_THROW(wait(auth().signInWithPassword(kEmail, kNewPassword)));
}

TEST_F(ResetPasswordScreenTest, OnlyAResetLinkWithACodeIsExchanged) {
    struct Case {
        const char* name;
        QString link;
        QString message;  // empty: nothing exchanged, nothing shown
    };
    // The last link carries a code and even the text "reset-password", but in its query. It must
    // be left alone, so the path has to be compared; searching the whole link for that text would
    // wrongly match.
    const Case cases[] = {
        {"unknown code",
         QStringLiteral("https://release.example/norvendale-release/reset-password?code=not-a-code"),
         kDeadLinkMessage},
        {"no code", QStringLiteral("https://release.example/norvendale-release/reset-password"), {}},
        {"another path",
         QStringLiteral(
             "https://release.example/norvendale-release/email-confirmed?code=abc&x=reset-password"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        norv::container().notifier(urlStateProvider).setState(c.link);
        // Built after the link is set, so the link is already there when the screen looks for a
        // code. Each case gets its own screen, and with it its own snack bar.
        ResetPasswordScreen screen;
        screen.resize(900, 600);
        screen.show();
        // This also becomes true when there is nothing to exchange, so all three cases can wait
        // for it.
        ASSERT_TRUE(waitUntil([&] { return screen.exchangeSettled(); }));
        SnackBar* bar = SnackBar::current(&screen);
        if (c.message.isEmpty()) {
            EXPECT_EQ(bar, nullptr);
        } else {
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->text(), c.message);
        }
        EXPECT_EQ(screen.backToLoginLink()->isVisible(), !c.message.isEmpty());
        EXPECT_EQ(auth().currentSession(), std::nullopt);
        // Without a session the update is refused and the link stays.
        typeText(screen.newPasswordField()->field(), kNewPassword);
        typeText(screen.confirmationField()->field(), kNewPassword);
        QTest::mouseClick(screen.changeButton(), Qt::LeftButton);
        // The bar is looked up again on each try. In the first case the dead-link message is
        // already showing, and the wait has to last until the refused update has put up its own
        // text.
        ASSERT_TRUE(waitUntil([&] {
            SnackBar* now = SnackBar::current(&screen);
            return now && now->text().startsWith(QStringLiteral("오류가 발생했습니다: "));
        }));
        EXPECT_EQ(norv::container().read(urlStateProvider), c.link);
    }
}

// A link that can no longer be exchanged says so in the screen's own words, and the signed-out user, whom
// the link would otherwise keep on this screen, finds the way back to the login screen.
TEST_F(ResetPasswordScreenTest, UsedOrExpiredLinkSaysSoAndLeadsBackToLogin) {
    norv::FakeClock clock;
    // Declared after the clock it refers to, so it is destroyed before it.
    norv::ScopedClock useClock(clock);
    const QString redirect = QStringLiteral("https://release.example/norvendale-release/reset-password");
    auto requestMail = [&] {
        // Past the interval the backend keeps between two mails to one address.
        clock.advance(std::chrono::minutes(10));
        wait(auth().resetPasswordForEmail(kEmail, redirect));
        // Taking the mail out empties the outbox, so the next request again meets the rule of
        // exactly one mail.
        return mailedLink(true);
    };
    struct Case {
        const char* name;
        // A function and not a finished link, because producing it sends mails and moves the
        // clock, which must happen case by case and in order.
        std::function<QString()> deadLink;
    };
    const Case cases[] = {
        {"used, then superseded by a later mail",
         [&] {
             const QString used = requestMail();
             // The first exchange succeeds and uses up the code. It also signs in, hence the
             // sign-out, as the screen is later expected to have no session.
             wait(
                 auth().exchangeCodeForSession(QUrlQuery(QUrl(used)).queryItemValue(QStringLiteral("code"))));
             wait(auth().signOut());
             requestMail();
             return used;
         }},
        {"expired",
         [&] {
             const QString link = requestMail();
             // Six minutes after its mail the code is no longer accepted. Only the fake clock
             // moves, so the test does not really wait.
             clock.advance(std::chrono::minutes(6));
             return link;
         }},
    };
    // Made dead before the window shows, so the router never passes the session of the used link.
    std::vector<QString> deadLinks;
    // Run in table order, the requests advance the clock to minutes 10, 20 and 30, and the expired
    // case ends at minute 36.
    for (const Case& c : cases) deadLinks.push_back(c.deadLink());
    show();
    for (std::size_t i = 0; i < deadLinks.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        settleAt(QStringLiteral("/login"));
        norv::container().notifier(urlStateProvider).setState(deadLinks[i]);
        ResetPasswordScreen* screen = resetScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(message(), kDeadLinkMessage);
        EXPECT_EQ(auth().currentSession(), std::nullopt);
        ASSERT_TRUE(screen->backToLoginLink()->isVisible());

        QTest::mouseClick(screen->backToLoginLink(), Qt::LeftButton);
        // Clicking the link drops the dead link from the URL state, which frees the router to
        // return to /login.
        EXPECT_EQ(norv::container().read(urlStateProvider), std::nullopt);
        settleAt(QStringLiteral("/login"));
        EXPECT_NE(visible<LoginScreen>(), nullptr);
        // The bar goes, so the next case reads its own.
        clock.advance(std::chrono::seconds(5));
        EXPECT_TRUE(waitUntil([&] { return message().isEmpty(); }));
    }
}

TEST_F(ResetPasswordScreenTest, CardTakesAShareOfTheWindow) {
    ResetPasswordScreen screen;
    screen.resize(1000, 1000);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.exchangeSettled(); }));
    // In a window of 1000 by 1000 the card must be exactly 300 wide, while its height has only a
    // lower bound of 400.
    EXPECT_EQ(screen.card()->width(), 300);
    EXPECT_GE(screen.card()->height(), 400);
    EXPECT_EQ(screen.changeButton()->text(), QStringLiteral("비밀번호 변경"));
    EXPECT_EQ(screen.newPasswordField()->field()->placeholderText(), QStringLiteral("새 비밀번호"));
    EXPECT_EQ(screen.confirmationField()->field()->placeholderText(), QStringLiteral("비밀번호 확인"));
}

}  // namespace
}  // namespace app::test
