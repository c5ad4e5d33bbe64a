#pragma once

#include <QWidget>

namespace app {

// The root view: the application frame around the router, with the light theme. Dialogs opened over it
// show above every routed page.
class Quorvex : public QWidget {
    Q_OBJECT
public:
    explicit Quorvex(QWidget* parent = nullptr);
};

}  // namespace app
