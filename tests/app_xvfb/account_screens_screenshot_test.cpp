#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/settings/views/setting_screen.h"
#include "app/quorvex.h"
#include "app/router.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::settledPicture;

// Share of the image's pixels that differ from the page background: a screen that drew nothing is ~0.
double drawnShare(const QImage& image) {
    const QColor background = image.pixelColor(image.width() - 2, image.height() - 2);
    int drawn = 0;
    int total = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            drawn += (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                      std::abs(c.blue() - background.blue())) > 30;
            ++total;
        }
    }
    return double(drawn) / total;
}

// The share drawn of what the X server shows of `root`, once the screen has painted, and the picture saved
// beside the test program.
double drawnShareOnScreen(QWidget& root, const QString& name) {
    const QImage image = settledPicture(root, [](const QImage& shown) { return drawnShare(shown) > 0.02; });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return drawnShare(image);
}

class AccountScreensScreenshotTest : public AppFixture {};

// The login, sign-up and settings screens as a person sees them, kept as pictures beside the program.
TEST_F(AccountScreensScreenshotTest, LoginSignUpAndSettings) {
    Quorvex root;
    root.resize(1300, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto& router = *norv::container().read(routerProvider);
    ASSERT_TRUE(
        waitUntil([&] { return router.location() == QLatin1String("/login") && !router.isNavigating(); }));
    auto* login = root.findChild<LoginScreen*>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->title()->text(), QStringLiteral("로그인하기"));
    EXPECT_GT(drawnShareOnScreen(root, QStringLiteral("login_screen")), 0.02);

    QTest::mouseClick(login->signUpLink(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto* signUp = root.findChild<SignUpScreen*>();
        return signUp && signUp->isVisible();
    }));
    // The page fades in and drops its opacity effect at the end.
    ASSERT_TRUE(waitUntil([&] { return root.findChild<SignUpScreen*>()->graphicsEffect() == nullptr; }));
    EXPECT_GT(drawnShareOnScreen(root, QStringLiteral("sign_up_screen")), 0.02);

    const AuthUser ann = signUp(QStringLiteral("ann@example.com"));
    QJsonObject profile;
    profile.insert(QStringLiteral("id"), ann.id);
    profile.insert(QStringLiteral("email"), QStringLiteral("ann@example.com"));
    profile.insert(QStringLiteral("user_name"), QStringLiteral("앤"));
    wait(backend().from(QStringLiteral("users")).insert(profile).execute());
    goToLocation(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] {
        auto* settings = root.findChild<SettingScreen*>();
        return router.location() == QLatin1String("/settings") && settings && settings->isVisible();
    }));
    EXPECT_GT(drawnShareOnScreen(root, QStringLiteral("settings_screen")), 0.02);
}

}  // namespace
}  // namespace app::test
