#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "app/common/navigation/main_navigation.h"
#include "app/quorvex.h"
#include "app/router.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::settledPicture;

bool isDark(QColor c) {
    return c.red() < 80 && c.green() < 80 && c.blue() < 80;
}
bool isColoured(QColor c) {
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
}
bool nearAvatarMagenta(QColor c) {
    return std::abs(c.red() - 0xC5) < 30 && std::abs(c.green() - 0x34) < 30 && std::abs(c.blue() - 0xB9) < 30;
}

class ShellScreenshotTest : public AppFixture {};

// The shell as the X server shows it: a dark rail with six drawn destinations and the magenta avatar.
TEST_F(ShellScreenshotTest, RailShowsSixDestinationsAndTheAvatar) {
    const AuthUser ann = signUp(QStringLiteral("ann@example.com"));
    QJsonObject profile;
    profile.insert(QStringLiteral("id"), ann.id);
    profile.insert(QStringLiteral("email"), QStringLiteral("ann@example.com"));
    profile.insert(QStringLiteral("user_name"), QStringLiteral("Ann"));
    wait(backend().from(QStringLiteral("users")).insert(profile).execute());

    Quorvex root;
    root.resize(1300, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto& router = *norv::container().read(routerProvider);
    ASSERT_TRUE(
        waitUntil([&] { return router.location() == QLatin1String("/notes") && !router.isNavigating(); }));
    auto* shell = root.findChild<MainNavigation*>();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        auto* name = shell->findChild<QLabel*>(QStringLiteral("avatarName"));
        return name && name->isVisible() && name->text() == QLatin1String("Ann");
    }));

    const QImage image = settledPicture(root);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/shell_screenshot.png"));
    ASSERT_FALSE(image.isNull());
    const qreal scale = image.width() / qreal(root.width());
    auto onImage = [&](QWidget* widget) {
        const QRect r(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        return QRect((r.topLeft() * scale), r.size() * scale);
    };

    // The rail: a near-black strip 70 wide down the whole window, light to its right.
    auto* rail = shell->findChild<QWidget*>(QStringLiteral("navigationRail"));
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->width(), 70);
    const QRect railStrip(QPoint(2, 0) * scale, QSize(4, root.height()) * scale);
    EXPECT_GT(countIn(image, railStrip, isDark), railStrip.width() * railStrip.height() * 9 / 10);
    EXPECT_FALSE(isDark(image.pixelColor(QPoint(400, 400) * scale)));

    // Six destinations in order from the top, each with something drawn on it; emoji in colour.
    int previousTop = -1;
    for (const RailDestination& destination : MainNavigation::destinations()) {
        SCOPED_TRACE(destination.route.toStdString());
        auto* button =
            shell->findChild<QToolButton*>(QStringLiteral("railDestination_") + destination.route.mid(1));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        const QRect area = onImage(button);
        EXPECT_GT(area.top(), previousTop);
        previousTop = area.top();
        EXPECT_GT(countIn(image, area, [](QColor c) { return !isDark(c); }), 20);
        // Emoji are drawn from a colour font, not as monochrome placeholders (the speech bubble and the
        // gear are white and grey by design).
        if (destination.route != QLatin1String("/settings") &&
            destination.route != QLatin1String("/command")) {
            EXPECT_GT(countIn(image, area, isColoured), 20);
        }
    }

    // The avatar: a magenta circle of radius 14 with the initial, and the name below.
    auto* avatar = shell->findChild<QWidget*>(QStringLiteral("bottomUserAvatar"));
    ASSERT_NE(avatar, nullptr);
    const int magenta = countIn(image, onImage(avatar), nearAvatarMagenta);
    EXPECT_GT(magenta, 300 * scale * scale);
    EXPECT_LT(magenta, 3.2 * 14 * 14 * scale * scale);
}

}  // namespace
}  // namespace app::test
