#pragma once

#include <QAbstractButton>
#include <QColor>

namespace app {

// A round floating button with a plus, light blue with a white plus unless told otherwise. Placing it is
// the screen's job (usually its lower-right corner, `kMargin` from the edges).
class FloatingActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FloatingActionButton(QWidget* parent = nullptr);

    static constexpr int kDiameter = 56;
    static constexpr int kMargin = 16;

    QColor faceColor() const { return face_; }
    QColor iconColor() const { return icon_; }
    void setColors(const QColor& face, const QColor& icon);

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor face_;
    QColor icon_;
};

}  // namespace app
