/*
 * Keeps one Google Calendar switch in step with the signed-in user's profile and runs the two
 * coroutines that change that link. CurrentUserProfile delivers the user and the profile, and its
 * callbacks pick one of four stacked pages: empty, loading, error or content. A request from the
 * switch starts connectGoogle or disconnectGoogle, which write to the profile through its view
 * model; the switch value and status text are set in showProfile alone. Both coroutines can
 * outlive the widget, so once they have waited they check a QPointer before they use members
 * again.
 */
#include "app/features/settings/views/connections_section.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/settings/service/google_calendar_service.h"
#include "app/features/settings/views/settings_widgets.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/current_user_profile.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/net/http_client.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

using namespace settings_widgets;

namespace {}  // namespace

// The four pages start as children of the body and move into the stacked layout further down.
// pages_ is missing from this list and holds no valid pointer until the body of the constructor
// assigns it, so nothing may switch pages before that.
ConnectionsSection::ConnectionsSection(QWidget* parent)
    : ExpandableSection(QString(), QStringLiteral("내 연결"), parent),
      empty_(new QWidget(bodyWidget())),
      loading_(new CustomLoadingIndicator(theme::size::loadingIndicator, std::nullopt, bodyWidget())),
      error_(new QLabel(bodyWidget())),
      content_(new QWidget(bodyWidget())),
      switch_(new ToggleSwitch(content_)),
      status_(new QLabel(content_)),
      cancel_(new QPushButton(QStringLiteral("취소"), content_)) {
    setObjectName(QStringLiteral("connectionsSection"));
    error_->setObjectName(QStringLiteral("connectionsError"));
    error_->setWordWrap(true);
    switch_->setObjectName(QStringLiteral("googleCalendarSwitch"));
    status_->setObjectName(QStringLiteral("googleCalendarStatus"));

    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(switchRow(QStringLiteral("Google Calendar"), switch_, content_, status_,
                                       QStringLiteral("<b><font color='#4285F4'>G</font></b>")));
    cancel_->setObjectName(QStringLiteral("googleCalendarCancel"));
    cancel_->setCursor(Qt::PointingHandCursor);
    // Hidden explicitly, as a child widget would otherwise appear together with its page.
    // connectGoogle shows it and hides it again.
    cancel_->setVisible(false);
    contentLayout->addWidget(cancel_, 0, Qt::AlignRight);
    // Only asks the service to stop. The waiting connectGoogle then resumes by itself and does the
    // tidying up, so no state is changed here.
    connect(cancel_, &QPushButton::clicked, this,
            [] { norv::container().read(googleCalendarServiceProvider)->cancelSignIn(); });

    // The section body has a box layout of its own, so the stack needs a separate widget to live
    // in. The first page added becomes the current one, which makes empty_ the page shown until a
    // callback chooses another.
    auto* holder = new QWidget(bodyWidget());
    pages_ = new QStackedLayout(holder);
    pages_->addWidget(empty_);
    pages_->addWidget(loading_);
    pages_->addWidget(error_);
    pages_->addWidget(content_);
    body()->addWidget(holder);

    // Both calls return a task that is dropped here. A QCoro task starts at once and runs on
    // without its handle, and both coroutines catch their own exceptions, so nothing has to wait
    // for them.
    connect(switch_, &ToggleSwitch::changeRequested, this, [this](bool on) {
        if (on)
            connectGoogle();
        else
            disconnectGoogle();
    });
    // Created last because the callbacks use pages_ and the widgets set up above.
    new CurrentUserProfile(
        this, [this](const auto& user) { showUser(user); },
        [this](const auto& profile, const AuthUser&) { showProfile(profile); });
}

// Handles only the signed-out case. With a user present the page stays as it is, and showProfile
// decides between loading, error and content.
void ConnectionsSection::showUser(const std::optional<AuthUser>& user) {
    if (!user) pages_->setCurrentWidget(empty_);
}

// Exactly one of the three handlers picks the page. The labels are filled before their page is
// raised, so an old status or error text is not shown first.
void ConnectionsSection::showProfile(const norv::AsyncValue<UserProfileModel>& profile) {
    profile.when(
        [this](const UserProfileModel& value) {
            const bool connected = value.hasGoogleCalendarEnabled;
            switch_->setValue(connected);
            status_->setText(connected ? QStringLiteral("연동됨") : QStringLiteral("연동되지 않음"));
            status_->setStyleSheet(
                QStringLiteral("color: %1;")
                    .arg(connected ? theme::color::green.name() : theme::css(theme::color::grey600)));
            pages_->setCurrentWidget(content_);
        },
        [this] { pages_->setCurrentWidget(loading_); },
        [this](const QString& error) {
            error_->setText(QStringLiteral("Error: ") + error);
            pages_->setCurrentWidget(error_);
        });
}

// Keeps the flag and the switch together: while one coroutine runs, the disabled switch cannot be
// used to start a second. Each call with true needs a later one with false, on failure paths too.
void ConnectionsSection::setGoogleBusy(bool busy) {
    googleBusy_ = busy;
    switch_->setEnabled(!busy);
}

// Runs sign-in, token read and profile update in that order, so the profile is marked as linked
// only after Google has accepted the user. Every outcome, including an exception, reaches the
// tidying up at the end.
QCoro::Task<void> ConnectionsSection::connectGoogle() {
    const QPointer<ConnectionsSection> self(this);
    setGoogleBusy(true);
    cancel_->setVisible(true);
    // Without a signed-in user there is no profile to write to, so the sign-in is skipped and the
    // controls are simply restored.
    if (const std::optional<QString> user = signedInUserId()) {
        try {
            const auto service = norv::container().read(googleCalendarServiceProvider);
            auto signingIn = service->signInWithGoogle();
            const bool signedIn = co_await signingIn;
            if (signedIn) {
                auto reading = service->getRefreshToken();
                const std::optional<QString> token = co_await reading;
                // The notifier comes as a plain reference. The shared pointer taken from it keeps
                // the view model alive while the update is awaited, even if the provider lets go
                // of it meanwhile.
                auto& viewModel = norv::container().notifier(usersProvider(*user));
                const auto keepAlive = viewModel.shared_from_this();
                auto updating = viewModel.updateGoogleCalendarStatus(true, token);
                co_await updating;
                showSnackBar(self, QStringLiteral("Google Calendar 연동이 완료되었습니다."));
            } else {
                // Say what ended it where the user can act on it: no client id, no browser, no answer.
                const std::optional<QString> problem = service->signInProblem();
                // A cancel is the user's own choice and gets a plain message; any other end is
                // shown as an error, with the service's reason after a space when there is one.
                if (service->signInCancelled())
                    showSnackBar(self, QStringLiteral("Google Calendar 연동을 취소했습니다."));
                else
                    showSnackBar(self,
                                 QStringLiteral("Google Calendar 연동에 실패했습니다.") +
                                     (problem ? u' ' + *problem : QString()),
                                 true);
            }
        } catch (...) {
            showSnackBar(
                self, QStringLiteral("오류가 발생했습니다: ") + norv::describeError(std::current_exception()),
                true);
        }
    }
    // The section may have been destroyed during one of the waits, and then cancel_ and switch_
    // are gone too.
    if (!self) co_return;
    cancel_->setVisible(false);
    setGoogleBusy(false);
}

// Takes the link off the profile first and then tidies up the keyring and Google. A failure before
// or during the profile update goes to the outer catch and leaves the later steps undone; after
// it, failures are collected and reported.
QCoro::Task<void> ConnectionsSection::disconnectGoogle() {
    const QPointer<ConnectionsSection> self(this);
    setGoogleBusy(true);
    try {
        if (const std::optional<QString> user = signedInUserId()) {
            auto& viewModel = norv::container().notifier(usersProvider(*user));
            const auto keepAlive = viewModel.shared_from_this();
            const auto service = norv::container().read(googleCalendarServiceProvider);
            // The token the link was made with, to end it at Google: the keyring's, else the profile's.
            std::optional<QString> token;
            // Has to be read before the update below, which clears the token in the profile. If
            // the keyring holds "B" and the profile "A", "B" is revoked; if the keyring has none
            // or cannot be read, "A" is.
            if (const auto profile = norv::container().read(usersProvider(*user)); profile.hasValue())
                token = profile.value().googleRefreshToken;
            try {
                auto reading = service->getRefreshToken();
                if (std::optional<QString> stored = co_await reading) token = std::move(stored);
            } catch (...) {
                printFailure(QStringLiteral("Error reading the Google refresh token: "),
                             std::current_exception());
            }
            auto updating = viewModel.updateGoogleCalendarStatus(false, std::nullopt);
            co_await updating;
            // Switched off in the profile: what is left to do is said, not undone.
            QStringList problems;
            // Sign-out has its own try block, so a failure here still lets the token be revoked.
            try {
                auto signingOut = service->signOut();
                co_await signingOut;
            } catch (...) {
                problems.append(norv::describeError(std::current_exception()));
            }
            // With no token from either place there is nothing to revoke, and that is not counted
            // as a problem.
            if (token && !token->isEmpty()) {
                try {
                    auto revoking = service->revokeToken(*token);
                    co_await revoking;
                } catch (const norv::HttpError&) {
                    problems.append(QStringLiteral("Google에 연결할 수 없어 토큰을 취소하지 못했습니다."));
                } catch (const std::exception& error) {
                    problems.append(QStringLiteral("Google이 토큰 취소를 거절했습니다: ") +
                                    norv::describeError(error));
                }
            }
            // The link is off in both cases. Leftover problems are joined with spaces behind the
            // same sentence and shown as an error.
            if (problems.isEmpty())
                showSnackBar(self, QStringLiteral("Google Calendar 연동이 해제되었습니다."));
            else
                showSnackBar(self,
                             QStringLiteral("Google Calendar 연동이 해제되었습니다. ") + problems.join(u' '),
                             true);
        }
    } catch (...) {
        showSnackBar(self,
                     QStringLiteral("오류가 발생했습니다: ") + norv::describeError(std::current_exception()),
                     true);
    }
    // Restores the switch on success and failure alike, unless the section was destroyed while
    // waiting.
    if (self) setGoogleBusy(false);
}

}  // namespace app
