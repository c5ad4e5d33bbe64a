/*
 * Checks the loading spinner's geometry, painting and animation, and the helper that puts a
 * spinner and busy text on a button. Geometry is read from a real layout, painting from pixels
 * rendered into a transparent image, and animation from a fake clock, so no test waits for real
 * time. The button tests look at the child widgets the helper adds and at what the button gets
 * back afterwards.
 */
#include "app/common/widgets/custom_loading_indicator.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "platform/async/fake_clock.h"
#include "tests/support/case_name.h"

namespace {

struct IndicatorCase {
    double size;
    QSize parent;
};

std::string caseName(const IndicatorCase& c) {
    return "Size" + std::to_string(int(c.size)) + "In" + std::to_string(c.parent.width()) + "x" +
           std::to_string(c.parent.height());
}

// GoogleTest finds this by argument lookup and prints the case with it when a check fails.
void PrintTo(const IndicatorCase& c, std::ostream* out) {
    *out << "size " << c.size << " in " << c.parent.width() << "x" << c.parent.height();
}

class CustomLoadingIndicatorTest : public ::testing::TestWithParam<IndicatorCase> {};

TEST_P(CustomLoadingIndicatorTest, SquareBoxCentredInTheGivenSpace) {
    const auto c = GetParam();
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    // Default margins would shrink the indicator, and it would no longer fill the parent as
    // checked below.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* indicator = new app::CustomLoadingIndicator(c.size);
    layout->addWidget(indicator);
    parent.resize(c.parent);
    parent.show();
    // Applies the layout at once instead of on a later turn of the event loop.
    layout->activate();

    EXPECT_EQ(indicator->size(), c.size);
    EXPECT_EQ(indicator->spinnerRadius(), c.size / 2);
    const QRectF box = indicator->boxRect();
    EXPECT_EQ(box.size(), QSizeF(c.size, c.size));
    // Centred in what the parent gave it, which is all of the parent here.
    EXPECT_EQ(indicator->geometry(), QRect(QPoint(0, 0), c.parent));
    // The centre is rounded to a whole pixel, so one pixel of difference is allowed: a parent 31
    // wide has its middle at 15.5.
    const QPointF centre = indicator->mapTo(&parent, box.center().toPoint());
    EXPECT_NEAR(centre.x(), c.parent.width() / 2.0, 1.0);
    EXPECT_NEAR(centre.y(), c.parent.height() / 2.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CustomLoadingIndicatorTest,
                         ::testing::Values(IndicatorCase{24, {200, 100}}, IndicatorCase{24, {31, 400}},
                                           IndicatorCase{48, {300, 300}}),
                         norv::test::CaseName());

TEST(CustomLoadingIndicator, SizeTwentyFourIsATwentyFourSquareWithRadiusTwelve) {
    app::CustomLoadingIndicator indicator(24);
    EXPECT_EQ(indicator.sizeHint(), QSize(24, 24));
    EXPECT_EQ(indicator.spinnerRadius(), 12.0);
}

// Draws the spokes only inside the box, in the given colour or the default grey.
TEST(CustomLoadingIndicator, PaintsInsideTheBoxInItsColour) {
    // With no colour given, color() stays empty while effectiveColor() falls back to the default.
    const std::optional<QColor> colours[] = {std::nullopt, QColor(Qt::white), QColor(0x20, 0x60, 0xd0)};
    for (const auto& colour : colours) {
        QWidget parent;
        auto* indicator = new app::CustomLoadingIndicator(24, colour, &parent);
        // Larger than the 24 pixel box on both sides, so that paint outside the box has room to
        // show.
        indicator->setGeometry(0, 0, 100, 60);
        const QColor expected = colour.value_or(app::CustomLoadingIndicator::defaultColor());
        EXPECT_EQ(indicator->color(), colour);
        EXPECT_EQ(indicator->effectiveColor(), expected);

        QImage image(QSize(100, 60), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // image and count as paint outside the box.
        indicator->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The smallest whole-pixel rectangle around the box, so partly covered edge pixels count
        // as inside.
        const QRect box = indicator->boxRect().toAlignedRect();
        int inside = 0;
        int outside = 0;
        bool colourSeen = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (px.alpha() == 0) continue;
                (box.contains(x, y) ? inside : outside)++;
                // One fully opaque pixel of the exact colour is enough; translucent ones count
                // only towards inside or outside.
                if (px.alpha() == 255 && px.red() == expected.red() && px.green() == expected.green() &&
                    px.blue() == expected.blue())
                    colourSeen = true;
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(colourSeen);
    }
}

TEST(CustomLoadingIndicator, AnimatesOnlyWhileShown) {
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    QWidget parent;
    auto* indicator = new app::CustomLoadingIndicator(24, {}, &parent);
    EXPECT_FALSE(indicator->isAnimating());
    // Not shown yet, so a whole second passes without a step.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(indicator->phase(), 0);

    parent.show();
    EXPECT_TRUE(indicator->isAnimating());
    clock.advance(std::chrono::milliseconds(app::CustomLoadingIndicator::kStepMs * 3));
    EXPECT_EQ(indicator->phase(), 3);

    parent.hide();
    EXPECT_FALSE(indicator->isAnimating());
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(indicator->phase(), 3);
    // Hiding must cancel the timer itself; a tick that is merely ignored would still be pending
    // here.
    EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace

namespace {

TEST(ButtonBusy, ShowsASpinnerAndTheBusyTextInPlaceOfIconAndLabelThenGivesThemBack) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // A plain red icon, recognisable by a single pixel once it is given back.
    QPixmap dot(8, 8);
    dot.fill(Qt::red);
    auto* button = new QPushButton(QIcon(dot), QStringLiteral("Save"), &window);
    layout->addWidget(button);
    window.show();
    // Looked up afresh on each call, because the children appear only with the first busy call.
    // They are hidden afterwards, not deleted: the checks after the second call still reach them.
    const auto spinner = [button] {
        return button->findChild<app::CustomLoadingIndicator*>(QString(), Qt::FindDirectChildrenOnly);
    };
    const auto busyText = [button] {
        return button->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    };

    app::setButtonBusy(button, true, QStringLiteral("Save"), QStringLiteral("Saving..."), 14);
    ASSERT_NE(spinner(), nullptr);
    ASSERT_NE(busyText(), nullptr);
    EXPECT_TRUE(spinner()->isVisible());
    EXPECT_TRUE(spinner()->isAnimating());
    EXPECT_EQ(spinner()->size(), 14);
    EXPECT_TRUE(busyText()->isVisible());
    EXPECT_EQ(busyText()->text(), QStringLiteral("Saving..."));
    // The button's own text is empty while busy, so the accessible name carries the busy text.
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Saving..."));
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->icon().isNull());

    app::setButtonBusy(button, false, QStringLiteral("Save"), QStringLiteral("Saving..."), 14);
    EXPECT_FALSE(spinner()->isVisible());
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_FALSE(busyText()->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Save"));
    EXPECT_TRUE(button->accessibleName().isEmpty());
    // The icon is not among the arguments of setButtonBusy, so it has to come back from what the
    // first call put aside.
    EXPECT_EQ(button->icon().pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
}

}  // namespace
