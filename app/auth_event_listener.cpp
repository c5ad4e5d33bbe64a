#include "app/auth_event_listener.h"

#include "app/common/console.h"
#include "app/common/release_site.h"
#include "app/common/url_state.h"
#include "app/features/settings/service/google_calendar_service.h"
#include "app/features/users/services/pending_profile_creation.h"
#include "platform/backend/backend_client.h"

namespace app {
namespace {

// The Google link belongs to the account that signed out: its tokens leave the keyring with it, and the next
// account starts unlinked (its own link is restored from its profile).
QCoro::Task<void> forgetGoogleLink() {
    try {
        const auto service = norv::container().read(googleCalendarServiceProvider);
        auto forgetting = service->signOut();
        co_await forgetting;
    } catch (...) {
        printFailure(QStringLiteral("Google Calendar tokens could not be removed at sign-out: "),
                     std::current_exception());
    }
}

}  // namespace

QCoro::Task<void> handleAuthEvent(norv::backend::AuthState state) {
    printLine(QStringLiteral("Auth State Event: ") + norv::backend::authEventName(state.event));
    switch (state.event) {
        case norv::backend::AuthEvent::PasswordRecovery:
            norv::container().notifier(urlStateProvider).setState(resetPasswordLink());
            break;
        case norv::backend::AuthEvent::SignedIn:
            if (state.session && !state.session->user.isEmpty()) {
                // A freshly confirmed account gets its profile row before the router moves on; this never
                // throws.
                auto creating = createPendingUserProfile(AuthUser::fromJson(state.session->user));
                co_await creating;
                norv::container().notifier(urlStateProvider).setState(emailConfirmedLink());
            }
            break;
        case norv::backend::AuthEvent::SignedOut: {
            auto forgetting = forgetGoogleLink();
            co_await forgetting;
            break;
        }
        default:
            break;
    }
    co_return;
}

void listenToAuthEvents() {
    // Kept for the life of the process; events are handled as they come, without waiting for earlier ones.
    static norv::StreamSubscription subscription;
    subscription = norv::backend::BackendClient::instance().auth().onAuthStateChange().listen(
        [](const norv::backend::AuthState& state) { handleAuthEvent(state); });
}

}  // namespace app
