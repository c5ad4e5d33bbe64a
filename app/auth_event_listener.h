#pragma once

#include <QCoro/QCoroTask>

#include "platform/backend/auth_client.h"

namespace app {

// The one reaction to the backend's authentication events: logs each event and points the URL state at
// the page the router must show (reset-password after a recovery link, email-confirmed after a sign-in); a
// sign-out disconnects the Google Calendar link and deletes its tokens from the keyring.
QCoro::Task<void> handleAuthEvent(norv::backend::AuthState state);

// Subscribes handleAuthEvent to the process-wide backend's events for the rest of the process.
void listenToAuthEvents();

}  // namespace app
