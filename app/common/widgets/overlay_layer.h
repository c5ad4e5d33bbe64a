#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace app {

// A layer over the whole window of the widget it is opened over, holding a floating piece (a context
// menu, a dialog). A press with any button on the layer itself, outside that piece, is reported and goes no
// further, so nothing under the layer reacts to it. The layer follows the window's size and goes with the
// widget it was opened over.
class OverlayLayer : public QWidget {
    Q_OBJECT

public:
    // `barrier` tints what lies under the piece (transparent for menus).
    explicit OverlayLayer(QWidget* over, const QColor& barrier = Qt::transparent);

    // Places the layer's pieces; run when the layer shows and whenever the window's size changes.
    void setPlacement(std::function<void(OverlayLayer&)> place);
    // Hides the layer at once and deletes it later (so it may be called from a handler of its own pieces).
    void dismiss();
    // A left press outside the piece that closes the layer goes on to what lies under it, as if the layer
    // had not been there: a question put aside by a click on a row still lets that click open the row.
    void setPassingPressesOn(bool passing) { passingPressesOn_ = passing; }

Q_SIGNALS:
    void pressedOutside();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();
    // Delivers `press` again through the window, to the widget now under it.
    void passOn(const QMouseEvent& press);

    QColor barrier_;
    bool dismissed_ = false;
    bool passingPressesOn_ = false;
    std::function<void(OverlayLayer&)> place_;
};

}  // namespace app
