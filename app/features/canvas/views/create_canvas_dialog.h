#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

namespace app {

// Asks for the title of a new drawing. "Create" (or Enter) hands the text over exactly as typed (the empty
// text too) and then closes; "Cancel" (or Escape) only closes. The dialog itself answers nothing: the caller
// learns the title through `onCreate`.
class CreateCanvasDialog : public QDialog {
    Q_OBJECT

public:
    explicit CreateCanvasDialog(std::function<void(const QString&)> onCreate, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return field_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    std::function<void(const QString&)> onCreate_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* create_;
};

}  // namespace app
