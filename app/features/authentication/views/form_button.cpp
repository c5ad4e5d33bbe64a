/*
 * Paints the button face and blends its two colours whenever the disabled state changes.
 * setFaceDisabled() starts the tween, whose steps update face_ and label_ and request a repaint,
 * and paintEvent() draws whatever those hold.
 */
#include "app/features/authentication/views/form_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/theme.h"

namespace app {

namespace {

// Blends each channel linearly, alpha included. Adding 0.5 before the cast rounds to nearest for t
// from 0 to 1: 10 to 13 at t = 0.5 gives 11.5 + 0.5 = 12.
QColor mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

}  // namespace

// Both colours start at their targets, so a new button appears in its final look without
// animating.
FormButton::FormButton(bool disabled, QWidget* parent)
    : QWidget(parent), disabled_(disabled), face_(faceColorFor(disabled)), label_(labelColorFor(disabled)) {
    setObjectName(QStringLiteral("formButton"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSize);
}

QColor FormButton::faceColorFor(bool disabled) {
    return disabled ? theme::color::grey300 : theme::color::lightBlue;
}
QColor FormButton::labelColorFor(bool disabled) {
    return disabled ? theme::color::grey600 : theme::color::white;
}

void FormButton::setFaceDisabled(bool disabled) {
    // Screens call this on every key press, and returning early keeps a running change from being
    // restarted by a repeated state.
    if (disabled == disabled_) return;
    disabled_ = disabled;
    // Starts from the colours on screen and not from the old state's targets, so a reversal
    // halfway through does not jump.
    const QColor faceFrom = face_, labelFrom = label_;
    const QColor faceTo = faceColorFor(disabled), labelTo = labelColorFor(disabled);
    change_.start([this, faceFrom, labelFrom, faceTo, labelTo](double t) {
        face_ = mix(faceFrom, faceTo, t);
        label_ = mix(labelFrom, labelTo, t);
        update();
    });
}

void FormButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), theme::size::formButtonRadius, theme::size::formButtonRadius);
    painter.fillPath(face, face_);
    painter.setPen(label_);
    QFont font = painter.font();
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, label());
}

}  // namespace app
