#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app/common/widgets/snack_bar.h"
#include "app/router.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {

// The application's router on the process-wide container, shown in a window by show().
class RouterWindowFixture : public AppFixture {
protected:
    void TearDown() override {
        window.reset();
        AppFixture::TearDown();
    }

    norv::Router& router() { return *norv::container().read(routerProvider); }

    void show() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(router().widget());
        window->resize(1300, 800);
        window->show();
    }

    void settleAt(const QString& location) {
        EXPECT_TRUE(waitUntil([&] { return !router().isNavigating() && router().location() == location; }))
            << "at " << router().location().toStdString() << ", expected " << location.toStdString();
    }

    // The first widget of type W in the window that is shown.
    template <typename W>
    W* visible() {
        for (W* widget : window->findChildren<W*>()) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // The text of the message bar shown in the window, or nothing.
    QString message() {
        SnackBar* bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }

    std::unique_ptr<QWidget> window;
};

}  // namespace app::test
