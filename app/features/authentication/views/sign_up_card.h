#pragma once

#include <QFrame>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace app {

// The white card the sign-up screens are laid out on, centred on a light-grey page, optionally headed by
// a back arrow (which pops one page) beside the title.
class SignUpCard : public QFrame {
    Q_OBJECT

public:
    SignUpCard(QWidget* screen, const QString& title, bool withBackArrow);

    QVBoxLayout* body() const { return body_; }
    QLabel* title() const { return title_; }
    QToolButton* backButton() const { return back_; }

private:
    QLabel* title_;
    QToolButton* back_ = nullptr;
    QVBoxLayout* body_;
};

// A screen's page: light grey, with `card` centred.
void placeCentred(QWidget* screen, QWidget* card);

}  // namespace app
