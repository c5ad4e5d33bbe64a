/*
 * Walks one account through the real application window, using mouse clicks and typed keys for
 * most steps, and checks the stored `users` row and the login state along the way. Each step waits
 * until the next screen is visible before touching it, since navigation and backend calls finish
 * later than the click that starts them. The steps build on each other: the profile row needs the
 * sign-up, the editor needs the settings screen, and signing out needs the shell. The desktop's
 * file panel is replaced by a channel handler that answers at once.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/common/navigation/account_menu.h"
#include "app/common/navigation/main_navigation.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/authentication/views/auth_button.h"
#include "app/features/authentication/views/email_confirmation_screen.h"
#include "app/features/authentication/views/email_screen.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/password_screen.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/authentication/views/user_name_screen.h"
#include "app/features/settings/views/setting_screen.h"
#include "app/features/users/views/user_profile_screen.h"
#include "app/quorvex.h"
#include "app/router.h"
#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::settledPicture;

// Returns the first visible descendant of type W, or null when there is none. Hidden widgets of
// that type are passed over, so finding one means the person could see it, and the null lets
// waitUntil poll with it.
template <typename W>
W* visible(QWidget& root) {
    for (W* widget : root.findChildren<W*>()) {
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

// Sends real key events instead of setting the text, so the field reacts as it does to a person.
// It is cleared first, so text already there does not mix with the new.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, text);
}

class AccountJourneyTest : public AppFixture {
protected:
    // The handler was set by channel name through a temporary object, so it outlives the test
    // body. It is removed here so that later tests in the process do not get this test's picture
    // path.
    void TearDown() override {
        norv::MethodChannel(QString::fromLatin1(norv::channel_names::kFileSelector))
            .setMethodCallHandler(nullptr);
        AppFixture::TearDown();
    }
};

// One person's way through the account screens in a real window: sign up, confirm, land in the shell, give
// the profile a picture, open the settings, sign out.
TEST_F(AccountJourneyTest, SignUpConfirmEditProfileOpenSettingsSignOut) {
    QImage face(64, 64, QImage::Format_RGB32);
    face.fill(QColor(0x33, 0x99, 0xCC));
    const QString facePath = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(face.save(facePath));
    // The desktop's file panel, answered as if the person picked the picture.
    norv::MethodChannel(QString::fromLatin1(norv::channel_names::kFileSelector))
        .setMethodCallHandler(
            [facePath](const norv::MethodCall&, norv::MethodResult result) { result.success(facePath); });

    Quorvex root;
    root.resize(1300, 800);
    root.show();
    // Clicks are sent to widgets on screen, so nothing is pressed until the window system has
    // shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto& router = *norv::container().read(routerProvider);
    ASSERT_TRUE(waitUntil([&] { return visible<LoginScreen>(root) != nullptr; }));

    QTest::mouseClick(visible<LoginScreen>(root)->signUpLink(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visible<SignUpScreen>(root) != nullptr; }));
    QTest::mouseClick(visible<SignUpScreen>(root)->emailButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return visible<UserNameScreen>(root) != nullptr; }));
    // The pointer is fetched after the wait, once the screen is known to be visible, and is used
    // for this step alone. The later steps do the same with their own screens.
    UserNameScreen* name = visible<UserNameScreen>(root);
    type(name->nameField(), QStringLiteral("annie"));
    QTest::mouseClick(name->nextButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return visible<EmailScreen>(root) != nullptr; }));
    EmailScreen* email = visible<EmailScreen>(root);
    type(email->emailField(), QStringLiteral("ann@example.com"));
    QTest::mouseClick(email->nextButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return visible<PasswordScreen>(root) != nullptr; }));
    PasswordScreen* password = visible<PasswordScreen>(root);
    type(password->passwordField(), QStringLiteral("correct-horse-1"));
    QTest::mouseClick(password->nextButton(), Qt::LeftButton);

    // The sign-up pauses a few seconds before it is sent. The embedded backend confirms the address at once
    // and signs the account in, so the router may take the person straight to the shell; otherwise the
    // confirmation screen waits for "confirmed".
    ASSERT_TRUE(waitUntil(
        [&] {
            // Either screen ends the wait, because which one comes up depends on how soon the
            // account is signed in. The click on the confirmation button below is therefore
            // conditional.
            return visible<EmailConfirmationScreen>(root) != nullptr ||
                   visible<MainNavigation>(root) != nullptr;
        },
        15000));
    if (EmailConfirmationScreen* confirmation = visible<EmailConfirmationScreen>(root))
        QTest::mouseClick(confirmation->confirmedButton(), Qt::LeftButton);
    // Waiting for the navigation to end as well keeps goToLocation further down from starting
    // while the router is still on its way to the shell.
    ASSERT_TRUE(
        waitUntil([&] { return visible<MainNavigation>(root) != nullptr && !router.isNavigating(); }));
    const std::optional<AuthUser> ann = norv::container().read(autRepo)->user();
    ASSERT_TRUE(ann.has_value());
    // The name chosen at sign-up becomes the profile's, once the account's first sign-in has created the row.
    auto profileRows = [&] {
        // Queries the backend at each call, by account id, so the checks see what is stored and
        // not what the app holds in memory.
        return wait(backend()
                        .from(QStringLiteral("users"))
                        .select()
                        .eq(QStringLiteral("id"), ann->id)
                        .execute())
            .toArray();
    };
    // Exactly one row is expected: zero means the first sign-in has not created it yet, and two
    // would mean it was created twice. The calls to first() below rely on this.
    ASSERT_TRUE(waitUntil([&] { return profileRows().size() == 1; }));
    EXPECT_EQ(profileRows().first()[QStringLiteral("user_name")].toString(), QStringLiteral("annie"));

    goToLocation(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return visible<SettingScreen>(root) != nullptr; }));
    visible<SettingScreen>(root)->openProfileEditor();
    UserProfileScreen* profile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The editor is searched for among the application's top-level windows and not below
        // `root`. The account menu is found the same way later on.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<UserProfileScreen*>(widget);
                candidate && candidate->isVisible())
                profile = candidate;
        return profile != nullptr;
    }));
    // Asks the file selector channel, so the handler set at the start answers with `facePath` and
    // no panel opens.
    wait(profile->pickImage());
    EXPECT_EQ(profile->pickedImagePath(), facePath);
    wait(profile->save(), 20000);
    EXPECT_TRUE(waitUntil([&] {
        const QJsonValue saved = profileRows().first();
        // Both columns must be set: the flag alone would not show that the picture got an address.
        return saved[QStringLiteral("has_avatar")].toBool() &&
               !saved[QStringLiteral("avatar_url")].toString().isEmpty();
    }));
    // Kept for a person to look at; no check depends on this picture.
    settledPicture(root).save(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/journey_settings.png"));

    // Sign out from the avatar's menu.
    MainNavigation* shell = visible<MainNavigation>(root);
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->findChild<QWidget*>(QStringLiteral("bottomUserAvatar")), Qt::LeftButton);
    AccountMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<AccountMenu*>(widget); candidate && candidate->isVisible())
                menu = candidate;
        return menu != nullptr;
    }));
    QTest::mouseClick(menu->entry(QStringLiteral("로그아웃")), Qt::LeftButton);
    DarkDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched for again at each poll, since the dialog does not exist until the menu entry
        // has been handled. The null check covers the polls before that.
        confirm = root.window()->findChild<DarkDialog*>(QStringLiteral("logoutConfirmDialog"));
        return confirm && confirm->isVisible();
    }));
    QTest::mouseClick(confirm->button(QStringLiteral("Yes")), Qt::LeftButton);
    // The location and the visible screen are checked together, so a changed route without its
    // page on show does not end the wait.
    ASSERT_TRUE(waitUntil(
        [&] { return router.location() == QLatin1String("/login") && visible<LoginScreen>(root); }));
    // Reaching the login page could be mere navigation, so the repository is asked whether the
    // session has really ended.
    EXPECT_FALSE(norv::container().read(autRepo)->isLoggedIn());
}

}  // namespace
}  // namespace app::test
