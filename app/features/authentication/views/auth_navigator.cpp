/*
 * Keeps pages as a stack whose last widget is the visible one: push appends a page and fades it
 * in, pop removes the last and shows the one before. The first page is never popped. Pages are
 * descendants of the navigator, which is how of() finds it by walking up the parents.
 */
#include "app/features/authentication/views/auth_navigator.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>

namespace app {

AuthNavigator::AuthNavigator(QWidget* firstPage, QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("authNavigator"));
    addWidget(firstPage);
}

AuthNavigator* AuthNavigator::of(QWidget* page) {
    for (QWidget* widget = page; widget; widget = widget->parentWidget()) {
        if (auto* navigator = qobject_cast<AuthNavigator*>(widget)) return navigator;
    }
    return nullptr;
}

void AuthNavigator::push(QWidget* page) {
    addWidget(page);
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    setCurrentWidget(page);
    // The page can be popped and deleted while it is still fading in; the guarded pointer then
    // turns the remaining steps into no-ops.
    QPointer<QWidget> faded = page;
    fade_.start([faded](double progress) {
        if (!faded) return;
        if (progress >= 1.0) {
            // Drawn without the effect once fully shown: the effect would only cost repaints.
            faded->setGraphicsEffect(nullptr);
        } else if (auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(faded->graphicsEffect())) {
            opacity->setOpacity(progress);
        }
    });
}

bool AuthNavigator::pop() {
    if (count() <= 1) return false;
    QWidget* page = widget(count() - 1);
    // removeWidget does not delete the page, so that is done below, and deferred to the event loop
    // so that a page may call pop from its own handler.
    removeWidget(page);
    setCurrentIndex(count() - 1);
    page->deleteLater();
    return true;
}

void AuthNavigator::popToFirst() {
    while (pop()) {
    }
}

}  // namespace app
