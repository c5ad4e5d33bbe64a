#include "app/common/widgets/overlay_layer.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

// A press outside the layer's piece closes the layer; whether it also reaches the button under it depends on
// the layer passing presses on, and only a left press is passed on.
TEST(OverlayLayer, APressThatClosesTheLayerReachesWhatLiesUnderItWhenPassedOn) {
    struct Case {
        const char* name;
        bool passing;
        Qt::MouseButton button;
        bool reaches;
    };
    const Case cases[] = {
        {"passed on", true, Qt::LeftButton, true},
        {"kept", false, Qt::LeftButton, false},
        {"secondary press", true, Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        auto* below = new QPushButton(QStringLiteral("below"), &window);
        below->setGeometry(50, 50, 120, 40);
        below->setFocusPolicy(Qt::StrongFocus);
        auto* focused = new QPushButton(QStringLiteral("focused"), &window);
        focused->setGeometry(50, 200, 120, 40);
        int clicks = 0;
        QObject::connect(below, &QPushButton::clicked, [&clicks] { ++clicks; });
        auto* piece = new QWidget();
        const QPointer<app::OverlayLayer> layer(new app::OverlayLayer(&window));
        piece->setParent(layer);
        piece->setGeometry(250, 200, 100, 60);
        layer->setPassingPressesOn(c.passing);
        QObject::connect(layer, &app::OverlayLayer::pressedOutside, layer, &app::OverlayLayer::dismiss);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        focused->setFocus();
        layer->show();

        // Through the window, as the pointer's press and release come.
        QTest::mouseClick(window.windowHandle(), c.button, {}, below->geometry().center());
        ASSERT_FALSE(layer && layer->isVisible());
        EXPECT_EQ(clicks, c.reaches ? 1 : 0);
        EXPECT_EQ(below->hasFocus(), c.reaches);
    }
}

}  // namespace
