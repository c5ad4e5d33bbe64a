/*
 * Paints a two-state pill with an icon and a label, and fades between the states. The widget does
 * not change its state when clicked: it emits toggleRequested(), and the look follows only when
 * setShared() is called with the new value. That call restarts the animation, which moves
 * progress_ from 0 to 1, and paintEvent() derives the icon's size and both labels' opacity from
 * that one number.
 */
#include "app/features/notes/views/note_screen/community/note_visibility_pill.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "app/common/theme.h"

namespace app {

namespace {

constexpr int kIconSide = 16;
constexpr int kPadding = 12;
constexpr int kIconGap = 6;
constexpr int kLabelPixels = 13;

QString pillLabel(bool shared) {
    return shared ? QStringLiteral("Public") : QStringLiteral("Private");
}

// The inner ellipse has half the width and the full height, which reads as a meridian; the line is
// the equator.
void drawGlobe(QPainter& p, const QRectF& r) {
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() / 4, r.top(), r.width() / 2, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

// All parts are fractions of the given square, so the padlock scales with it. For a side of 16 the
// body starts at (2.4, 7.2) and measures 11.2 × 8.8.
void drawPadlock(QPainter& p, const QRectF& r) {
    const QRectF body(r.left() + r.width() * 0.15, r.top() + r.height() * 0.45, r.width() * 0.7,
                      r.height() * 0.55);
    QPainterPath shackle;
    shackle.moveTo(body.left() + body.width() * 0.2, body.top());
    shackle.arcTo(QRectF(body.left() + body.width() * 0.2, r.top(), body.width() * 0.6, r.height() * 0.7),
                  180, -180);
    p.drawPath(shackle);
    // Fills the body in the outline's colour. The painter keeps this brush, and the caller's save
    // and restore undo it.
    p.setBrush(p.pen().color());
    p.drawRoundedRect(body, 2, 2);
}

// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn in.
QFont pillFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(kLabelPixels);
    font.setBold(true);
    return font;
}

}  // namespace

NoteVisibilityPill::NoteVisibilityPill(bool shared, QWidget* parent)
    : QWidget(parent), shared_(shared), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("noteVisibilityPill"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(pillLabel(shared));
    animation_->setDuration(kAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    // Settles on exactly 1, the value at which the old label is no longer drawn.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        progress_ = 1;
        update();
    });
    setFixedSize(sizeHint());
}

void NoteVisibilityPill::setShared(bool shared) {
    // Repeated calls with the same value must not restart the fade.
    if (shared == shared_) return;
    shared_ = shared;
    setToolTip(pillLabel(shared));
    setFixedSize(sizeHint());
    // A change in the middle of a fade starts over from 0. stop() does not emit finished(), so
    // progress_ is not pushed to 1 in between.
    progress_ = 0;
    animation_->stop();
    animation_->start();
    update();
}

QString NoteVisibilityPill::label() const {
    return pillLabel(shared_);
}

QSize NoteVisibilityPill::sizeHint() const {
    const QFontMetrics metrics(pillFont(font()));
    const int text =
        std::max(metrics.horizontalAdvance(pillLabel(true)), metrics.horizontalAdvance(pillLabel(false)));
    return {std::max(kMinWidth, 2 * kPadding + kIconSide + kIconGap + text), kHeight};
}

void NoteVisibilityPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = shared_ ? theme::color::blue : theme::color::grey500;
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);

    // The new icon grows from nothing to its size.
    const QRectF iconBox(kPadding, (height() - kIconSide) / 2.0, kIconSide, kIconSide);
    const double scale = progress_;
    if (scale > 0) {
        const QPointF centre = iconBox.center();
        // Scales around the centre: at 0.5 the 16 × 16 box becomes 8 × 8 in the same middle.
        const QRectF scaled(centre.x() - iconBox.width() * scale / 2,
                            centre.y() - iconBox.height() * scale / 2, iconBox.width() * scale,
                            iconBox.height() * scale);
        p.save();
        p.setPen(QPen(theme::color::white, 1.6));
        p.setBrush(Qt::NoBrush);
        if (shared_)
            drawGlobe(p, scaled);
        else
            drawPadlock(p, scaled);
        p.restore();
    }

    // The old label fades out as the new one fades in.
    p.setFont(pillFont(font()));
    const QRectF textBox(iconBox.right() + kIconGap, 0, width() - iconBox.right() - kIconGap - kPadding,
                         height());
    QColor ink = theme::color::white;
    // With two states the old label is simply that of the opposite one. At a progress of 0.25 it
    // is drawn at 0.75 opacity and the new label at 0.25, both in the same box.
    if (progress_ < 1) {
        ink.setAlphaF(1 - progress_);
        p.setPen(ink);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, pillLabel(!shared_));
    }
    ink.setAlphaF(progress_);
    p.setPen(ink);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, pillLabel(shared_));
}

void NoteVisibilityPill::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the pill counts, so dragging off it before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT toggleRequested();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace app
