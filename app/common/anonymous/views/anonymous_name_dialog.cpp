#include "app/common/anonymous/views/anonymous_name_dialog.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/theme.h"

namespace app {

namespace {

// Carries the dialog's outcome to the awaiting coroutine. It lives in the coroutine's frame rather than on
// the dialog, so the coroutine still resumes when the dialog is destroyed with its parent.
class NameOutcome : public QObject {
    Q_OBJECT

public:
    void deliver(std::optional<QString> name) {
        if (delivered_) return;
        delivered_ = true;
        emit delivered(std::move(name));
    }

signals:
    void delivered(std::optional<QString> name);

private:
    bool delivered_ = false;
};

}  // namespace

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
    enteredName_ = text;
    accept();
}

QCoro::Task<std::optional<QString>> AnonymousNameDialog::show(QWidget* parent) {
    NameOutcome outcome;
    QPointer<AnonymousNameDialog> dialog = new AnonymousNameDialog(parent);
    connect(dialog, &QDialog::finished, &outcome, [&outcome, dialog](int code) {
        outcome.deliver(code == QDialog::Accepted && dialog ? dialog->enteredName() : std::nullopt);
    });
    connect(dialog, &QObject::destroyed, &outcome, [&outcome] { outcome.deliver(std::nullopt); });
    auto delivered = qCoro(&outcome, &NameOutcome::delivered);
    dialog->open();
    dialog->nameField()->setFocus();
    std::optional<QString> name = co_await delivered;
    if (dialog) dialog->deleteLater();
    co_return name;
}

}  // namespace app

#include "anonymous_name_dialog.moc"
