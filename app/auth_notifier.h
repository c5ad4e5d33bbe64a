#pragma once

#include "platform/routing/change_notifier.h"
#include "platform/state/state.h"

namespace app {

// The router's refresh signal: tells its listeners whenever the signed-in user or the URL state changes.
// The subscriptions are owned by the provider that built it (the router's), so they live as long as the
// router.
class AuthNotifier : public norv::ChangeNotifier {
public:
    explicit AuthNotifier(norv::Ref& ref);
};

}  // namespace app
