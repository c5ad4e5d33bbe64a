/*
 * Reads the light theme back from real widgets: palette roles, the installed font, painted pixels
 * and colours written as style sheet text. The second half drives snack bars through a fixture
 * that holds an 800 by 600 window, a narrower screen inside it and a fake clock. The tests move
 * that clock by hand, so expiry is checked to the millisecond without waiting. Bars are looked up
 * through the window again after steps that may delete them. The test that themes the whole
 * application puts the old state back, because that state is shared by the process.
 */
#include "app/common/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "platform/async/fake_clock.h"
#include "tests/support/qt_printers.h"

namespace {

namespace color = app::theme::color;

TEST(Theme, PaletteReadsBackOnTheRoot) {
    QWidget root;
    auto* child = new QLabel(QStringLiteral("안녕하세요"), &root);
    app::theme::applyLightTheme(&root);

    struct RoleCase {
        QPalette::ColorRole role;
        QColor expected;
    };
    // Alpha 77 of 255 is 0.302, so the opacity check further down allows 0.01 around 0.30.
    const RoleCase roles[] = {
        {QPalette::Window, QColor(Qt::white)},
        {QPalette::Base, QColor(Qt::white)},
        {QPalette::Highlight, QColor(0x21, 0x96, 0xF3, 77)},
        {QPalette::Button, color::appBar},
        {QPalette::ButtonText, color::lightBlue},
        {QPalette::PlaceholderText, color::grey500},
    };
    for (const auto& r : roles) {
        // The role's number goes into the failure message, since every case fails on the same two
        // lines.
        SCOPED_TRACE(static_cast<int>(r.role));
        EXPECT_EQ(root.palette().color(QPalette::Active, r.role), r.expected);
        // Children inherit it.
        EXPECT_EQ(child->palette().color(QPalette::Active, r.role), r.expected);
    }
    // Blue selection at 30 % opacity.
    EXPECT_NEAR(root.palette().color(QPalette::Highlight).alphaF(), 0.30, 0.01);
    EXPECT_TRUE(child->font().families().contains(QStringLiteral("Noto Sans CJK KR")));
    EXPECT_FALSE(root.styleSheet().isEmpty());
}

TEST(Theme, KoreanFontIsInstalledAndChosen) {
    const QFont font = app::theme::defaultFont();
    EXPECT_EQ(font.families().first(), QStringLiteral("Noto Sans CJK KR"));
    // QFontInfo reports the family the system really matched, while QFont repeats what was asked
    // for. With the first check alone, the test would pass on a machine that lacks the font.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QStringLiteral("Noto Sans CJK KR"));
}

TEST(Theme, ApplicationWideThemeAndBack) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // Palette, font and style sheet belong to the whole process, so they are saved before anything
    // changes them.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const QString sheet = application->styleSheet();

    app::theme::applyLightTheme(*application);
    // Made after the theme and given no palette of its own, so it shows what a new window takes
    // from the application.
    QWidget window;
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), color::selection);
    EXPECT_EQ(QApplication::font().families().first(), QStringLiteral("Noto Sans CJK KR"));
    EXPECT_EQ(application->styleSheet(), app::theme::lightStyleSheet());

    // Only EXPECT checks stand between the change and this restore: a failed ASSERT would return
    // early and leave the theme on for the tests that follow.
    application->setStyleSheet(sheet);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
}

// Renders the edit and reads the middle pixel of its last row, where the underline is painted. The
// position comes from the image's own size, not the widget's, so it stays on the last row when the
// grab is scaled for a high-density display.
QColor bottomLineColour(QLineEdit* edit) {
    const QImage image = edit->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 1);
}

// Underline inputs: grey while idle, blue with focus.
TEST(Theme, InputUnderlineTurnsBlueWithFocus) {
    QWidget root;
    app::theme::applyLightTheme(&root);
    auto* layout = new QVBoxLayout(&root);
    auto* first = new QLineEdit(&root);
    auto* second = new QLineEdit(&root);
    layout->addWidget(first);
    layout->addWidget(second);
    root.resize(300, 120);
    root.show();
    QApplication::setActiveWindow(&root);
    // A widget has focus only while its window is active, so the focus checks below mean nothing
    // until this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));

    // Focus is set outright, as showing the window may already have given it to an edit.
    second->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(second->hasFocus());
    // rgb() leaves alpha out, so only the three 8-bit colour channels are compared with the pixel.
    EXPECT_EQ(bottomLineColour(first).rgb(), color::inputIdle.rgb());
    EXPECT_EQ(bottomLineColour(second).rgb(), color::inputFocused.rgb());

    // Moving focus back shows that the blue line also returns to grey, not just that it can
    // appear.
    first->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(bottomLineColour(first).rgb(), color::inputFocused.rgb());
    EXPECT_EQ(bottomLineColour(second).rgb(), color::inputIdle.rgb());
}

TEST(Theme, DialogsOnLightGreyAndDarkDialogsOnGrey800) {
    struct DialogCase {
        bool dark;
        QColor face;
    };
    // The light case calls nothing on the dialog itself: its face has to come from the theme on
    // the parent. Each round has its own root, which deletes its dialog when the round ends.
    for (const auto& c : {DialogCase{false, color::lightDialog}, DialogCase{true, color::grey800}}) {
        QWidget root;
        app::theme::applyLightTheme(&root);
        auto* dialog = new QDialog(&root);
        if (c.dark) app::theme::applyDarkDialog(dialog);
        dialog->resize(200, 100);
        dialog->show();
        QCoreApplication::processEvents();
        // The dialog is empty and 200 by 100, so its centre shows the bare face.
        EXPECT_EQ(dialog->grab().toImage().pixelColor(100, 50).rgb(), c.face.rgb());
    }
}

// An opaque colour becomes a hex triple and a translucent one becomes rgba() with alpha as a whole
// number up to 255: 0x21, 0x96, 0xF3 at alpha 77 gives 33, 150, 243, 77.
TEST(Theme, CssColours) {
    EXPECT_EQ(app::theme::css(QColor(0x42, 0x42, 0x42)), QStringLiteral("#424242"));
    EXPECT_EQ(app::theme::css(color::selection), QStringLiteral("rgba(33, 150, 243, 77)"));
}

// Member order matters. The scoped clock is built from the clock above it, and members are
// destroyed in reverse, so the window and any bar left on it go while the fake clock still exists.
class SnackBarTest : public ::testing::Test {
protected:
    norv::FakeClock clock;
    norv::ScopedClock scoped{clock};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Both raw pointers are owned through the window: the button goes with the screen, and the
    // screen with the window.
    QWidget* screen = nullptr;
    QPushButton* button = nullptr;

    void SetUp() override {
        window->resize(800, 600);
        screen = new QWidget(window.get());
        // Starts 70 pixels in and fills the rest (70 + 730 = 800), so a bar laid out on the screen
        // would differ from one laid out on the window.
        screen->setGeometry(70, 0, 730, 600);
        button = new QPushButton(QStringLiteral("저장"), screen);
        window->show();
    }

    app::SnackBar* bar() const { return app::SnackBar::current(window.get()); }
    // Counts bar objects, not just the current one. deleteLater() leaves an object among its
    // parent's children until its event is delivered, so those events are sent first. The window
    // must still exist.
    int barsAlive() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChildren<app::SnackBar*>().size();
    }
};

TEST_F(SnackBarTest, AMessageHoldingATagShowsItAsTyped) {
    // A refused drop names the dropped file, which may be called anything.
    const QString text = QStringLiteral("지원되는 이미지 형식이 아닙니다: text/html, <img src=x>.html");
    app::showSnackBar(button, text, true);
    ASSERT_NE(bar(), nullptr);
    auto* label = bar()->findChild<QLabel*>(QStringLiteral("snackBarText"));
    ASSERT_NE(label, nullptr);
    // text() returns the string as it was set in either format, so this check is the one that
    // tells whether the tag would be laid out.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
}

TEST_F(SnackBarTest, ShowsTheTextAtTheBottomInItsColour) {
    struct BarCase {
        QString text;
        bool error;
        QColor background;
    };
    const BarCase cases[] = {
        {QStringLiteral("저장되었습니다."), false, color::snackBar},
        {QStringLiteral("저장 실패: 네트워크 오류"), true, color::red},
    };
    for (const auto& c : cases) {
        app::showSnackBar(button, c.text, c.error);
        app::SnackBar* shown = bar();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), c.text);
        EXPECT_EQ(shown->background(), c.background);
        EXPECT_EQ(shown->parentWidget(), window.get());
        EXPECT_TRUE(shown->isVisible());
        // Full width, flush with the bottom of the window, not of the screen's own widget.
        EXPECT_EQ(shown->geometry().left(), 0);
        EXPECT_EQ(shown->geometry().width(), 800);
        // QRect::bottom() is top + height - 1, so the last row of a 600-pixel window is 599.
        EXPECT_EQ(shown->geometry().bottom(), 599);
        const QImage image = shown->grab().toImage();
        // Reads a pixel near the corner, because background() alone would not prove that the
        // colour is painted.
        EXPECT_EQ(image.pixelColor(2, 2).rgb(), c.background.rgb());
        auto* label = shown->findChild<QLabel*>(QStringLiteral("snackBarText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text);
    }
}

TEST_F(SnackBarTest, GoneAfterFourSeconds) {
    app::showSnackBar(button, QStringLiteral("메시지"));
    // One millisecond short of the limit the bar must still be there; the next step lands on 4000
    // exactly.
    clock.advance(std::chrono::milliseconds(3999));
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->isVisible());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(bar(), nullptr);
    // The bar must be deleted, not merely hidden or no longer current.
    EXPECT_EQ(barsAlive(), 0);
}

// A new message replaces the one on screen and gets its own full 4 s.
TEST_F(SnackBarTest, ANewMessageReplacesTheCurrentOne) {
    app::showSnackBar(button, QStringLiteral("첫째"));
    clock.advance(std::chrono::milliseconds(3000));
    // Shown from the screen instead of the button: both lead to the same window, so the first bar
    // is replaced and none is added.
    app::showSnackBar(screen, QStringLiteral("둘째"), true);
    EXPECT_EQ(barsAlive(), 1);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral("둘째"));
    // Now 6000 ms in all. The first bar's time ran out at 4000, so its timer must not take the
    // second bar down; that one ends at 3000 + 4000 = 7000.
    clock.advance(std::chrono::milliseconds(3000));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral("둘째"));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(barsAlive(), 0);
}

TEST_F(SnackBarTest, FollowsTheWindowAndGoesWithIt) {
    app::showSnackBar(button, QStringLiteral("크기"));
    window->resize(1000, 700);
    QCoreApplication::processEvents();
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->geometry().width(), 1000);
    EXPECT_EQ(bar()->geometry().bottom(), 699);

    // The bar outlives the routed screen (a screen may say something and navigate away)...
    delete screen;
    EXPECT_NE(bar(), nullptr);
    // ...but not the window, and its timer then does nothing.
    window.reset();
    // Runs past the four seconds the bar had left, so a timer still tied to the deleted bar would
    // fire here. The count of pending timers is checked because the window is gone and cannot be
    // searched.
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(SnackBarTest, KeepsItsOwnDurationAndRunsItsActionOnce) {
    int retries = 0;
    app::showSnackBar(button, QStringLiteral("2개의 대화 삭제에 실패했습니다"), QColor(0xFF, 0x98, 0x00),
                      std::chrono::milliseconds(3000),
                      app::SnackBarAction{QStringLiteral("재시도"), [&] { ++retries; }});
    ASSERT_NE(bar(), nullptr);
    ASSERT_NE(bar()->actionButton(), nullptr);
    EXPECT_EQ(bar()->actionButton()->text(), QStringLiteral("재시도"));
    clock.advance(std::chrono::milliseconds(2999));
    ASSERT_NE(bar(), nullptr);
    bar()->actionButton()->click();
    // The clock still stands at 2999, so the press alone, not the 3000 ms limit, took the bar
    // down.
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(barsAlive(), 0);

    app::showSnackBar(button, QStringLiteral("복사"), color::snackBar, std::chrono::milliseconds(1000));
    // Without an action the bar has no button, and the null pointer is how callers learn it.
    EXPECT_EQ(bar()->actionButton(), nullptr);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(barsAlive(), 0);
}

// Text from elsewhere in a bar, a dark dialog or a styled label shows as the characters it holds: a tag in
// it is neither laid out nor followed (a picture tag would read a local file).
TEST_F(SnackBarTest, BarsDialogsAndStyledLabelsShowMarkupAsText) {
    const QString markup = QStringLiteral("<img src=\"/dev/zero\"><b>굵게</b>");
    app::showSnackBar(button, QStringLiteral("참조된 노트를 찾을 수 없습니다: ") + markup, true);
    app::DarkDialog dialog(markup, markup, {QStringLiteral("확인")}, window.get());
    // Made without a parent, so the test has to own it.
    std::unique_ptr<QLabel> styled(
        app::theme::styledLabel(markup, QStringLiteral("name"), 12, false, color::white, nullptr));
    QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    labels.append(bar()->findChild<QLabel*>(QStringLiteral("snackBarText")));
    labels.append(styled.get());
    // Two labels from the dialog, one from the bar and the styled one. The exact count keeps the
    // loop from passing over too few labels.
    ASSERT_EQ(labels.size(), 4);
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        // The bar puts its own words before the markup, so only the end is compared.
        EXPECT_TRUE(label->text().endsWith(markup)) << label->objectName().toStdString();
        // As text, the tags take room of their own.
        EXPECT_GT(label->sizeHint().width(),
                  label->fontMetrics().horizontalAdvance(QStringLiteral("<img src=")));
    }
}

// The bar spans the bottom strip of the window, but a press beside its text and button reaches what lies
// under it there; one on its text does not.
TEST_F(SnackBarTest, APressBesideItsTextAndButtonReachesWhatLiesUnderIt) {
    auto* beside = new QPushButton(QStringLiteral("아래"), window.get());
    // Both buttons cover the last 40 rows of the window, under the strip. They are made before the
    // bar, which as a later sibling is stacked above them.
    beside->setGeometry(500, 560, 200, 40);
    auto* underText = new QPushButton(QStringLiteral("글 아래"), window.get());
    underText->setGeometry(0, 560, 60, 40);
    // A child added to a window already on screen stays hidden until it is shown.
    beside->show();
    underText->show();
    int besidePressed = 0;
    int underTextPressed = 0;
    int retries = 0;
    QObject::connect(beside, &QPushButton::clicked, [&] { ++besidePressed; });
    QObject::connect(underText, &QPushButton::clicked, [&] { ++underTextPressed; });
    app::showSnackBar(button, QStringLiteral("저장"), color::snackBar, std::chrono::milliseconds(4000),
                      app::SnackBarAction{QStringLiteral("재시도"), [&] { ++retries; }});
    ASSERT_NE(bar(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QRect strip = bar()->geometry();
    // The button's centre is (599, 579). If the strip did not cover it, the press would arrive
    // without passing through the bar and prove nothing.
    ASSERT_TRUE(strip.contains(beside->geometry().center()));
    auto* label = bar()->findChild<QLabel*>(QStringLiteral("snackBarText"));
    ASSERT_NE(label, nullptr);
    // Four pixels into the label at mid-height, in window coordinates, as the click is sent to the
    // window.
    const QPoint onText = label->mapTo(window.get(), QPoint(4, label->height() / 2));

    // Pressed as a user presses: through the window, which finds the widget under the point.
    QTest::mouseClick(handle, Qt::LeftButton, {}, beside->geometry().center());
    EXPECT_EQ(besidePressed, 1);
    QTest::mouseClick(handle, Qt::LeftButton, {}, onText);
    EXPECT_EQ(underTextPressed, 0);
    // A press on the text must not dismiss the bar either, and the next click needs its button.
    ASSERT_NE(bar(), nullptr);
    QTest::mouseClick(handle, Qt::LeftButton, {},
                      bar()->actionButton()->mapTo(window.get(), bar()->actionButton()->rect().center()));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(besidePressed, 1);
}

TEST_F(SnackBarTest, NullWidgetShowsNothing) {
    app::showSnackBar(nullptr, QStringLiteral("없음"));
    EXPECT_EQ(barsAlive(), 0);
    // No timer may be left waiting for a bar that was never made.
    EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
