/*
 * Builds a modal dialog whose labels are found again by object name. The constructor gives the
 * title and text labels fixed names, which both the style sheet and the `title()` and `text()`
 * getters rely on, so a renamed label must be changed in all these places. Buttons report their
 * choice through the dialog's result code.
 */
#include "app/common/navigation/shell_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/navigation/navigation_theme.h"

namespace app {

namespace nav = navigation_theme;

ShellDialog::ShellDialog(const QString& title, const QString& text, const QStringList& buttons,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setStyleSheet(
        QStringLiteral("QDialog { background-color: %1; }"
                       "QLabel#shellDialogTitle { color: %2; font-size: 18px; font-weight: bold; }"
                       "QLabel#shellDialogText { color: %2; }"
                       "QPushButton { color: %2; background: transparent; border: none; padding: 6px 12px; }")
            .arg(nav::dialogColor().name(), nav::dialogTitleColor().name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(16);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("shellDialogTitle"));
    layout->addWidget(heading);
    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("shellDialogText"));
    body->setWordWrap(true);
    // Empty text hides the label so that it takes no room in the layout; the label still exists,
    // so `text()` can read it.
    body->setVisible(!text.isEmpty());
    layout->addWidget(body);

    auto* row = new QHBoxLayout();
    row->addStretch();
    for (int index = 0; index < buttons.size(); ++index) {
        auto* button = new QPushButton(buttons[index], this);
        button->setObjectName(QStringLiteral("shellDialogButton"));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        button->setAutoDefault(false);
        // The index becomes the result code, so the first button gives 0, the same value as
        // QDialog::Rejected, which Escape also gives. A caller can't tell these two apart by the
        // code, so the order of `buttons` matters.
        connect(button, &QPushButton::clicked, this, [this, index] { done(index); });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

QString ShellDialog::title() const {
    return findChild<QLabel*>(QStringLiteral("shellDialogTitle"))->text();
}

QString ShellDialog::text() const {
    return findChild<QLabel*>(QStringLiteral("shellDialogText"))->text();
}

// Compares the whole label exactly, case included; when two buttons share a label, one match is
// returned and the other is not reported.
QPushButton* ShellDialog::button(const QString& label) const {
    for (QPushButton* candidate : findChildren<QPushButton*>())
        if (candidate->text() == label) return candidate;
    return nullptr;
}

}  // namespace app
