/*
 * Checks the loading and finished states of SourceButton at three levels. The static helpers for
 * discs and shimmer are compared as plain numbers, then buttons are built and rebuilt to check
 * their texts, animation value and visible parts, and lastly they are drawn and their pixels
 * counted. Tests that depend on time install a FakeClock through ScopedClock before creating the
 * button, so the animation moves only when the test calls advance(). The clock is declared first
 * and therefore outlives the button.
 */
#include "app/common/widgets/source_button.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>

#include "app/common/theme.h"
#include "platform/async/fake_clock.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

using norv::test::countIn;

using std::chrono::milliseconds;

// Empty details are not assigned, so info.details stays as ProgressInfo creates it instead of
// holding an empty object.
ProgressInfo progress(const QString& action, const QJsonObject& details = {}) {
    ProgressInfo info;
    info.action = action;
    if (!details.isEmpty()) info.details = details;
    return info;
}

// The texts are numbered from 1, so queries(2) holds 질문1 and 질문2, the numbers the expected details
// show.
QJsonObject queries(int count) {
    QJsonArray list;
    for (int i = 1; i <= count; ++i) list.append(QStringLiteral("질문%1").arg(i));
    return {{QStringLiteral("queries"), list}};
}

// The expected values follow one rule: with p = value + index / 3, less 1 once it reaches 1, the
// scale is 0.8 + 1.2p and the opacity 1 - p. A disc thus fades as it grows.
TEST(SourceButton, CircleLayersAreAThirdOfAPeriodApart) {
    const double scales[] = {0.8, 1.2, 1.6};
    const double opacities[] = {1.0, 2.0 / 3, 1.0 / 3};
    for (int i = 0; i < 3; ++i) {
        const SourceButton::Layer layer = SourceButton::circleLayer(i, 0);
        EXPECT_NEAR(layer.scale, scales[i], 1e-9) << i;
        EXPECT_NEAR(layer.opacity, opacities[i], 1e-9) << i;
    }
    // Half a period on, the first disc is halfway and the last has wrapped round.
    EXPECT_NEAR(SourceButton::circleLayer(0, 0.5).scale, 1.4, 1e-9);
    EXPECT_NEAR(SourceButton::circleLayer(0, 0.5).opacity, 0.5, 1e-9);
    // For the last disc p is 2/3 + 1/2 = 7/6, which wraps to 1/6: scale 0.8 + 0.2 = 1.0 and
    // opacity 5/6.
    EXPECT_NEAR(SourceButton::circleLayer(2, 0.5).scale, 0.8 + 1.2 / 6, 1e-9);
    EXPECT_NEAR(SourceButton::circleLayer(2, 0.5).opacity, 5.0 / 6, 1e-9);
}

// The five stops lie at the value itself and at 0.08 and 0.15 to either side, the lightest grey in
// the centre.
TEST(SourceButton, ShimmerBandFollowsTheAnimation) {
    using namespace theme::color;
    const auto middle = SourceButton::shimmerStops(0.5);
    const double positions[] = {0.35, 0.42, 0.5, 0.58, 0.65};
    const QColor colours[] = {grey700, grey600, grey400, grey600, grey700};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(middle[i].first, positions[i], 1e-9);
        EXPECT_EQ(middle[i].second, colours[i]);
    }
    // At the ends the stops are clamped; the light one shows at the very start.
    const auto start = SourceButton::shimmerStops(0);
    EXPECT_EQ(start[0].first, 0);
    EXPECT_EQ(start[1].first, 0);
    const QGradientStops startGradient = SourceButton::shimmerGradient(0);
    // At value 0 the stops are 0, 0, 0, 0.08 and 0.15 after clamping. The gradient keeps one stop
    // for each position, and of the three at 0 it is the central, light one.
    ASSERT_EQ(startGradient.size(), 3);
    EXPECT_EQ(startGradient[0], (QGradientStop{0.0, grey400}));
    const QGradientStops endGradient = SourceButton::shimmerGradient(0.95);
    ASSERT_EQ(endGradient.size(), 4);
    // At 0.95 the last two stops, 1.03 and 1.10, both clamp to 1. Here the first of them stays, so
    // at either end the stop nearest the centre of the band wins.
    EXPECT_EQ(endGradient.back(), (QGradientStop{1.0, grey600}));
}

TEST(SourceButton, ActionAndDetailsTexts) {
    struct Case {
        std::optional<ProgressInfo> info;
        QString action;
        QString details;
    };
    // Two queries are named and the others counted: five give 질문1, 질문2 and 외 3개, since 5 - 2 = 3,
    // while two need no count. For urls only the number is shown. An action without a text of its
    // own, such as summarize, gets the general one.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("AI가 응답을 준비하고 있습니다"), QString()},
        {progress(QStringLiteral("web_search"), queries(5)),
         QStringLiteral("🔍 웹에서 정보를 검색하고 있습니다"), QStringLiteral("검색어: 질문1, 질문2 외 3개")},
        {progress(QStringLiteral("web_search"), queries(2)),
         QStringLiteral("🔍 웹에서 정보를 검색하고 있습니다"), QStringLiteral("검색어: 질문1, 질문2")},
        {progress(QStringLiteral("extract_content"),
                  {{QStringLiteral("urls"),
                    QJsonArray{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}}),
         QStringLiteral("📄 상세한 내용을 확인하고 있습니다"), QStringLiteral("추출 대상: 3개 사이트")},
        {progress(QStringLiteral("summarize")), QStringLiteral("🔄 처리 중입니다"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        // With both flags true the progress view is shown even in the nullopt case, which carries
        // no info at all.
        SourceButton button([] {}, true, true, c.info);
        EXPECT_EQ(button.shown(), SourceButton::Shown::Progress);
        EXPECT_EQ(button.actionText(), c.action);
        EXPECT_EQ(button.detailsText(), c.details);
        auto* details = button.findChild<QWidget*>(QStringLiteral("sourceDetails"));
        ASSERT_NE(details, nullptr);
        // The button is never put on screen, so isVisible() would be false for all its children.
        // isVisibleTo() tells whether the line would show along with the button.
        EXPECT_EQ(details->isVisibleTo(&button), !c.details.isEmpty());
    }
    SourceButton plain([] {}, true, true, progress(QStringLiteral("web_search"), queries(1)));
    EXPECT_EQ(plain.detailsColor(), theme::color::blue);
    SourceButton coloured([] {}, true, true, progress(QStringLiteral("web_search"), queries(1)),
                          QColor(Qt::black));
    // The colour passed in replaces the blue and is drawn at alpha 204 of 255, which is 80 %.
    EXPECT_EQ(coloured.detailsColor(), QColor(0, 0, 0, 204));
}

TEST(SourceButton, AnimationRunsWhileLoadingOnTheClock) {
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    SourceButton button([] {}, true);
    EXPECT_TRUE(button.isAnimating());
    EXPECT_EQ(button.shown(), SourceButton::Shown::Circles);
    EXPECT_EQ(button.value(), 0);
    // One period lasts 1500 ms, so 750 ms is 0.5, 1500 ms is back at 0, and 300 ms more is 0.2.
    clock.advance(milliseconds(750));
    EXPECT_NEAR(button.value(), 0.5, 1e-9);
    clock.advance(milliseconds(750));
    EXPECT_NEAR(button.value(), 0, 1e-9);  // repeats from 0, never reverses
    clock.advance(milliseconds(300));
    EXPECT_NEAR(button.value(), 0.2, 1e-9);

    // Same isLoading, new progress: the animation goes on undisturbed.
    button.rebuild(true, true, progress(QStringLiteral("web_search")));
    EXPECT_EQ(button.shown(), SourceButton::Shown::Progress);
    // Continues from 0.2: 450 ms into the period is 0.3. A restart on rebuild would give 0.1 here.
    clock.advance(milliseconds(150));
    EXPECT_NEAR(button.value(), 0.3, 1e-9);

    // Finished: stopped at 0, the pill at once, whatever the web-search values say.
    button.rebuild(false, true, progress(QStringLiteral("web_search"), queries(3)));
    EXPECT_FALSE(button.isAnimating());
    EXPECT_EQ(button.value(), 0);
    EXPECT_EQ(button.shown(), SourceButton::Shown::Pill);
    EXPECT_TRUE(button.findChild<QWidget*>(QStringLiteral("sourcePill"))->isVisibleTo(&button));
    EXPECT_FALSE(button.findChild<QWidget*>(QStringLiteral("sourceProgress"))->isVisibleTo(&button));
    EXPECT_EQ(button.detailsText(), QString());
    // A stopped animation leaves nothing scheduled on the clock, so advancing it further changes
    // nothing.
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(milliseconds(400));
    EXPECT_EQ(button.value(), 0);

    // Loading again: restarted from 0.
    button.rebuild(true);
    EXPECT_TRUE(button.isAnimating());
    EXPECT_EQ(button.value(), 0);
    // 300 / 1500 = 0.2, counted from the restart and not from where the earlier run stopped.
    clock.advance(milliseconds(300));
    EXPECT_NEAR(button.value(), 0.2, 1e-9);
}

TEST(SourceButton, ButtonCreatedFinishedNeverAnimates) {
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    SourceButton button([] {}, false, true, progress(QStringLiteral("web_search"), queries(2)));
    EXPECT_FALSE(button.isAnimating());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(button.shown(), SourceButton::Shown::Pill);
    // Going from finished to finished must not start the animation either.
    button.rebuild(false);
    clock.advance(milliseconds(1000));
    EXPECT_FALSE(button.isAnimating());
    EXPECT_EQ(button.value(), 0);
}

TEST(SourceButton, OnlyTheFinishedPillTakesTaps) {
    int pressed = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The layout hands the button to the window, which deletes it at the end of the test. The
    // counter is declared before the window, so the callback's reference stays valid.
    auto* button = new SourceButton([&] { ++pressed; }, true);
    layout->addWidget(button);
    window.resize(300, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The middle of the 36 px area where the circles are drawn, so the click lands on them and
    // still must not count.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(pressed, 0);

    button->rebuild(false);
    // Applies the layout at once instead of on a later event, so the pill's size and position can
    // be read below.
    layout->activate();
    auto* pill = button->findChild<QAbstractButton*>(QStringLiteral("sourcePill"));
    ASSERT_NE(pill, nullptr);
    ASSERT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->height(), 36);
    EXPECT_EQ(pill->mapTo(button, QPoint(0, 0)).y(), 8);  // 8 px below what precedes it
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_EQ(pressed, 1);
}

// The gap of 60 to red rules out white and grey, whose channels are about equal.
bool isBlueish(QColor c) {
    return c.blue() > 180 && c.blue() - c.red() > 60;
}
bool isDarkInk(QColor c) {
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// Shrinks the button to its preferred size before drawing, so positions must be measured after
// this call. The picture is also saved next to the test program for viewing; the checks use the
// returned image.
QImage pictureOf(SourceButton& button, const QString& name) {
    button.adjustSize();
    const QImage image = button.grab().toImage();
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/source_button_%1.png").arg(name));
    return image;
}

// The three states as drawn: blue circles that change with the clock, the progress view with its grey
// shimmering line and blue details, and the pill with its light-blue dot and black text.
TEST(SourceButton, PicturesOfEachState) {
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    auto* layout = new QVBoxLayout(&window);
    auto* button = new SourceButton([] {}, true);
    layout->addWidget(button);
    window.resize(480, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage circles = pictureOf(*button, QStringLiteral("circles"));
    // A grabbed picture is in device pixels, while widget sizes are in logical ones. On a screen
    // with ratio 2 the 36 px box covers 72 picture pixels. The ratio does not depend on the
    // button's size, so it serves the later pictures too.
    const qreal scale = circles.width() / qreal(button->width());
    const QRect box(QPoint(0, 0), QSize(36, 36) * scale);
    EXPECT_GT(countIn(circles, box, isBlueish), 20);
    clock.advance(milliseconds(500));
    const QImage later = button->grab().toImage();
    EXPECT_NE(later, circles);  // the discs moved on

    button->rebuild(true, true, progress(QStringLiteral("web_search"), queries(5)));
    const QImage progressPicture = pictureOf(*button, QStringLiteral("progress"));
    auto* action = button->findChild<QWidget*>(QStringLiteral("sourceActionText"));
    auto* details = button->findChild<QWidget*>(QStringLiteral("sourceDetails"));
    // Gives a child's rectangle in picture pixels: mapped to the button first, then scaled.
    const auto areaOf = [&](QWidget* widget) {
        return QRect(widget->mapTo(button, QPoint(0, 0)) * scale, widget->size() * scale);
    };
    EXPECT_EQ(action->mapTo(button, QPoint(0, 0)).x(), 16 + 24 + 12);
    // The discs spread past their 24 px box instead of being cut square by it.
    auto* slot = button->findChild<QWidget*>(QStringLiteral("sourceCircleSlot"));
    const QPoint centre = slot->mapTo(button, QPoint(12, 12));
    // The box reaches 12 px from its centre, so 14 px to the right is 2 px outside it and must
    // still be blue.
    const QColor outside = progressPicture.pixelColor((centre + QPoint(14, 0)) * scale);
    EXPECT_GT(outside.blue() - outside.red(), 30) << outside.name().toStdString();
    // 13 px along both axes is about 18.4 px from the centre: beyond the round disc, though a
    // square one reaching 14 px would cover it.
    const QColor corner = progressPicture.pixelColor((centre + QPoint(13, 13)) * scale);
    EXPECT_LT(corner.blue() - corner.red(), 10) << corner.name().toStdString();  // round, not square
    EXPECT_GT(countIn(progressPicture, areaOf(details), isBlueish), 20);
    const auto isGreyInk = [](QColor c) {
        return c.red() < 0xC0 && std::abs(c.red() - c.blue()) < 12 && std::abs(c.red() - c.green()) < 12;
    };
    EXPECT_GT(countIn(progressPicture, areaOf(action), isGreyInk), 40);
    // The light band sweeps from left to right: the middle of the line is lighter at v = 0.5 than at v = 0.
    const QRect actionArea = areaOf(action);
    const QRect middle(actionArea.left() + actionArea.width() * 9 / 20, actionArea.top(),
                       actionArea.width() / 10, actionArea.height());
    // The mean shade of the ink in the middle of the line.
    const auto middleInk = [&](const QString& name) {
        const QImage image = pictureOf(*button, name);
        double sum = 0;
        int count = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const int red = image.pixelColor(x, y).red();
                // Lighter pixels count as background; including them would pull the mean towards
                // white and hide the change of shade.
                if (red < 235) {
                    sum += red;
                    ++count;
                }
            }
        // Without ink there is nothing to divide by, and the result is plain white.
        return count > 0 ? sum / count : 255.0;
    };
    clock.advance(milliseconds(1000));  // v = 0
    // The clock now stands at 500 + 1000 = 1500 ms, a full period, provided the rebuild left the
    // animation running. At another value the two shades below could not be compared, so the test
    // stops here.
    ASSERT_NEAR(button->value(), 0, 1e-9);
    const double atStart = middleInk(QStringLiteral("shimmer_start"));
    clock.advance(milliseconds(750));  // v = 0.5
    const double atMiddle = middleInk(QStringLiteral("shimmer_middle"));
    // At 0 the band ends at 0.15, so the middle of the line has the darkest grey; at 0.5 the
    // lightest stop lies right on it. A higher mean is a lighter ink.
    EXPECT_GT(atMiddle, atStart + 25);

    button->rebuild(false);
    const QImage pill = pictureOf(*button, QStringLiteral("pill"));
    // The width is read after pictureOf() has resized the button to fit the pill.
    const QRect pillArea(QPoint(0, 8) * scale, QSize(button->width(), 36) * scale);
    EXPECT_GT(
        countIn(pill, pillArea, [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() > 120; }),
        30);
    EXPECT_GT(countIn(pill, pillArea, isDarkInk), 40);
    // The strip covers the top 7 px, within the 8 px gap above the pill, where no text may be
    // drawn.
    EXPECT_EQ(countIn(pill, QRect(QPoint(0, 0), QSize(button->width(), 7) * scale), isDarkInk), 0);
}

}  // namespace
}  // namespace app::test
