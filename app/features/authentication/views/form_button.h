#pragma once

#include <QColor>
#include <QWidget>

#include "app/features/authentication/views/tween.h"

namespace app {

// The sign-up flow's "Next" face, 250 x 45 with rounded corners: light blue with a white label when
// enabled, grey 300 with a grey 600 label when disabled, changing over 300 ms. It ignores the mouse: the
// screen around it decides what a tap does.
class FormButton : public QWidget {
    Q_OBJECT

public:
    explicit FormButton(bool disabled = false, QWidget* parent = nullptr);

    bool disabled() const { return disabled_; }
    void setFaceDisabled(bool disabled);

    QString label() const { return QStringLiteral("Next"); }
    // The colours drawn now (they move towards the targets while the change animates).
    QColor faceColor() const { return face_; }
    QColor labelColor() const { return label_; }

    static QColor faceColorFor(bool disabled);
    static QColor labelColorFor(bool disabled);

    static constexpr QSize kSize{250, 45};
    static constexpr std::chrono::milliseconds kChange{300};

    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool disabled_;
    QColor face_;
    QColor label_;
    Tween change_{kChange};
};

}  // namespace app
