#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "app/features/authentication/models/unit.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;

// The login screen's two account calls. Its state (loading, done or error) is set only by resetPassword.
class LoginViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // Signs in and hands back the process-wide backend client, from which the caller reads the user.
    // Leaves the state alone; errors reach the caller.
    QCoro::Task<norv::backend::BackendClient> logIn(QString email, QString password);
    // Asks for the recovery mail; completes normally and leaves the outcome in the state.
    QCoro::Task<void> resetPassword(QString email);

private:
    std::shared_ptr<AuthenticationRepository> _repository;
};

extern const norv::AsyncNotifierProvider<LoginViewModel> logInProvider;

}  // namespace app
