/*
 * Shows a modal form with one address field and runs the request behind its send button.
 * openOver() creates and opens the dialog; the button starts send(), which validates the address,
 * awaits the shared login view model and then reads the outcome from that model's provider.
 * Messages go to the screen underneath, because a successful send closes the dialog and closing
 * deletes it.
 */
#include "app/features/authentication/views/reset_password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/view_models/login_view_model.h"
#include "app/features/authentication/views/validated_field.h"
#include "platform/state/errors.h"

namespace app {

ResetPasswordDialog::ResetPasswordDialog(QWidget* screen)
    : QDialog(screen),
      screen_(screen),
      email_(new ValidatedField(kSampleAddress,
                                [](const QString& text) {
                                    // The empty case comes first so that it gets its own message;
                                    // after that only an @ is looked for, so "a@" is accepted.
                                    if (text.isEmpty()) return QStringLiteral("이메일을 입력해주세요");
                                    if (!text.contains(QLatin1Char('@')))
                                        return QStringLiteral("올바른 이메일 형식이 아닙니다");
                                    return QString();
                                })),
      cancel_(new QPushButton(QStringLiteral("취소"))),
      send_(new QPushButton(QStringLiteral("전송"))) {
    setObjectName(QStringLiteral("resetPasswordDialog"));
    setWindowTitle(QStringLiteral("비밀번호 재설정"));
    setModal(true);
    // Closing deletes the dialog, so a pointer returned by openOver() must not be used after a
    // close unless it is guarded.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* title = new QLabel(QStringLiteral("비밀번호 재설정"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* explanation =
        new QLabel(QStringLiteral("등록된 이메일 주소를 입력하시면\n비밀번호 재설정 링크를 보내드립니다."));
    explanation->setObjectName(QStringLiteral("explanation"));
    auto* label = new QLabel(QStringLiteral("이메일"));
    email_->setObjectName(QStringLiteral("emailField"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(label);
    layout->addWidget(email_);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
}

ResetPasswordDialog::~ResetPasswordDialog() = default;

ResetPasswordDialog* ResetPasswordDialog::openOver(QWidget* screen) {
    auto* dialog = new ResetPasswordDialog(screen);
    dialog->open();
    dialog->email_->field()->setFocus();
    return dialog;
}

QCoro::Task<void> ResetPasswordDialog::send() {
    // The dialog or the screen can be destroyed while the request is suspended; these guards then
    // turn null instead of dangling.
    QPointer<ResetPasswordDialog> self(this);
    QPointer<QWidget> screen = screen_;
    if (!email_->validate()) co_return;
    try {
        auto& viewModel = norv::container().notifier(logInProvider);
        auto requesting = viewModel.resetPassword(email_->text());
        co_await requesting;
        if (!self) co_return;
        // A normal return from the await is not yet success: an error may be held in the
        // provider's state, and then the dialog stays open for another try.
        const norv::AsyncValue<Unit> outcome = norv::container().read(logInProvider);
        if (outcome.hasError()) {
            showSnackBar(screen, QStringLiteral("오류가 발생했습니다: ") + outcome.errorMessage(), true);
            co_return;
        }
        accept();
        showSnackBar(screen, QStringLiteral("비밀번호 재설정 이메일을 발송했습니다."));
    } catch (...) {
        // If the dialog was closed during the request, a late failure is dropped silently.
        if (self)
            showSnackBar(
                screen,
                QStringLiteral("오류가 발생했습니다: ") + norv::describeError(std::current_exception()),
                true);
    }
}

}  // namespace app
