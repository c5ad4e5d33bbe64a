/*
 * Edits whether the user takes donations and under which account name, and writes both to the
 * profile when Save is pressed. enabled_ is a local draft: the first show fills it from the
 * profile, the switch changes it, and refresh() brings the switch and the account rows in line
 * with it. Nothing reaches the profile before save(), which passes flag and name to the view model
 * in one update.
 */
#include "app/features/settings/views/donation_settings_widget.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/common/services/url_launcher_service.h"
#include "app/common/settings_config.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/settings/views/settings_widgets.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using namespace settings_widgets;

// Widgets are created under this widget or accountRows_ and moved into the section body as the
// layouts are filled. The account field and its two help lines share accountRows_, so they can be
// hidden as one; Save stays outside, because switching donations off has to be saved too.
DonationSettingsWidget::DonationSettingsWidget(QString userId, QWidget* parent)
    : ExpandableSection(QStringLiteral("☕"), QStringLiteral("후원 설정"), parent),
      userId_(std::move(userId)),
      switch_(new ToggleSwitch(this)),
      accountRows_(new QWidget(this)),
      account_(new QLineEdit(accountRows_)),
      hint_(new QLabel(accountRows_)),
      signUp_(new QLabel(accountRows_)),
      save_(new QPushButton(QStringLiteral("Save"), this)) {
    setObjectName(QStringLiteral("donationSettings"));
    switch_->setObjectName(QStringLiteral("donationSwitch"));
    account_->setObjectName(QStringLiteral("donationAccountField"));
    account_->setPlaceholderText(QStringLiteral("Buy Me A Coffee 계정명"));
    hint_->setObjectName(QStringLiteral("donationHint"));
    signUp_->setObjectName(QStringLiteral("donationSignUp"));
    save_->setObjectName(QStringLiteral("saveDonationButton"));

    // Both values are escaped because the label shows rich text. They go into one arg() call,
    // which fills both markers in a single pass: an account "a b" gives a URL ending in "/a%20b",
    // and a second, chained call could take that "%20" for a marker of its own.
    const QString example = settings_config::donationExampleAccount();
    hint_->setTextFormat(Qt::RichText);
    hint_->setWordWrap(true);
    hint_->setText(
        QStringLiteral("📌 <b>계정명만 입력하세요</b> (예: %1 → %2)")
            .arg(example.toHtmlEscaped(), settings_config::donationProfileUrl(example).toHtmlEscaped()));
    const QString home = settings_config::donationHomeUrl();
    signUp_->setTextFormat(Qt::RichText);
    signUp_->setWordWrap(true);
    signUp_->setText(
        QStringLiteral("<b>계정이 없으신가요?</b> 여기에서 새 계정을 만드세요: <a href=\"%1\">%2</a>")
            .arg(home.toHtmlEscaped(), home.toHtmlEscaped()));
    signUp_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel sends this signal because opening external links by itself is left off, so the click
    // goes through openDonationHome.
    connect(signUp_, &QLabel::linkActivated, this, [this] { openDonationHome(); });

    body()->addWidget(switchRow(QStringLiteral("Buy Me A Coffee 계정 연결"), switch_, bodyWidget()));
    auto* rows = new QVBoxLayout(accountRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(account_);
    rows->addWidget(hint_);
    rows->addWidget(signUp_);
    body()->addWidget(accountRows_);
    body()->addWidget(save_, 0, Qt::AlignLeft);

    connect(switch_, &ToggleSwitch::changeRequested, this, &DonationSettingsWidget::setEnabledByUser);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    // Applies the initial enabled_ of false, so the account rows are hidden before the first show.
    refresh();
}

// Loads the profile on the first show only, so hiding and showing the section again does not
// overwrite unsaved input. The timer is tied to this widget and does not fire once it is
// destroyed.
void DonationSettingsWidget::showEvent(QShowEvent* event) {
    ExpandableSection::showEvent(event);
    if (initialized_) return;
    initialized_ = true;
    // After the first frame, as the profile may still be on its way when the widget is built.
    QTimer::singleShot(0, this, &DonationSettingsWidget::initializeFromProfile);
}

// A profile that is not loaded leaves the switch and the field untouched. A profile without an
// account name empties the field.
void DonationSettingsWidget::initializeFromProfile() {
    const std::optional<UserProfileModel> profile = loadedProfile(userId_);
    if (!profile) return;
    enabled_ = profile->hasBuyMeACoffee;
    account_->setText(profile->buyMeACoffeeName.value_or(QString()));
    refresh();
}

void DonationSettingsWidget::setEnabledByUser(bool enabled) {
    enabled_ = enabled;
    refresh();
}

// Takes flag and trimmed name before the wait, so later typing does not change what is being
// saved. Switched off, it sends no name at all: with "abc" in the field the update gets an empty
// optional and false, while the field keeps its text. A failure leaves the draft as it is, so Save
// can be pressed again.
QCoro::Task<void> DonationSettingsWidget::save() {
    const QPointer<DonationSettingsWidget> self(this);
    const bool enabled = enabled_;
    const QString name = account_->text().trimmed();
    // A name of spaces alone counts as empty after trimming. An empty name is fine while donations
    // are off.
    if (enabled && name.isEmpty()) {
        showSnackBar(this, QStringLiteral("Buy Me A Coffee 계정명을 입력해주세요."), true);
        co_return;
    }
    try {
        auto& viewModel = norv::container().notifier(usersProvider(userId_));
        // Holds the view model until the update has finished, even if this widget and the provider
        // let go of it.
        const auto keepAlive = viewModel.shared_from_this();
        auto updating =
            viewModel.updateDonationSettings(enabled ? std::optional<QString>(name) : std::nullopt, enabled);
        co_await updating;
        showSnackBar(self, QStringLiteral("후원 설정이 저장되었습니다."));
    } catch (...) {
        showSnackBar(self,
                     QStringLiteral("후원 설정 저장 중 오류가 발생했습니다: ") +
                         norv::describeError(std::current_exception()),
                     true);
    }
}

QCoro::Task<void> DonationSettingsWidget::openDonationHome() {
    const QString home = settings_config::donationHomeUrl();
    // Strict parsing turns a malformed configured address into an invalid URL instead of having it
    // corrected silently. A failed launch is only logged.
    if (!UrlLauncherService::open(QUrl(home, QUrl::StrictMode)))
        qWarning().noquote() << QStringLiteral("후원 페이지를 열 수 없습니다: ") + home;
    // There is nothing to wait for; this statement is what makes the function a coroutine, as its
    // Task return type requires.
    co_return;
}

void DonationSettingsWidget::refresh() {
    switch_->setValue(enabled_);
    accountRows_->setVisible(enabled_);
}

}  // namespace app
