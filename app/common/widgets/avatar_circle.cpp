/*
 * Paints a filled circle with one thing in it: an initial, a short text, a picture or a person
 * symbol. The show functions set the kind of content together with its text and picture, clear
 * what the new kind does not use, and ask for a repaint. paintEvent() then draws from that state
 * alone, so calls may come in any order and the last content shown wins.
 */
#include "app/common/widgets/avatar_circle.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

AvatarCircle::AvatarCircle(QWidget* parent) : QWidget(parent), textColor_(theme::color::avatarText) {
    setObjectName(QStringLiteral("avatarCircle"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void AvatarCircle::setRadius(int radius) {
    radius_ = radius;
    // A widget's painting is clipped to its own rectangle, so the size has to follow the radius
    // the circle is drawn with.
    setFixedSize(sizeHint());
    update();
}

void AvatarCircle::setColor(const QColor& color) {
    color_ = color;
    update();
}

void AvatarCircle::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void AvatarCircle::showInitial(const QString& initial) {
    content_ = Content::Initial;
    text_ = initial;
    // Dropping the pixmap releases this widget's hold on its image data.
    picture_ = QPixmap();
    update();
}

void AvatarCircle::showText(const QString& text) {
    content_ = Content::Text;
    text_ = text;
    picture_ = QPixmap();
    update();
}

// A null picture is accepted and leaves just the coloured circle.
void AvatarCircle::showPicture(const QPixmap& picture) {
    content_ = Content::Picture;
    text_.clear();
    picture_ = picture;
    update();
}

void AvatarCircle::showPerson(bool crossedOut) {
    content_ = crossedOut ? Content::PersonOff : Content::Person;
    text_.clear();
    picture_ = QPixmap();
    update();
}

void AvatarCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, 2 * radius_, 2 * radius_);
    QPainterPath circle;
    circle.addEllipse(box);
    // The disc is filled before any content, so it also shows through the transparent parts of a
    // picture.
    p.fillPath(circle, color_);
    switch (content_) {
        case Content::Picture:
            if (!picture_.isNull()) {
                // Scales the picture until it covers the box, then centres it and lets the circle
                // cut the rest. With radius 20, a 200 x 100 picture becomes 80 x 40 and is drawn
                // from x = -20, losing 20 pixels on either side.
                const QPixmap scaled = picture_.scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                       Qt::SmoothTransformation);
                p.setClipPath(circle);
                p.drawPixmap(
                    QPointF((box.width() - scaled.width()) / 2.0, (box.height() - scaled.height()) / 2.0),
                    scaled);
            }
            break;
        case Content::Initial: {
            QFont font = p.font();
            font.setBold(true);
            // Letters are as high as half the diameter, so the initial grows with the circle.
            font.setPixelSize(radius_);
            p.setFont(font);
            p.setPen(textColor_);
            p.drawText(box, Qt::AlignCenter, text_);
            break;
        }
        // Unlike the initial, the text keeps the widget's own font, so its size does not follow
        // the radius.
        case Content::Text:
            p.setPen(textColor_);
            p.drawText(box, Qt::AlignCenter, text_);
            break;
        case Content::Person:
        case Content::PersonOff: {
            // The symbol is half as wide as the circle and centred: with radius 22 it is 22 pixels
            // wide and starts at 11. Its colour is the theme's avatar text colour, whatever
            // setTextColor() was given.
            const int side = radius_;
            const QPixmap symbol =
                icons::person(side, theme::color::avatarText, content_ == Content::PersonOff);
            p.drawPixmap(QPointF(radius_ - side / 2.0, radius_ - side / 2.0), symbol);
            break;
        }
    }
}

}  // namespace app
