#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace app {

// A filled circle showing one of: an initial, a line of text, a picture, a person symbol, or a crossed-out
// person.
class AvatarCircle : public QWidget {
    Q_OBJECT

public:
    enum class Content { Initial, Text, Picture, Person, PersonOff };

    explicit AvatarCircle(QWidget* parent = nullptr);

    void setRadius(int radius);
    void setColor(const QColor& color);
    // The colour of an initial or a text (white unless set).
    void setTextColor(const QColor& color);
    // One letter in bold, as tall as the radius.
    void showInitial(const QString& initial);
    // A line in the widget's own font.
    void showText(const QString& text);
    // The picture covers the circle once it is there (scaled to fill it, the overflow cropped); until then
    // the plain circle shows.
    void showPicture(const QPixmap& picture);
    void showPerson(bool crossedOut);

    int radius() const { return radius_; }
    QColor color() const { return color_; }
    Content content() const { return content_; }
    // The initial or the text shown, empty otherwise.
    QString text() const { return text_; }
    bool hasPicture() const { return content_ == Content::Picture && !picture_.isNull(); }
    const QPixmap& picture() const { return picture_; }

    QSize sizeHint() const override { return QSize(2 * radius_, 2 * radius_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_ = 14;
    QColor color_;
    QColor textColor_;
    Content content_ = Content::Initial;
    QString text_;
    QPixmap picture_;
};

}  // namespace app
