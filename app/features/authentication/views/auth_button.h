#pragma once

#include <QIcon>
#include <QWidget>

namespace app {

// A 250 x 50 light-blue face with a thin light-grey border, a white icon at the left and the text centred
// in white. It ignores the mouse: the screen around it handles taps.
class AuthButton : public QWidget {
    Q_OBJECT

public:
    AuthButton(QString text, QIcon icon, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    const QIcon& icon() const { return icon_; }

    static constexpr QSize kSize{250, 50};

    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QIcon icon_;
};

}  // namespace app
