/*
 * Paints a round avatar on a grey disc, showing either a picture cropped to the circle or a
 * centred text.
 */
#include "app/features/users/views/profile_avatar.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/theme.h"

namespace app {

ProfileAvatar::ProfileAvatar(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setObjectName(QStringLiteral("profileAvatar"));
    setFixedSize(2 * radius_, 2 * radius_);
}

void ProfileAvatar::showPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void ProfileAvatar::showText(const QString& text) {
    // paintEvent prefers a picture over text, so the old one has to go for the text to appear.
    picture_ = QPixmap();
    text_ = text;
    update();
}

void ProfileAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, 2 * radius_, 2 * radius_);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.fillPath(clip, theme::color::grey300);
    if (hasPicture()) {
        // Cover the circle like a background image: scale to fill, crop the overflow.
        const QPixmap scaled =
            picture_.scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Centres the overflow so both sides lose the same amount. With radius 20, a 200 by 100
        // picture scales to 80 by 40 and starts at (-20, 0), which cuts 20 pixels left and right.
        const QPointF origin((circle.width() - scaled.width()) / 2.0,
                             (circle.height() - scaled.height()) / 2.0);
        painter.setClipPath(clip);
        painter.drawPixmap(origin, scaled);
        return;
    }
    painter.setPen(theme::color::text);
    painter.drawText(circle, Qt::AlignCenter, text_);
}

}  // namespace app
