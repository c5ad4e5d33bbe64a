#pragma once

#include <QWidget>

namespace app {

// Turns a click anywhere on its children (button faces that ignore the mouse) into tapped(). Whether a tap
// does anything is up to the screen that listens.
class TapRegion : public QWidget {
    Q_OBJECT

public:
    explicit TapRegion(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace app
