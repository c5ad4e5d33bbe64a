/*
 * Asks for a user name, looks it up in the users table and moves on to the e-mail step when no row
 * has it. The fields name_, errorText_ and busy_ hold the state, and refresh() carries them over
 * to the widgets. A tap starts checkUserName(), which stores the name as the new sign-up form
 * before pushing the next screen.
 */
#include "app/features/authentication/views/user_name_screen.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/view_models/sign_up_view_model.h"
#include "app/features/authentication/views/auth_navigator.h"
#include "app/features/authentication/views/email_screen.h"
#include "app/features/authentication/views/form_button.h"
#include "app/features/authentication/views/sign_up_card.h"
#include "app/features/authentication/views/tap_region.h"
#include "platform/backend/backend_client.h"

namespace app {

UserNameScreen::UserNameScreen(QWidget* parent)
    : QWidget(parent),
      card_(new SignUpCard(this, QStringLiteral("Create Username"), true)),
      field_(new QLineEdit),
      errorLabel_(new QLabel),
      buttonArea_(new TapRegion),
      button_(new FormButton(true)),
      indicator_(new CustomLoadingIndicator(theme::size::loadingIndicator)) {
    setObjectName(QStringLiteral("userNameScreen"));
    auto* note = new QLabel(QStringLiteral("나중에 언제든지 변경할 수 있습니다."));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::grey600)));
    field_->setObjectName(QStringLiteral("userNameField"));
    field_->setPlaceholderText(QStringLiteral("Username"));
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::red)));

    // The indicator lies over the button while the check runs.
    auto* stack = new QGridLayout(buttonArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(button_, 0, 0, Qt::AlignCenter);
    stack->addWidget(indicator_, 0, 0, Qt::AlignCenter);

    card_->body()->addWidget(note);
    card_->body()->addWidget(field_);
    card_->body()->addWidget(errorLabel_);
    card_->body()->addWidget(buttonArea_, 0, Qt::AlignHCenter);
    placeCentred(this, card_);

    // An edit drops the old error, which was about a different text.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        errorText_.clear();
        refresh();
    });
    connect(buttonArea_, &TapRegion::tapped, this, [this] {
        // Taps arrive from the area whatever the button face shows, so a running check has to be
        // tested for here.
        if (!busy_) checkUserName();
    });
    refresh();
}

// Must be called after each change to name_, errorText_ or busy_, as nothing else updates the
// label, button face and indicator from them.
void UserNameScreen::refresh() {
    errorLabel_->setText(errorText_);
    errorLabel_->setVisible(!errorText_.isEmpty());
    button_->setFaceDisabled(name_.isEmpty() || busy_);
    indicator_->setVisible(busy_);
}

QCoro::Task<void> UserNameScreen::checkUserName() {
    QPointer<UserNameScreen> self(this);
    // The field stays editable during the query. The copy makes sure that the name stored and
    // passed on is the one that was checked.
    const QString name = name_;
    // Set before the first suspension, so a second tap cannot start a parallel query.
    busy_ = true;
    errorText_.clear();
    refresh();
    try {
        // One matching id is enough to show that the name is taken, hence the limit of one row.
        auto query = norv::backend::BackendClient::instance()
                         .from(QStringLiteral("users"))
                         .select(QStringLiteral("id"))
                         .eq(QStringLiteral("user_name"), name)
                         .limit(1)
                         .execute();
        const QJsonValue rows = co_await query;
        if (!self) co_return;
        if (!rows.toArray().isEmpty()) {
            errorText_ = QStringLiteral("이미 사용 중인 사용자 이름입니다.");
        } else if (!name.isEmpty()) {
            // A new name starts the form over: an address or password given before is dropped.
            QVariantMap form;
            form.insert(QStringLiteral("name"), name);
            norv::container().notifier(signUpForm).setState(form);
            if (AuthNavigator* navigator = AuthNavigator::of(this)) navigator->push(new EmailScreen(name));
        }
    } catch (...) {
        if (!self) co_return;
        errorText_ = QStringLiteral("오류가 발생했습니다. 다시 시도해주세요.");
    }
    // Reached after a push as well: this page stays in the navigator below the next one and has to
    // be usable when the user comes back.
    busy_ = false;
    refresh();
}

}  // namespace app
