/*
 * Builds a small form for the anonymous name and hands its outcome to a waiting coroutine. Enter
 * and the confirm button both lead to confirm(), which stores the text and then accepts;
 * cancelling rejects and stores nothing. show() opens the dialog, waits for its result code, reads
 * the stored name only after an acceptance, and then disposes of the dialog.
 */
#include "app/common/anonymous/views/anonymous_name_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/theme.h"
#include "platform/async/await.h"

namespace app {

AnonymousNameDialog::AnonymousNameDialog(QWidget* parent)
    : QDialog(parent),
      nameField_(new QLineEdit(this)),
      cancelButton_(new QPushButton(QStringLiteral("취소"), this)),
      confirmButton_(new QPushButton(QStringLiteral("확인"), this)) {
    setObjectName(QStringLiteral("anonymousNameDialog"));
    setWindowTitle(QStringLiteral("익명 이름 설정"));
    theme::applyDarkDialog(this);

    auto* title = new QLabel(QStringLiteral("익명 이름 설정"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));

    nameField_->setObjectName(QStringLiteral("anonymousNameField"));
    nameField_->setPlaceholderText(QStringLiteral("사용할 이름을 입력하세요"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    confirmButton_->setObjectName(QStringLiteral("confirmButton"));
    // Enter in the field must go through confirm()'s empty check, not QDialog's default-button accept.
    cancelButton_->setAutoDefault(false);
    confirmButton_->setAutoDefault(false);
    connect(nameField_, &QLineEdit::returnPressed, this, &AnonymousNameDialog::confirm);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirmButton_, &QPushButton::clicked, this, &AnonymousNameDialog::confirm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(confirmButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(nameField_);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

AnonymousNameDialog::~AnonymousNameDialog() = default;

void AnonymousNameDialog::confirm() {
    const QString text = nameField_->text();
    if (text.isEmpty()) return;
    // Stored before accept(), because accept() finishes the dialog and show() reads the name once
    // that has happened.
    enteredName_ = text;
    accept();
}

QCoro::Task<std::optional<QString>> AnonymousNameDialog::show(QWidget* parent) {
    // Guarded, because the parent may be destroyed during the wait and take the dialog with it;
    // the pointer then becomes null.
    QPointer<AnonymousNameDialog> dialog = new AnonymousNameDialog(parent);
    // None also when the dialog is destroyed with its parent.
    auto answering = norv::dialogAnswer(dialog.data());
    // open() returns at once, unlike exec(), so the focus can be set next and the caller's event
    // loop keeps running during the wait.
    dialog->open();
    dialog->nameField()->setFocus();
    const std::optional<int> code = co_await answering;
    // None: the dialog is being destroyed (with its parent), and nothing of it may be read.
    if (!code || !dialog) co_return std::nullopt;
    // The name is copied out while the dialog still exists. Any code but Accepted, such as the
    // Rejected that Escape gives, yields none.
    std::optional<QString> name = code == QDialog::Accepted ? dialog->enteredName() : std::nullopt;
    // The dialog has no delete-on-close, so it is freed here, and only later from the event loop,
    // since this code may be running inside one of its signals.
    dialog->deleteLater();
    co_return name;
}

}  // namespace app
