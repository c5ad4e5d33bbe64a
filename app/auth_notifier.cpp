/*
 * Forwards every change of the authentication or URL state as a bare notifyListeners(), without
 * the new value, so listeners must read the providers themselves.
 */
#include "app/auth_notifier.h"

#include "app/common/url_state.h"
#include "app/features/authentication/repo/authentication_repository.h"

namespace app {

AuthNotifier::AuthNotifier(norv::Ref& ref) {
    ref.listen(authStateProvider,
               [this](const norv::AsyncValue<std::optional<AuthUser>>&) { notifyListeners(); });
    ref.listen(urlStateProvider, [this](const std::optional<QString>&) { notifyListeners(); });
}

}  // namespace app
