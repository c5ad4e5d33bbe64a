#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace app {

// A text field with its validation message under it. The rule runs only when validate() is called (on
// submit), as the forms want; the message stays until the next validation.
class ValidatedField : public QWidget {
    Q_OBJECT

public:
    // `rule` gives the message for a text, or an empty text when the text is accepted.
    ValidatedField(const QString& hint, std::function<QString(const QString&)> rule,
                   QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QString text() const;
    // The message shown now, empty when none.
    QString errorText() const;

    // Runs the rule on the current text and shows its message (or hides the old one).
    bool validate();

private:
    QLineEdit* field_;
    QLabel* error_;
    std::function<QString(const QString&)> rule_;
};

}  // namespace app
