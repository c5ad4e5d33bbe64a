#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace app {

// Asks for the name to post under while anonymous. "확인" closes with the text exactly as typed (a name of
// spaces only is a name) and does nothing while the field is empty; "취소" closes with none.
class AnonymousNameDialog : public QDialog {
    Q_OBJECT

public:
    explicit AnonymousNameDialog(QWidget* parent = nullptr);
    ~AnonymousNameDialog() override;

    // Opens the dialog over `parent` (modal, so a click outside does not close it) without blocking and
    // completes with the entered name, or none when cancelled or when the dialog goes with its parent.
    static QCoro::Task<std::optional<QString>> show(QWidget* parent);
    using QDialog::show;

    // The name "확인" accepted, none before that or after "취소".
    const std::optional<QString>& enteredName() const { return enteredName_; }

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* confirmButton() const { return confirmButton_; }

private:
    void confirm();

    QLineEdit* nameField_;
    QPushButton* cancelButton_;
    QPushButton* confirmButton_;
    std::optional<QString> enteredName_;
};

}  // namespace app
