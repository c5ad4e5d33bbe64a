#pragma once

#include <QWidget>

class QLineEdit;

namespace app {

class FloatingActionButton;

// The placeholder screen of `/extension`: a top bar 10 % of the screen's height holding a rounded search
// field, an empty body and a round plus button in the lower-right corner. Neither the field nor the button
// does anything yet.
class ExtensionScreen : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionScreen(QWidget* parent = nullptr);
    ~ExtensionScreen() override;

    // The bar's share of the screen's height.
    static constexpr double kTopBarShare = 0.10;
    // Gap between the bar's edge and the padded field, above and below.
    static constexpr int kBarGap = 10;
    // The field's own padding: left and right, above and below.
    static constexpr int kFieldInsetX = 100;
    static constexpr int kFieldInsetY = 20;
    // Below this the insets give way so the field stays usable.
    static constexpr int kMinFieldHeight = 28;

    QWidget* topBar() const { return topBar_; }
    QWidget* body() const { return body_; }
    QLineEdit* searchField() const { return searchField_; }
    FloatingActionButton* addButton() const { return addButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QWidget* topBar_;
    QWidget* body_;
    QLineEdit* searchField_;
    FloatingActionButton* addButton_;
};

}  // namespace app
