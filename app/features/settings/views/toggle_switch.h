#pragma once

#include <QAbstractButton>

namespace app {

// An on/off switch that shows the value it is given: a click only asks for the other value
// (changeRequested), and the owner decides what the switch shows next. So a refused or failed change
// never leaves the switch showing something that did not happen.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    bool value() const { return value_; }
    void setValue(bool value);

    QSize sizeHint() const override;

signals:
    void changeRequested(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_ = false;
};

}  // namespace app
