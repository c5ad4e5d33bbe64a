#pragma once

#include <QStackedWidget>

#include "app/features/authentication/views/tween.h"

class QGraphicsOpacityEffect;

namespace app {

// The page stack of the authentication screens: the login screen (or the sign-up start) is its first
// page and the sign-up screens are pushed over it, each fading in. Pages popped off are deleted.
class AuthNavigator : public QStackedWidget {
    Q_OBJECT

public:
    explicit AuthNavigator(QWidget* firstPage, QWidget* parent = nullptr);

    // The navigator a page lives on, or null.
    static AuthNavigator* of(QWidget* page);

    // Shows `page` above the current one with a fade.
    void push(QWidget* page);
    // Removes the top page; the first page always stays. Returns whether a page was removed.
    bool pop();
    // Removes every page above the first.
    void popToFirst();

    QWidget* top() const { return currentWidget(); }
    int depth() const { return count(); }

    static constexpr std::chrono::milliseconds kFade{300};

private:
    Tween fade_{kFade};
};

}  // namespace app
