/*
 * Animates three dots and two labels from a single periodic timer. Each tick measures the time
 * since the widget was shown and derives the dots' phase and the labels' opacity from it through
 * dotAt and textOpacityAt. Those two keep no state, so a late tick skips ahead and does not slow
 * the animation. Showing the widget starts the timer from time zero, and hiding it cancels the
 * timer.
 */
#include "app/features/canvas/views/excalidraw_loading_widget.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/async/clock.h"

namespace app {

namespace {

const std::array<QColor, 3> kBlues = {QColor(0x90, 0xCA, 0xF9), QColor(0x42, 0xA5, 0xF5),
                                      QColor(0x19, 0x76, 0xD2)};

// Blends each channel linearly: `t` 0 gives `from`, 1 gives `to`. Alpha is not blended; the
// painter sets it afterwards.
QColor blendBlues(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

// About 30 frames a second.
constexpr int kTickMs = 33;
// Room around each dot for its glow and for growing to 1.4 times its size.
constexpr int kDotCell = 30;

}  // namespace

// Paints from `phase` alone. tick sets it and must then call update, as a plain field change
// repaints nothing.
class ExcalidrawLoadingWidget::Dots : public QWidget {
public:
    explicit Dots(QWidget* parent) : QWidget(parent) { setFixedSize(3 * kDotCell, kDotCell); }
    double phase = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            const Dot dot = dotAt(i, phase);
            // The centres lie at x = 15, 45 and 75 in a widget 90 wide.
            const QPointF centre(kDotCell * (i + 0.5), kDotCell / 2.0);
            const double radius = kDotSize / 2.0 * dot.scale;
            // The glow: the dot's colour at 0.3 of its opacity, spread 1.5 times the scale, blurred 6.
            const double glow = radius + 1.5 * dot.scale + 6;
            QRadialGradient gradient(centre, glow);
            QColor inner = dot.color;
            inner.setAlphaF(0.3 * dot.opacity);
            QColor outer = dot.color;
            outer.setAlphaF(0);
            // The fade starts at the dot's edge. At scale 1 the radius is 7 and the glow reaches 7
            // + 1.5 + 6 = 14.5, so the stop is at about 0.48.
            gradient.setColorAt(radius / glow, inner);
            gradient.setColorAt(1, outer);
            painter.setBrush(gradient);
            painter.drawEllipse(centre, glow, glow);
            QColor fill = dot.color;
            fill.setAlphaF(dot.opacity);
            painter.setBrush(fill);
            painter.drawEllipse(centre, radius, radius);
        }
    }
};

ExcalidrawLoadingWidget::ExcalidrawLoadingWidget(QWidget* parent)
    : QWidget(parent),
      dots_(new Dots(this)),
      title_(new QLabel(QStringLiteral("Loading Excalidraw..."), this)),
      subtitle_(new QLabel(QStringLiteral("Preparing your canvas"), this)) {
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPixelSize(12);
    subtitle_->setFont(subtitleFont);
    subtitle_->setStyleSheet(QStringLiteral("color: grey;"));
    for (QLabel* label : {title_, subtitle_}) {
        label->setAlignment(Qt::AlignCenter);
        // Each label gets an effect of its own, since a graphics effect can serve only one widget.
        // tick casts to this exact type, so another effect here would break it.
        label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(dots_, 0, Qt::AlignHCenter);
    // The dots' cells already hold part of the space below them.
    column->addSpacing(24 - (kDotCell - kDotSize) / 2);
    column->addWidget(title_);
    column->addSpacing(8);
    column->addWidget(subtitle_);
    column->addStretch();
    // Gives the first frame its values before any show event. It must come after the effects are
    // installed, because tick uses them.
    tick();
}

ExcalidrawLoadingWidget::~ExcalidrawLoadingWidget() = default;

// Each dot runs one third of the cycle ahead of the one before, largest and most opaque at m =
// 1.5. For index 2 and p = 0.5, m is 2.5: the colour is halfway from the third blue to the first,
// d is 0.333, the scale about 0.87 and the opacity about 0.73. At m = 0 both are 0.6.
ExcalidrawLoadingWidget::Dot ExcalidrawLoadingWidget::dotAt(int index, double p) {
    const double m = std::fmod(p + index, 3.0);
    const int from = static_cast<int>(std::floor(m)) % 3;
    const QColor color = blendBlues(kBlues[from], kBlues[(from + 1) % 3], m - std::floor(m));
    const double d = std::abs(m / 3.0 - 0.5);
    return Dot{color, std::clamp(1.4 - 1.6 * d, 0.4, 1.4), std::clamp(1.0 - 0.8 * d, 0.4, 1.0)};
}

// The time folds into a rise and a fall of 2000 ms each. At 1000 and at 3000 ms `forward` is 0.5,
// the easing gives 0.5 and the opacity is 0.3 + 0.35 = 0.65.
double ExcalidrawLoadingWidget::textOpacityAt(qint64 elapsedMs) {
    const qint64 within = elapsedMs % (2 * kTextHalfPeriodMs);
    const double forward = within < kTextHalfPeriodMs
                               ? double(within) / kTextHalfPeriodMs
                               : double(2 * kTextHalfPeriodMs - within) / kTextHalfPeriodMs;
    return 0.3 + 0.7 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(forward);
}

void ExcalidrawLoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A further show event while the timer runs must not reset startedMs_, or the animation would
    // jump back to its start.
    if (ticker_.isActive()) return;
    startedMs_ = norv::clock().now().toMSecsSinceEpoch();
    ticker_ = norv::Timer::periodic(std::chrono::milliseconds(kTickMs), [this] { tick(); });
}

void ExcalidrawLoadingWidget::hideEvent(QHideEvent* event) {
    ticker_.cancel();
    QWidget::hideEvent(event);
}

void ExcalidrawLoadingWidget::tick() {
    // The clock can be set back while the widget is shown. A negative time would give a negative
    // phase, and dotAt would then index kBlues below 0.
    const qint64 elapsed = std::max<qint64>(0, norv::clock().now().toMSecsSinceEpoch() - startedMs_);
    // Maps one colour period onto [0, 3): 500 ms of 2000 gives 0.75.
    dots_->phase = 3.0 * double(elapsed % kColourPeriodMs) / kColourPeriodMs;
    dots_->update();
    const double opacity = textOpacityAt(elapsed);
    for (QLabel* label : {title_, subtitle_}) {
        static_cast<QGraphicsOpacityEffect*>(label->graphicsEffect())->setOpacity(opacity);
    }
}

}  // namespace app
