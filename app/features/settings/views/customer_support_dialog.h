#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QPushButton;

namespace app {

// "고객센터": who runs the service and where to write, with a button that copies the address.
class CustomerSupportDialog : public QDialog {
    Q_OBJECT

public:
    explicit CustomerSupportDialog(QWidget* parent = nullptr);

    // Puts the support address on the clipboard, then says so on the screen below.
    QCoro::Task<void> copyEmail();

    QPushButton* copyButton() const { return copy_; }
    QPushButton* okButton() const { return ok_; }

    static constexpr int kLogoSize = 65;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToWindow();

    QPushButton* copy_;
    QPushButton* ok_;
};

}  // namespace app
