#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "app/features/authentication/services/pending_user_name_store.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;

// What the sign-up screens collected, under "name", "email" and "password".
extern const norv::StateProvider<QVariantMap> signUpForm;
// The name chosen at sign-up, parked until its account's profile row is created.
extern const norv::StateProvider<std::optional<PendingUserName>> pendingUserNameProvider;

// Sends the sign-up request from what signUpForm holds. Its state (loading, done or error) is the outcome.
class SignUpViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // Completes normally in every case; the outcome is left in the state.
    QCoro::Task<void> signUp();

    // The fixed pause before every sign-up request.
    static constexpr std::chrono::milliseconds kPause{5000};

private:
    std::shared_ptr<AuthenticationRepository> _authRepository;
};

extern const norv::AsyncNotifierProvider<SignUpViewModel> signUpProvider;

// The message the password screen shows for a failed sign-up, from the error's text.
QString signUpErrorMessage(const QString& errorText);
// The text of a sign-up or sign-in error as the screens match and show it (an authentication error's
// message followed by its code).
QString authErrorText(const std::exception_ptr& error);

}  // namespace app
