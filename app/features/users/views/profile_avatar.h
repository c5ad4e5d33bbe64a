#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace app {

// The profile edit screen's picture: a light-grey circle showing either a picture cropped to the circle
// or a line of text.
class ProfileAvatar : public QWidget {
    Q_OBJECT

public:
    explicit ProfileAvatar(int radius, QWidget* parent = nullptr);

    void showPicture(const QPixmap& picture);
    void showText(const QString& text);

    int radius() const { return radius_; }
    bool hasPicture() const { return !picture_.isNull(); }
    const QPixmap& picture() const { return picture_; }
    // The text shown when there is no picture.
    QString text() const { return hasPicture() ? QString() : text_; }

    QSize sizeHint() const override { return QSize(2 * radius_, 2 * radius_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
    QString text_;
    QPixmap picture_;
};

}  // namespace app
