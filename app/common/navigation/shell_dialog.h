#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QPushButton;

namespace app {

// The shell's dialogs: dark grey, a white title, an optional text and a row of text buttons. Each button
// closes the dialog with its index as the result code.
class ShellDialog : public QDialog {
    Q_OBJECT

public:
    ShellDialog(const QString& title, const QString& text, const QStringList& buttons,
                QWidget* parent = nullptr);

    QString title() const;
    QString text() const;
    // The button labelled `label`, or null.
    QPushButton* button(const QString& label) const;
};

}  // namespace app
