/*
 * Lets the user switch the message lock on or off and choose its code. Two flags, lockOn_ and
 * verified_, decide what is on show, and refresh() turns them into widget states.
 * initializeFromProfile() sets them from the loaded profile; requestLock() and
 * confirmCurrentCode() then change them in memory, and nothing reaches the profile until save()
 * runs. While the lock is on, the current code has to be confirmed before the switch or the
 * new-code fields can be used.
 */
#include "app/features/settings/views/message_lock_section.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/widgets/snack_bar.h"
#include "app/features/settings/models/lock_code.h"
#include "app/features/settings/views/settings_widgets.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using namespace settings_widgets;

MessageLockSection::MessageLockSection(QString userId, QWidget* parent)
    : ExpandableSection(QStringLiteral("🔒"), QStringLiteral("메시지 보안설정"), parent),
      userId_(std::move(userId)),
      switch_(new ToggleSwitch(this)),
      currentRow_(new QWidget(this)),
      currentCode_(
          obscuredField(QStringLiteral("현재 비밀번호"), QStringLiteral("currentCodeField"), currentRow_)),
      confirm_(new QPushButton(QStringLiteral("비밀번호 확인"), currentRow_)),
      newRows_(new QWidget(this)),
      newCode_(obscuredField(QStringLiteral("새 비밀번호"), QStringLiteral("newCodeField"), newRows_)),
      newCodeAgain_(
          obscuredField(QStringLiteral("새 비밀번호 확인"), QStringLiteral("newCodeAgainField"), newRows_)),
      save_(new QPushButton(QStringLiteral("Save"), newRows_)) {
    setObjectName(QStringLiteral("messageLockSection"));
    switch_->setObjectName(QStringLiteral("messageLockSwitch"));
    confirm_->setObjectName(QStringLiteral("confirmCodeButton"));
    save_->setObjectName(QStringLiteral("saveLockButton"));

    body()->addWidget(switchRow(QStringLiteral("메시지 보안"), switch_, bodyWidget()));

    auto* current = new QVBoxLayout(currentRow_);
    current->setContentsMargins(0, 0, 0, 0);
    current->addWidget(currentCode_);
    current->addWidget(confirm_, 0, Qt::AlignLeft);
    body()->addWidget(currentRow_);

    auto* fresh = new QVBoxLayout(newRows_);
    fresh->setContentsMargins(0, 0, 0, 0);
    fresh->addWidget(newCode_);
    fresh->addWidget(newCodeAgain_);
    fresh->addWidget(save_, 0, Qt::AlignLeft);
    body()->addWidget(newRows_);

    connect(switch_, &ToggleSwitch::changeRequested, this, &MessageLockSection::requestLock);
    connect(confirm_, &QPushButton::clicked, this, &MessageLockSection::confirmCurrentCode);
    connect(currentCode_, &QLineEdit::returnPressed, this, &MessageLockSection::confirmCurrentCode);
    // save() is a coroutine. The lambda drops the task it returns, and the work still runs to its
    // end.
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    refresh();
}

bool MessageLockSection::initializeFromProfile() {
    const std::optional<QString> user = signedInUserId();
    if (!user) return false;
    const std::optional<UserProfileModel> profile = loadedProfile(*user);
    if (!profile) return false;
    lockOn_ = profile->hasMessageLock;
    // Without a lock there is no code to check, so the section counts as verified at once.
    verified_ = !profile->hasMessageLock;
    refresh();
    return true;
}

void MessageLockSection::requestLock(bool on) {
    // A lock that is on can be changed only after the current code was confirmed. The refusal
    // returns before either flag changes.
    if (lockOn_ && !verified_) {
        showSnackBar(this, QStringLiteral("비밀번호를 먼저 확인해주세요."), true);
        return;
    }
    lockOn_ = on;
    if (on) {
        verified_ = true;
    } else {
        newCode_->clear();
        newCodeAgain_->clear();
        verified_ = false;
    }
    refresh();
}

void MessageLockSection::confirmCurrentCode() {
    const std::optional<UserProfileModel> profile = loadedProfile(userId_);
    if (!profile) return;
    const QString typed = currentCode_->text().trimmed();
    // A profile without a stored code has nothing that could match.
    if (profile->messageLockNumber && typed == QString::number(*profile->messageLockNumber)) {
        verified_ = true;
        currentCode_->clear();
        refresh();
        showSnackBar(this, QStringLiteral("비밀번호가 확인되었습니다. 이제 설정을 변경할 수 있습니다."));
    } else {
        showSnackBar(this, QStringLiteral("잘못된 비밀번호입니다."), true);
    }
}

QCoro::Task<void> MessageLockSection::save() {
    // The switch state and the typed text are read before the wait, so input made while the update
    // runs does not alter what is sent.
    const QPointer<MessageLockSection> self(this);
    const bool on = lockOn_;
    const QString first = newCode_->text().trimmed();
    if (on) {
        if (first != newCodeAgain_->text().trimmed()) {
            showSnackBar(this, QStringLiteral("새 비밀번호가 일치하지 않습니다."), true);
            co_return;
        }
        if (first.isEmpty()) {
            showSnackBar(this, QStringLiteral("비밀번호를 입력해주세요."), true);
            co_return;
        }
    }
    // With the lock off the fields are not parsed at all, and 0 is sent along with false.
    const std::optional<qint64> code = on ? parseLockCode(first) : std::optional<qint64>(0);
    // Text that is no integer is not saved, and says nothing.
    if (!code) co_return;

    try {
        auto& viewModel = norv::container().notifier(usersProvider(userId_));
        // Shares ownership of the view model across the wait; the plain reference alone would not
        // keep it alive while the coroutine is suspended.
        const auto keepAlive = viewModel.shared_from_this();
        auto updating = viewModel.updateMessageLock(on, *code);
        co_await updating;
    } catch (...) {
        // The profile was put back; so are the switch and the fields, untouched.
        showSnackBar(self,
                     QStringLiteral("메시지 잠금 설정 저장 중 오류가 발생했습니다: ") +
                         norv::describeError(std::current_exception()),
                     true);
        co_return;
    }
    // The section may have been destroyed during the wait, so members are touched only after this
    // check.
    if (!self) co_return;
    // If the lock is on, this brings back the current-code row, and a further change needs the
    // code again.
    verified_ = false;
    currentCode_->clear();
    newCode_->clear();
    newCodeAgain_->clear();
    refresh();
    showSnackBar(this, QStringLiteral("메시지 잠금 설정이 업데이트되었습니다."));
}

// The two rows are exact opposites, so one of them is always the row to show. Lock on and not
// verified gives the current-code row; on and verified, or off, gives the new-code rows. The Save
// button sits in the latter, so it stays reachable after switching off, which is how that change
// gets saved.
void MessageLockSection::refresh() {
    switch_->setValue(lockOn_);
    currentRow_->setVisible(lockOn_ && !verified_);
    newRows_->setVisible(verified_ || !lockOn_);
}

}  // namespace app
