#pragma once

#include <QWidget>

#include "platform/routing/route_state.h"

class QLabel;

namespace norv {

// The page shown when a location cannot be shown and the application gave no error builder.
class ErrorPage : public QWidget {
    Q_OBJECT
public:
    explicit ErrorPage(const RouteState& state, QWidget* parent = nullptr);

    QString message() const;

private:
    QLabel* message_;
};

}  // namespace norv
