/*
 * Builds a modal dialog with a prefilled title field and two buttons, and reports the result
 * through a callback. Create runs the callback and then accepts; Cancel only rejects. The widgets
 * belong to the dialog as their parent, so the stored pointers need no deletion.
 */
#include "app/features/canvas/views/create_canvas_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace app {

CreateCanvasDialog::CreateCanvasDialog(std::function<void(const QString&)> onCreate, QWidget* parent)
    : QDialog(parent), onCreate_(std::move(onCreate)) {
    setObjectName(QStringLiteral("createCanvasDialog"));
    setWindowTitle(QStringLiteral("Create New Drawing"));
    setModal(true);
    theme::applyDarkDialog(this);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Create New Drawing"), this);
    title->setObjectName(QStringLiteral("createCanvasTitle"));
    column->addWidget(title);

    field_ = new QLineEdit(QStringLiteral("New Drawing"), this);
    field_->setObjectName(QStringLiteral("canvasTitleField"));
    field_->setPlaceholderText(QStringLiteral("Drawing Title"));
    column->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    create_ = new QPushButton(QStringLiteral("Create"), this);
    // Enter creates wherever the focus is, Escape cancels; a button having the focus changes neither.
    for (QPushButton* button : {cancel_, create_}) {
        // Push buttons in a QDialog have autoDefault on from the start, so a focused Cancel would
        // take Enter away from Create.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    create_->setDefault(true);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, [this] {
        // The check is needed because calling an empty std::function throws. The callback runs
        // before accept, so the dialog is still open while it works.
        if (onCreate_) onCreate_(field_->text());
        accept();
    });
    field_->setFocus();
}

}  // namespace app
