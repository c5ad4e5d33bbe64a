#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace app {

// A filled circle showing one of: an initial, a picture, a person symbol, or a crossed-out person.
class AvatarCircle : public QWidget {
    Q_OBJECT

public:
    enum class Content { Initial, Picture, Person, PersonOff };

    explicit AvatarCircle(QWidget* parent = nullptr);

    void setRadius(int radius);
    void setColor(const QColor& color);
    void showInitial(const QString& initial);
    // The picture replaces the colour once it is there; until then the plain circle shows.
    void showPicture(const QPixmap& picture);
    void showPerson(bool crossedOut);

    int radius() const { return radius_; }
    QColor color() const { return color_; }
    Content content() const { return content_; }
    QString initial() const { return initial_; }
    bool hasPicture() const { return content_ == Content::Picture && !picture_.isNull(); }

    QSize sizeHint() const override { return QSize(2 * radius_, 2 * radius_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_ = 14;
    QColor color_;
    Content content_ = Content::Initial;
    QString initial_;
    QPixmap picture_;
};

}  // namespace app
