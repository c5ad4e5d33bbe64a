/*
 * Draws a ring of fading spokes that turns while its widget is visible, and swaps a push button's
 * label for such a spinner during work. Showing the widget starts a periodic timer, each tick
 * moves the phase and asks for a repaint, and the paint handler hands centre, radius, colour and
 * phase to a static painter that needs no widget. The two button functions share a helper that
 * makes the spinner a child of the button and finds it again by object name, so the button itself
 * carries the state between a busy and an idle call.
 */
#include "app/common/widgets/custom_loading_indicator.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace app {

// A negative size becomes 0, for which paintEvent draws nothing.
CustomLoadingIndicator::CustomLoadingIndicator(double size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), size_(std::max(0.0, size)), color_(std::move(color)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

CustomLoadingIndicator::~CustomLoadingIndicator() = default;

QColor CustomLoadingIndicator::defaultColor() {
    return QColor(0x99, 0x99, 0x9d);
}

QColor CustomLoadingIndicator::effectiveColor() const {
    return color_.value_or(defaultColor());
}

// A 100 × 40 widget with size 20 gives the box (40, 10, 20, 20). When the widget is smaller than
// the box the offsets turn negative, so the box stays centred and its edges are cut off.
QRectF CustomLoadingIndicator::boxRect() const {
    return QRectF((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
}

QSize CustomLoadingIndicator::sizeHint() const {
    // Rounded up so that a fractional size still fits: 14.5 asks for 15 pixels.
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

QSize CustomLoadingIndicator::minimumSizeHint() const {
    return sizeHint();
}

void CustomLoadingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event that arrives while the timer runs leaves it alone. The phase is not reset, so
    // the spinner goes on from the spoke where it stopped; at 125 ms a step, eight steps make one
    // turn a second.
    if (!ticker_.isActive()) {
        ticker_ = norv::Timer::periodic(std::chrono::milliseconds(kStepMs), [this] {
            phase_ = (phase_ + 1) % kSpokes;
            update();
        });
    }
}

void CustomLoadingIndicator::hideEvent(QHideEvent* event) {
    ticker_.cancel();
    QWidget::hideEvent(event);
}

void CustomLoadingIndicator::paintEvent(QPaintEvent*) {
    if (size_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSpinner(painter, boxRect().center(), spinnerRadius(), effectiveColor(), phase_);
}

void CustomLoadingIndicator::paintSpinner(QPainter& painter, QPointF center, double radius,
                                          const QColor& base, int phase) {
    painter.save();
    painter.translate(center);
    // Spokes run from 45 % to the full radius, each as a capsule; the one at `phase` is fully opaque
    // and the ones behind it fade, which reads as clockwise motion as the phase advances.
    const double spokeWidth = radius / 5.0;
    // For a radius of 10 a spoke is 2 wide and reaches from 4.5 to 10 away from the centre, so it
    // is 5.5 long.
    const double inner = radius * 0.45;
    for (int i = 0; i < kSpokes; ++i) {
        // Adding kSpokes keeps the left side of % from going negative for phases 0 to 7: with
        // phase 1, spoke 3 is (1 - 3 + 8) % 8 = 6 steps behind.
        const int behind = (phase - i + kSpokes) % kSpokes;
        QColor c = base;
        // The fade scales the base colour's own alpha, from all of it at 0 steps behind to 15 % of
        // it at 7.
        c.setAlphaF(base.alphaF() * (1.0 - 0.85 * behind / double(kSpokes - 1)));
        painter.save();
        // Each spoke is drawn pointing up and turned by a multiple of 45 degrees. The save and
        // restore inside the loop keep these turns from adding up.
        painter.rotate(360.0 * i / kSpokes);
        QPainterPath spoke;
        spoke.addRoundedRect(QRectF(-spokeWidth / 2, -radius, spokeWidth, radius - inner), spokeWidth / 2,
                             spokeWidth / 2);
        painter.fillPath(spoke, c);
        painter.restore();
    }
    painter.restore();
}

namespace {

// The spinner and the text that stand in for a busy button's own; made on first use.
CustomLoadingIndicator* busyContent(QPushButton* button, double size, const QColor& color, bool withText) {
    // Once made, the spinner is returned as it is: size, colour and the choice of a text count
    // only on the first busy call for a button.
    auto* spinner = button->findChild<CustomLoadingIndicator*>(QStringLiteral("buttonSpinner"),
                                                               Qt::FindDirectChildrenOnly);
    if (spinner) return spinner;
    spinner = new CustomLoadingIndicator(size, color, button);
    spinner->setObjectName(QStringLiteral("buttonSpinner"));
    // The layout is installed on the button itself, so the button must not already have one. The
    // stretches at both ends keep the content in the middle.
    auto* centre = new QHBoxLayout(button);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch();
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    if (withText) {
        auto* text = new QLabel(button);
        text->setObjectName(QStringLiteral("buttonBusyText"));
        text->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        centre->addWidget(text, 0, Qt::AlignCenter);
    }
    centre->addStretch();
    return spinner;
}

}  // namespace

void setButtonBusy(QPushButton* button, bool busy, const QString& label, double size, const QColor& color) {
    if (!button) return;
    // Going idle only looks the spinner up, so a button that was never busy gets neither a spinner
    // nor a layout.
    CustomLoadingIndicator* spinner = busy ? busyContent(button, size, color, false)
                                           : button->findChild<CustomLoadingIndicator*>(
                                                 QStringLiteral("buttonSpinner"), Qt::FindDirectChildrenOnly);
    if (busy) {
        // The width of the label, kept while the spinner stands in for it.
        button->setText(label);
        // sizeHint() measures the current text, so the label has to be set before this line and
        // cleared after it.
        button->setMinimumWidth(button->sizeHint().width());
        button->setText(QString());
    } else {
        button->setText(label);
    }
    // Visibility also drives the animation, through showEvent and hideEvent.
    if (spinner) spinner->setVisible(busy);
}

void setButtonBusy(QPushButton* button, bool busy, const QString& label, const QString& busyLabel,
                   double size, const QColor& color) {
    if (!button) return;
    static const char* const kIdleIcon = "norvIdleIcon";
    if (busy) {
        CustomLoadingIndicator* spinner = busyContent(button, size, color, true);
        auto* text = button->findChild<QLabel*>(QStringLiteral("buttonBusyText"), Qt::FindDirectChildrenOnly);
        // Stored only if nothing is stored yet: on a repeated busy call the button already has the
        // empty icon set below, which would otherwise replace the real one.
        if (!button->property(kIdleIcon).isValid()) button->setProperty(kIdleIcon, button->icon());
        button->setText(label);
        // With size 14 and a busy text 50 pixels wide this comes to 14 + 24 + 6 + 50 = 94.
        int content = int(size) + 24;
        if (text) {
            text->setText(busyLabel);
            text->setVisible(true);
            content += 6 + text->sizeHint().width();
        }
        // Wide enough for the label with its icon and for the spinner with the busy text.
        button->setMinimumWidth(std::max(button->sizeHint().width(), content));
        // Icon and label are cleared only after the width above was measured with them.
        button->setIcon(QIcon());
        button->setText(QString());
        button->setAccessibleName(busyLabel);
        spinner->setVisible(true);
        return;
    }
    button->setText(label);
    button->setAccessibleName(QString());
    if (button->property(kIdleIcon).isValid()) {
        button->setIcon(button->property(kIdleIcon).value<QIcon>());
        // An invalid variant removes the property, so the next busy call stores whatever icon the
        // button has by then.
        button->setProperty(kIdleIcon, QVariant());
    }
    if (auto* spinner = button->findChild<CustomLoadingIndicator*>(QStringLiteral("buttonSpinner"),
                                                                   Qt::FindDirectChildrenOnly))
        spinner->setVisible(false);
    if (auto* text = button->findChild<QLabel*>(QStringLiteral("buttonBusyText"), Qt::FindDirectChildrenOnly))
        text->setVisible(false);
}

}  // namespace app
