#pragma once

#include <QColor>
#include <QWidget>

#include "platform/async/timer.h"

class QLabel;

namespace app {

// The loading indicator of the drawing screen: three pulsing blue dots over "Loading Excalidraw..." and
// "Preparing your canvas", whose text fades in and out. Animates only while shown.
class ExcalidrawLoadingWidget : public QWidget {
    Q_OBJECT

public:
    explicit ExcalidrawLoadingWidget(QWidget* parent = nullptr);
    ~ExcalidrawLoadingWidget() override;

    struct Dot {
        QColor color;
        double scale;
        double opacity;
    };
    static constexpr int kDotSize = 14;
    static constexpr int kDotGap = 6;
    static constexpr int kColourPeriodMs = 2000;
    static constexpr int kTextHalfPeriodMs = 2000;

    // Dot `index` (0 to 2) at phase `p` in [0, 3).
    static Dot dotAt(int index, double p);
    // Opacity of the text `elapsedMs` after the animation started: 0.3 to 1.0 and back, ease-in-out.
    static double textOpacityAt(qint64 elapsedMs);

    bool isAnimating() const { return ticker_.isActive(); }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    class Dots;
    Dots* dots_;
    QLabel* title_;
    QLabel* subtitle_;
    qint64 startedMs_ = 0;
    norv::Timer ticker_;
};

}  // namespace app
