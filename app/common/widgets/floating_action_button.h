#pragma once

#include <QAbstractButton>
#include <QColor>

#include "app/common/theme.h"

namespace app {

// A round floating button with a plus, light blue with a white plus unless told otherwise. Placing it is
// the screen's job (usually its lower-right corner, `theme::size::fabMargin` from the edges).
class FloatingActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FloatingActionButton(QWidget* parent = nullptr);

    QColor faceColor() const { return face_; }
    QColor iconColor() const { return icon_; }
    void setColors(const QColor& face, const QColor& icon);

    QSize sizeHint() const override { return {theme::size::fabDiameter, theme::size::fabDiameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor face_;
    QColor icon_;
};

}  // namespace app
