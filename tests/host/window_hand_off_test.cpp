#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "host/app_delegate.h"
#include "host/main_window.h"
#include "tests/support/wait.h"

namespace norv::host::test {
namespace {

// The X server as another program sees it: a connection of the test's own.
class OtherXClient {
public:
    OtherXClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherXClient() { xcb_disconnect(connection_); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool isValid() const { return xcb_connection_has_error(connection_) == 0; }

    // Whether `window` exists and is on the screen.
    bool shows(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool exists(xcb_window_t window) const {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    void destroy(xcb_window_t window) const {
        std::free(xcb_request_check(connection_, xcb_destroy_window_checked(connection_, window)));
    }

private:
    xcb_connection_t* connection_;
};

// Another X client destroys the program's window: the program goes on running without one. A later start
// hands over to it, and the hand-off ends with the window on the screen again, whatever link it brought.
TEST(WindowHandOffTest, ALaterStartBringsBackAWindowThatAnotherProgramDestroyed) {
    const OtherXClient x;
    ASSERT_TRUE(x.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window;
    AppDelegate delegate(*qApp);
    delegate.setUrlHandler(&window, [](const QString&) { return false; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (const QString& link : {QString(), QStringLiteral("https://elsewhere.example/x")}) {
        SCOPED_TRACE(link.toStdString());
        const auto destroyed = static_cast<xcb_window_t>(window.winId());
        ASSERT_TRUE(x.shows(destroyed));
        x.destroy(destroyed);
        ASSERT_FALSE(x.exists(destroyed));
        // The program learns of it by the X server's events, as a running one would.
        ASSERT_TRUE(norv::test::waitUntil([&] { return window.nativeWindowLost(); }));

        delegate.openUrl(link);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(
            norv::test::waitUntil([&] { return x.shows(static_cast<xcb_window_t>(window.winId())); }));
        EXPECT_FALSE(window.nativeWindowLost());
    }
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
}  // namespace norv::host::test
