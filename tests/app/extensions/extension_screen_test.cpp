/*
 * Shows the extension screen off a plain resize and show, then checks where its parts land and
 * what they do on input. The parameterised cases cover window heights where the search field fits
 * its insets; the separate short-window table covers heights where it cannot. Later tests resize a
 * visible screen, press the button and type into the field to show that nothing else changes. The
 * last test draws the round button alone and reads its pixels and its clickable area.
 */
#include "app/features/extensions/views/extension_screen.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <string>

#include "app/common/theme.h"
#include "app/common/widgets/floating_action_button.h"
#include "tests/support/case_name.h"
#include "tests/support/typing.h"

namespace {

// QTest::keyClicks only knows ASCII keys; Korean text goes in as key events carrying the text.
using norv::test::typeText;

struct GeometryCase {
    QSize screen;
    // The bar height the screen must come to, written out rather than computed, so the rounding is
    // pinned too.
    int barHeight;
};

// GoogleTest allows only letters, digits and underscores in a case name and wants it unique within
// the suite, as in "Screen1200x1000HasABarOf100".
std::string caseName(const GeometryCase& c) {
    return "Screen" + std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) +
           "HasABarOf" + std::to_string(c.barHeight);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GeometryCase.
void PrintTo(const GeometryCase& c, std::ostream* out) {
    *out << c.screen.width() << "x" << c.screen.height() << " bar " << c.barHeight;
}

class ExtensionScreenGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ExtensionScreenGeometry, TopBarIsATenthAndTheFieldIsInset) {
    const auto c = GetParam();
    app::ExtensionScreen screen;
    screen.resize(c.screen);
    screen.show();

    EXPECT_EQ(screen.topBar()->geometry(), QRect(0, 0, c.screen.width(), c.barHeight));
    EXPECT_EQ(screen.body()->geometry(),
              QRect(0, c.barHeight, c.screen.width(), c.screen.height() - c.barHeight));

    // 100 in from the left and right; 10 of gap plus 20 of padding above and below.
    const QRect field = screen.searchField()->geometry();
    EXPECT_EQ(screen.searchField()->parentWidget(), screen.topBar());
    EXPECT_EQ(field.left(), 100);
    // Written as x plus width because QRect::right() is one less than that sum.
    EXPECT_EQ(c.screen.width() - (field.x() + field.width()), 100);
    EXPECT_EQ(field.top(), 30);
    EXPECT_EQ(c.barHeight - (field.y() + field.height()), 30);
    // The ends are half circles: a bar of 100 leaves a field of 40 and a radius of 20, while a bar
    // of 91 leaves 31 and integer division gives 15.
    EXPECT_TRUE(screen.searchField()->styleSheet().contains(
        QStringLiteral("border-radius: %1px").arg(field.height() / 2)));

    // The round button sits in the lower-right corner over the body.
    const QRect button = screen.addButton()->geometry();
    EXPECT_EQ(button.size(), QSize(56, 56));
    EXPECT_EQ(c.screen.width() - (button.x() + button.width()), app::theme::size::fabMargin);
    EXPECT_EQ(c.screen.height() - (button.y() + button.height()), app::theme::size::fabMargin);
    EXPECT_TRUE(screen.addButton()->isVisible());
}

// A height of 905 has a tenth of 90.5 and expects 91, so the bar rounds up there instead of being
// cut to 90.
INSTANTIATE_TEST_SUITE_P(Sizes, ExtensionScreenGeometry,
                         ::testing::Values(GeometryCase{{1200, 1000}, 100}, GeometryCase{{1000, 880}, 88},
                                           GeometryCase{{1280, 905}, 91}, GeometryCase{{640, 1200}, 120}),
                         norv::test::CaseName());

// A short window would leave a field thinner than text: it keeps its minimum height, centred in the bar.
TEST(ExtensionScreen, ShortWindowKeepsAUsableFieldCentred) {
    struct ShortCase {
        int height;
        QRect field;
    };
    // At 800 the bar is 80 and the insets would leave 20, so the field keeps 28 and starts at (80
    // - 28) / 2 = 26. At 880 the insets leave exactly 28. At 200 the bar itself is only 20, so the
    // field shrinks to fill it.
    const ShortCase cases[] = {{800, QRect(100, 26, 800, 28)},
                               {700, QRect(100, 21, 800, 28)},
                               {880, QRect(100, 30, 800, 28)},
                               {200, QRect(100, 0, 800, 20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        app::ExtensionScreen screen;
        screen.resize(1000, c.height);
        screen.show();
        EXPECT_EQ(screen.searchField()->geometry(), c.field);
    }
}

TEST(ExtensionScreen, FollowsResizes) {
    app::ExtensionScreen screen;
    screen.resize(800, 700);
    screen.show();
    screen.resize(900, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.topBar()->height(), 100);
    EXPECT_EQ(screen.searchField()->geometry(), QRect(100, 30, 700, 40));
    // QRect::bottomRight() is the last point inside the rectangle, hence the extra 1 after the
    // margin of 16.
    EXPECT_EQ(screen.addButton()->geometry().bottomRight(), QPoint(900 - 16 - 1, 1000 - 16 - 1));
}

TEST(ExtensionScreen, BodyIsEmptyAndNothingReacts) {
    app::ExtensionScreen screen;
    screen.resize(1000, 800);
    screen.show();
    EXPECT_TRUE(screen.body()->children().isEmpty());
    // Counted over the whole screen, so a dialog or label added anywhere below it by the input
    // would show.
    const auto childrenBefore = screen.findChildren<QObject*>().size();

    QSignalSpy clicks(screen.addButton(), &QAbstractButton::clicked);
    QTest::mouseClick(screen.addButton(), Qt::LeftButton, {}, QPoint(28, 28));
    typeText(screen.searchField(), QStringLiteral("검색어"));
    QTest::keyClick(screen.searchField(), Qt::Key_Return);
    QCoreApplication::processEvents();

    EXPECT_EQ(clicks.count(), 1);  // the button is live, it just has nothing to do
    EXPECT_EQ(screen.searchField()->text(), QStringLiteral("검색어"));
    EXPECT_EQ(screen.findChildren<QObject*>().size(), childrenBefore);
    EXPECT_TRUE(screen.body()->children().isEmpty());
    EXPECT_TRUE(screen.isVisible());
}

TEST(FloatingActionButton, RoundLightBlueWithAWhitePlus) {
    app::FloatingActionButton button;
    button.show();
    const QImage image = button.grab().toImage();
    const QPoint centre(image.width() / 2, image.height() / 2);
    EXPECT_EQ(image.pixelColor(centre).rgb(), app::theme::color::white.rgb());
    // This point is about 21 from the centre, inside the radius of 28 and diagonal to the arms of
    // the plus.
    EXPECT_EQ(image.pixelColor(centre + QPoint(15, 15)).rgb(), app::theme::color::lightBlue.rgb());
    EXPECT_NE(image.pixelColor(1, 1).rgb(), app::theme::color::lightBlue.rgb());

    // Only the disc is a target, not the square's corners.
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // About 37 from the centre at (28, 28), so outside the disc; the later press is only 12 below
    // the centre.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(28, 40));
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
