/*
 * Tests the window manager plug-in against a real widget window. Calls go from the client through
 * a shared Messenger to the plug-in, which is given a child view and works on the window around
 * it; the tests then compare the plug-in's answers with the widget's own state. The window starts
 * hidden at 400 by 300, and tests that need it on screen call showAndExpose first. Several tests
 * run a table of rows on one window, so the order of those rows matters. Malformed arguments go
 * over a bare method channel.
 */
#include "plugins/window_manager/window_manager_plugin.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/window_manager.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::wait;

class TopLevel : public QWidget {
public:
    // When set, the close event is ignored, which Qt treats as a refusal; otherwise it stays
    // accepted, its initial state.
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuseClose) event->ignore();
    }
};

class WindowManagerPluginTest : public ::testing::Test {
protected:
    // The member initialisers have run by now, so messenger_ and window_ exist; the plug-in is
    // made here because it needs the view first.
    WindowManagerPluginTest() {
        view_ = new QWidget(window_.get());  // the plug-in gets the view and works on its window
        plugin_ = std::make_unique<WindowManagerPlugin>(&messenger_, view_);
        window_->resize(400, 300);
    }

    void showAndExpose() {
        window_->show();
        // show() can return before the window system has put the window up, so this waits for the
        // expose.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    Messenger messenger_;
    std::unique_ptr<TopLevel> window_ = std::make_unique<TopLevel>();
    // Owned by window_ as its Qt parent, so it is deleted along with the window.
    QWidget* view_ = nullptr;
    std::unique_ptr<WindowManagerPlugin> plugin_;
    WindowManager client_{&messenger_};
};

TEST_F(WindowManagerPluginTest, StartUpSequenceLeavesTheWindowReady) {
    // Start from everything the sequence has to undo.
    window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window_->setWindowState(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
    window_->resize(500, 400);

    wait(client_.ensureInitialized());
    wait(client_.waitUntilReadyToShow());
    wait(client_.setTitleBarStyle(TitleBarStyle::Normal));
    wait(client_.setFullScreen(false));
    wait(client_.unmaximize());
    wait(client_.restore());
    wait(client_.center());
    // Taken before the minimum size grows the window from 500x400 to 1300x700; the getPosition
    // check below shows that growing keeps the top-left corner.
    const QPoint centred = window_->pos();
    wait(client_.setMinimumSize(QSize(1300, 700)));
    wait(client_.setBackgroundColor(0x00000000));
    wait(client_.setSkipTaskbar(false));
    wait(client_.show());
    wait(client_.focus());

    EXPECT_FALSE(wait(client_.isFullScreen()));
    EXPECT_FALSE(wait(client_.isMaximized()));
    EXPECT_FALSE(wait(client_.isMinimized()));
    EXPECT_TRUE(wait(client_.isVisible()));
    EXPECT_EQ(window_->windowState(), Qt::WindowNoState);
    EXPECT_EQ(window_->minimumSize(), QSize(1300, 700));
    EXPECT_EQ(wait(client_.getSize()), QSize(1300, 700));
    EXPECT_EQ(wait(client_.getPosition()), centred);
    EXPECT_TRUE(window_->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(WindowManagerPlugin::backgroundColor(*window_).alpha(), 0);
    EXPECT_EQ(window_->windowType(), Qt::Window);
    EXPECT_FALSE(window_->windowFlags() & Qt::FramelessWindowHint);
    // Activation comes from the window system some time after the request, hence the polling.
    EXPECT_TRUE(test::waitUntil([&] { return wait(client_.isFocused()); }));
    EXPECT_TRUE(window_->isActiveWindow());
}

TEST_F(WindowManagerPluginTest, CenterMovesToTheMiddleOfTheScreenWithoutResizing) {
    const QRect available = window_->screen()->availableGeometry();
    struct Case {
        QSize size;
        bool visible;  // a shown window larger than the screen is kept on it by the platform
    };
    // The hidden cases come first because the window stays shown once a visible case has run.
    const Case cases[] = {
        {{300, 200}, false},
        {available.size() + QSize(200, 100), false},
        {{300, 200}, true},
        {{available.width() - 11, 101}, true},
    };
    for (const Case& c : cases) {
        if (c.visible) showAndExpose();
        window_->resize(c.size);
        // Puts the window off centre first, undoing the previous case.
        window_->move(available.topLeft() + QPoint(7, 3));
        wait(client_.center());
        EXPECT_EQ(window_->size(), c.size);
        // The frame is measured, not just the client area. QRect::center() works in whole pixels,
        // so a difference of one is accepted.
        const QPoint offset = window_->frameGeometry().center() - available.center();
        EXPECT_LE(std::abs(offset.x()), 1) << c.size.width() << "x" << c.size.height();
        EXPECT_LE(std::abs(offset.y()), 1) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(WindowManagerPluginTest, WindowStatesFollowTheCalls) {
    showAndExpose();
    struct Step {
        const char* name;
        // Held as a function so that a call is made when its step comes up, not while the table is
        // built.
        std::function<QCoro::Task<void>()> call;
        bool fullScreen, maximized, minimized;
    };
    // A row starts in the state the row before it left: "restore" undoes "minimize", and the last
    // row shows that focus() alone brings a minimized window back.
    const Step steps[] = {
        {"maximize", [&] { return client_.maximize(); }, false, true, false},
        {"unmaximize", [&] { return client_.unmaximize(); }, false, false, false},
        {"minimize", [&] { return client_.minimize(); }, false, false, true},
        {"restore", [&] { return client_.restore(); }, false, false, false},
        {"full screen", [&] { return client_.setFullScreen(true); }, true, false, false},
        {"leave full screen", [&] { return client_.setFullScreen(false); }, false, false, false},
        {"minimize again", [&] { return client_.minimize(); }, false, false, true},
        {"focus restores", [&] { return client_.focus(); }, false, false, false},
    };
    for (const Step& step : steps) {
        wait(step.call());
        EXPECT_EQ(wait(client_.isFullScreen()), step.fullScreen) << step.name;
        EXPECT_EQ(wait(client_.isMaximized()), step.maximized) << step.name;
        EXPECT_EQ(wait(client_.isMinimized()), step.minimized) << step.name;
    }
}

TEST_F(WindowManagerPluginTest, SizeAndPositionRoundTrip) {
    wait(client_.setSize(QSize(640, 480)));
    EXPECT_EQ(window_->size(), QSize(640, 480));
    EXPECT_EQ(wait(client_.getSize()), QSize(640, 480));

    wait(client_.setPosition(QPoint(30, 40)));
    EXPECT_EQ(window_->pos(), QPoint(30, 40));
    EXPECT_EQ(wait(client_.getPosition()), QPoint(30, 40));

    wait(client_.setMaximumSize(QSize(700, 500)));
    EXPECT_EQ(window_->maximumSize(), QSize(700, 500));
    // The maximum of 700x500 clips this request.
    wait(client_.setSize(QSize(900, 900)));
    EXPECT_EQ(window_->size(), QSize(700, 500));
    // Zero in both directions lifts the limit, back to Qt's own largest widget size.
    wait(client_.setMaximumSize(QSize(0, 0)));
    EXPECT_EQ(window_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    wait(client_.setMinimumSize(QSize(320, 240)));
    EXPECT_EQ(window_->minimumSize(), QSize(320, 240));
}

TEST_F(WindowManagerPluginTest, AnimatedMoveEndsAtTheTarget) {
    showAndExpose();
    wait(client_.setPosition(QPoint(0, 0)));
    QElapsedTimer timer;
    timer.start();
    // Both moves are started before either is awaited, so the second arrives while the first is
    // running. The replaced task must still finish, or wait would abort.
    QCoro::Task<void> first = client_.setPosition(QPoint(300, 10), true);
    QCoro::Task<void> second = client_.setPosition(QPoint(120, 80), true);  // replaces the first
    wait(first);
    wait(second);
    // A move that jumped straight to the target would finish sooner.
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_EQ(window_->pos(), QPoint(120, 80));
    EXPECT_EQ(wait(client_.getPosition()), QPoint(120, 80));
}

TEST_F(WindowManagerPluginTest, TitleBarStyles) {
    showAndExpose();
    struct Case {
        TitleBarStyle style;
        bool buttons = false;
        bool frameless = false;
        bool customized = false;
        bool closeButton = false;
    };
    // The rows run on one window, so a row must also clear the hints of the row before: the second
    // drops the frameless hint and the third the customize hint.
    const Case cases[] = {
        {.style = TitleBarStyle::Hidden, .buttons = true, .frameless = true},
        {.style = TitleBarStyle::Normal, .customized = true},
        {.style = TitleBarStyle::Normal, .buttons = true, .closeButton = true},
        {.style = TitleBarStyle::Hidden, .frameless = true},
    };
    for (const Case& c : cases) {
        wait(client_.setTitleBarStyle(c.style, c.buttons));
        const Qt::WindowFlags flags = window_->windowFlags();
        EXPECT_EQ(bool(flags & Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(bool(flags & Qt::CustomizeWindowHint), c.customized);
        EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), c.closeButton);
        EXPECT_TRUE(window_->isVisible());  // changing flags must not hide the window
    }
}

TEST_F(WindowManagerPluginTest, SkipTaskbarMakesAToolWindowAndBack) {
    showAndExpose();
    wait(client_.setSkipTaskbar(true));
    EXPECT_EQ(window_->windowType(), Qt::Tool);
    // Qt hides a widget when its window flags are set, so this holds only if the window was shown
    // again.
    EXPECT_TRUE(window_->isVisible());
    wait(client_.setSkipTaskbar(false));
    EXPECT_EQ(window_->windowType(), Qt::Window);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowManagerPluginTest, BackgroundColors) {
    struct Case {
        quint32 argb;
        bool translucent;
    };
    // The top byte is alpha: 0x80FFFFFF has 128 and counts as translucent, 0xFF112233 has 255 and
    // does not. The last row checks that the attribute is cleared again.
    const Case cases[] = {{0xFF112233, false}, {0x00000000, true}, {0x80FFFFFF, true}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        wait(client_.setBackgroundColor(c.argb));
        EXPECT_EQ(window_->testAttribute(Qt::WA_TranslucentBackground), c.translucent) << std::hex << c.argb;
        EXPECT_EQ(WindowManagerPlugin::backgroundColor(*window_).rgba(), c.argb);
    }
    // A dialog over the window keeps its own opaque background.
    QDialog dialog(window_.get());
    EXPECT_EQ(dialog.palette().color(QPalette::Window).alpha(), 255);
}

TEST_F(WindowManagerPluginTest, TitleVisibilityAndClose) {
    wait(client_.setTitle(QStringLiteral("노르벤데일 — 문서")));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("노르벤데일 — 문서"));

    wait(client_.show());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(wait(client_.isVisible()));
    wait(client_.hide());
    EXPECT_FALSE(wait(client_.isVisible()));
    EXPECT_FALSE(wait(client_.isFocused()));

    wait(client_.show());
    // A refused close must answer false and leave the window up; the same call succeeds once the
    // refusal is lifted.
    window_->refuseClose = true;
    EXPECT_FALSE(wait(client_.close()));
    EXPECT_TRUE(window_->isVisible());
    window_->refuseClose = false;
    EXPECT_TRUE(wait(client_.close()));
    // An accepted close hides the window without deleting it, so window_ can still be read.
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowManagerPluginTest, MalformedArgumentsAreRefused) {
    const MethodChannel channel(channel_names::kWindowManager, &messenger_);
    struct Case {
        const char* method;
        QVariantMap arguments;
    };
    // Missing keys, wrong types and an unknown style name. Types are strict: the text "10" is no
    // number, 1.5 no colour and 1 no bool.
    const Case cases[] = {
        {"setSize", {{"width", 10}}},
        {"setMinimumSize", {{"width", "10"}, {"height", 10}}},
        {"setPosition", {{"x", 1}}},
        {"setTitleBarStyle", {{"style", "fancy"}}},
        {"setFullScreen", {}},
        {"setBackgroundColor", {{"color", "red"}}},
        {"setBackgroundColor", {{"color", 1.5}}},
        {"setSkipTaskbar", {{"isSkipTaskbar", 1}}},
        {"setTitle", {{"title", 5}}},
    };
    for (const Case& c : cases) {
        const PlatformException error =
            test::failureOf<PlatformException>(channel.invokeMethod(c.method, c.arguments));
        EXPECT_EQ(error.code, error_codes::kInvalidArgument) << c.method;
    }
    // The rejected setSize carried a width of 10, so this shows that no half of it was applied.
    EXPECT_EQ(window_->size(), QSize(400, 300));
}

TEST_F(WindowManagerPluginTest, CallsFailOnceTheWindowIsGone) {
    // Deletes the view as well, while the plug-in lives on and must answer with an error.
    window_.reset();
    const PlatformException error = test::failureOf<PlatformException>(client_.getSize());
    EXPECT_EQ(error.code, error_codes::kNoWindow);
}

}  // namespace
}  // namespace norv
