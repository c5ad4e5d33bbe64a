#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Signs users up, in and out through the backend's authentication client, and tells who is signed in.
// Keeps nothing of its own: every read asks the client. Errors reach the caller unchanged.
class AuthenticationRepository {
public:
    explicit AuthenticationRepository(norv::backend::BackendClient client);

    QCoro::Task<void> signIn(QString email, QString password);
    // The user of the sign-up response; the confirmation mail leads to the email-confirmation page.
    QCoro::Task<std::optional<AuthUser>> emailSignUp(QString email, QString password);
    // The recovery mail leads to the reset-password page.
    QCoro::Task<void> resetPassword(QString email);
    QCoro::Task<void> signOut();

    std::optional<AuthUser> user() const;
    bool isLoggedIn() const { return user().has_value(); }
    // One item per authentication event (the latest one first): the event's user, or none.
    norv::Stream<std::optional<AuthUser>> authStateChanges() const;

private:
    norv::backend::AuthClient& auth() const { return client_.auth(); }

    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<AuthenticationRepository>> autRepo;
// The signed-in user (none when signed out); loading until the first authentication event.
extern const norv::StreamProvider<std::optional<AuthUser>> authStateProvider;

}  // namespace app
