/*
 * Holds the shared hooks in a function-local static, so they exist even when filled during static
 * initialisation.
 */
#include "app/features/authentication/services/account_hooks.h"

namespace app {

AccountHooks& accountHooks() {
    static AccountHooks hooks;
    return hooks;
}

}  // namespace app
