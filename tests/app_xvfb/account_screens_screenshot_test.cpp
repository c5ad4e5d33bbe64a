#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/features/authentication/views/auth_button.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/login_screen.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/sign_up_screen.h"
#include "app/features/authentication/views/validated_field.h"
#include "app/features/settings/views/profile_card.h"
#include "app/features/settings/views/setting_screen.h"
#include "app/quorvex.h"
#include "app/router.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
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

// What the X server shows of `root` once the screen has painted, saved beside the test program.
QImage savedPicture(QWidget& root, const QString& name) {
    const QImage image = settledPicture(root, [](const QImage& shown) { return drawnShare(shown) > 0.02; });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return image;
}

int areaSize(QRect area) {
    return area.width() * area.height();
}

bool isPage(QColor c) {
    return near(c, theme::color::grey200, 4);
}
bool isCard(QColor c) {
    return near(c, theme::color::white, 4);
}
bool isTitleInk(QColor c) {
    return c.lightness() < 80;
}
bool isAccentFill(QColor c) {
    return near(c, theme::color::lightBlue, 8);
}
// Text in the accent colour, anti-aliased against white or grey.
bool isAccentInk(QColor c) {
    return c.blue() > c.red() + 60;
}
bool isRedInk(QColor c) {
    return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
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
    {
        // The white card on the bare grey page: its title in ink, the two fields' lines, the accent button
        // and the sign-up link in the accent colour.
        const QImage image = savedPicture(root, QStringLiteral("login_screen"));
        const auto area = [&](const QWidget* widget) { return areaOn(image, root, widget); };
        auto* card = login->findChild<QWidget*>(QStringLiteral("loginCard"));
        ASSERT_NE(card, nullptr);
        const QRect cardArea = area(card);
        EXPECT_GT(countIn(image, cardArea, isCard), areaSize(cardArea) * 2 / 3);
        const QRect leftOfCard(0, 0, cardArea.left(), image.height());
        EXPECT_GT(countIn(image, leftOfCard, isPage), areaSize(leftOfCard) * 98 / 100);
        EXPECT_GT(countIn(image, area(login->title()), isTitleInk), 200);
        for (const QWidget* field :
             {static_cast<QWidget*>(login->emailField()), static_cast<QWidget*>(login->passwordField())})
            EXPECT_GT(countIn(image, area(field), [](QColor c) { return c.lightness() < 200; }),
                      area(field).width() / 2);
        EXPECT_GT(countIn(image, area(login->submitButton()), isAccentFill),
                  areaSize(area(login->submitButton())) / 2);
        EXPECT_GT(countIn(image, area(login->signUpLink()), isAccentInk), 20);
    }

    QTest::mouseClick(login->signUpLink(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto* signUp = root.findChild<SignUpScreen*>();
        return signUp && signUp->isVisible();
    }));
    // The page fades in and drops its opacity effect at the end.
    ASSERT_TRUE(waitUntil([&] { return root.findChild<SignUpScreen*>()->graphicsEffect() == nullptr; }));
    {
        // The white card with its title in ink, the accent button with its white label, the login link.
        const QImage image = savedPicture(root, QStringLiteral("sign_up_screen"));
        const auto area = [&](const QWidget* widget) { return areaOn(image, root, widget); };
        auto* signUp = root.findChild<SignUpScreen*>();
        const QRect cardArea = area(signUp->card());
        EXPECT_GT(countIn(image, cardArea, isCard), areaSize(cardArea) * 2 / 3);
        const QRect leftOfCard(0, 0, cardArea.left(), image.height());
        EXPECT_GT(countIn(image, leftOfCard, isPage), areaSize(leftOfCard) * 98 / 100);
        EXPECT_GT(countIn(image, area(signUp->card()->title()), isTitleInk), 200);
        const QRect button = area(signUp->emailButton());
        EXPECT_GT(countIn(image, button, isAccentFill), areaSize(button) / 2);
        EXPECT_GT(countIn(image, button, isCard), 50);
        EXPECT_GT(countIn(image, area(signUp->loginLink()), isAccentInk), 20);
    }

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
    {
        // The profile card with the name in ink beside the avatar, the accent rows and the red deletion row.
        const QImage image = savedPicture(root, QStringLiteral("settings_screen"));
        const auto area = [&](const QWidget* widget) { return areaOn(image, root, widget); };
        auto* settings = root.findChild<SettingScreen*>();
        EXPECT_GT(countIn(image, area(settings->profileCard()->nameLabel()), isTitleInk), 30);
        const QRect avatar = area(settings->profileCard()->avatar());
        EXPECT_GT(countIn(image, avatar, [](QColor c) { return !isPage(c); }), areaSize(avatar) / 2);
        for (const QString& text : {QStringLiteral("공지사항"), QStringLiteral("고객센터")}) {
            QPushButton* row = settings->row(text);
            ASSERT_NE(row, nullptr) << text.toStdString();
            EXPECT_GT(countIn(image, area(row), isAccentInk), 20) << text.toStdString();
        }
        QPushButton* deletion = settings->row(QStringLiteral("계정 삭제하기"));
        ASSERT_NE(deletion, nullptr);
        EXPECT_GT(countIn(image, area(deletion), isRedInk), 20);
    }
}

}  // namespace
}  // namespace app::test
