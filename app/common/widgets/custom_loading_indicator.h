#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "platform/async/timer.h"

class QPainter;
class QPushButton;

namespace app {

// The loading spinner the screens show while they load: a square box of side `size` centred in whatever
// space the layout gives it, holding an activity spinner of radius size / 2. It only animates while
// shown, so hidden or off-screen indicators cost nothing.
class CustomLoadingIndicator : public QWidget {
    Q_OBJECT

public:
    explicit CustomLoadingIndicator(double size, std::optional<QColor> color = {}, QWidget* parent = nullptr);
    ~CustomLoadingIndicator() override;

    double size() const { return size_; }
    // The colour given at construction, if any.
    std::optional<QColor> color() const { return color_; }
    // The colour the spokes are drawn in: the given one or the default grey.
    QColor effectiveColor() const;
    double spinnerRadius() const { return size_ / 2.0; }
    // The square the spinner is drawn in, in this widget's coordinates.
    QRectF boxRect() const;
    bool isAnimating() const { return ticker_.isActive(); }
    // Which spoke is brightest now; advances one step per tick.
    int phase() const { return phase_; }

    static QColor defaultColor();
    // Draws the spinner of `radius` around `center` with the spoke at `phase` brightest: what the widget
    // shows, for a painted list that has no widget per row.
    static void paintSpinner(QPainter& painter, QPointF center, double radius, const QColor& color,
                             int phase);
    static constexpr int kSpokes = 8;
    static constexpr int kStepMs = 1000 / kSpokes;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    std::optional<QColor> color_;
    int phase_ = 0;
    norv::Timer ticker_;
};

// While `busy`, `button` shows a spinner of `size` in `color` in place of its label, keeping its width;
// otherwise it shows `label`.
void setButtonBusy(QPushButton* button, bool busy, const QString& label, double size = 20,
                   const QColor& color = QColor(255, 255, 255));
// While `busy`, `button` shows a small spinner of `size` followed by `busyLabel`, both in `color`, in place
// of its icon and label, and `busyLabel` is its accessible name; otherwise it shows `label` and the icon it
// had before.
void setButtonBusy(QPushButton* button, bool busy, const QString& label, const QString& busyLabel,
                   double size = 14, const QColor& color = QColor(255, 255, 255));

}  // namespace app
