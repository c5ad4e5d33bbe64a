/*
 * Paints a filled circle with one kind of content on top. The show functions pick the kind, drop
 * the data of the other kinds and request a repaint, and paintEvent draws whatever content_ names
 * at that moment. The radius governs everything: the widget's fixed size, the letter's height and
 * the symbol's side.
 */
#include "app/common/navigation/avatar_circle.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/navigation/navigation_icons.h"
#include "app/common/navigation/navigation_theme.h"

namespace app {

AvatarCircle::AvatarCircle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("avatarCircle"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void AvatarCircle::setRadius(int radius) {
    radius_ = radius;
    // sizeHint() follows radius_, so the new radius must be stored first; 14 gives a widget of 28
    // × 28.
    setFixedSize(sizeHint());
    update();
}

void AvatarCircle::setColor(const QColor& color) {
    color_ = color;
    update();
}

void AvatarCircle::showInitial(const QString& initial) {
    content_ = Content::Initial;
    initial_ = initial;
    picture_ = QPixmap();
    update();
}

void AvatarCircle::showPicture(const QPixmap& picture) {
    content_ = Content::Picture;
    initial_.clear();
    picture_ = picture;
    update();
}

void AvatarCircle::showPerson(bool crossedOut) {
    content_ = crossedOut ? Content::PersonOff : Content::Person;
    initial_.clear();
    picture_ = QPixmap();
    update();
}

void AvatarCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 2 * radius_, 2 * radius_);
    QPainterPath circle;
    circle.addEllipse(box);
    // Drawn for every kind, so the colour shows while there is no picture and through a picture's
    // transparent parts.
    p.fillPath(circle, color_);
    switch (content_) {
        case Content::Picture:
            if (!picture_.isNull()) {
                // The picture is scaled to the square box; the clip cuts off its corners.
                p.setClipPath(circle);
                p.drawPixmap(box.toRect(), picture_);
            }
            break;
        case Content::Initial: {
            QFont font = p.font();
            font.setBold(true);
            font.setPixelSize(radius_);
            p.setFont(font);
            p.setPen(navigation_theme::avatarTextColor());
            p.drawText(box, Qt::AlignCenter, initial_);
            break;
        }
        case Content::Person:
        case Content::PersonOff: {
            const int side = radius_;
            const QPixmap symbol = navigation_icons::person(side, navigation_theme::avatarTextColor(),
                                                            content_ == Content::PersonOff);
            // Centres the symbol: radius 14 puts a symbol of side 14 at 7, leaving 7 on each side.
            p.drawPixmap(QPointF(radius_ - side / 2.0, radius_ - side / 2.0), symbol);
            break;
        }
    }
}

}  // namespace app
