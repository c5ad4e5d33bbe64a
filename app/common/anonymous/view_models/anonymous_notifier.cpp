/*
 * Derives each new anonymous state from the current one and stores it as a whole through
 * setState().
 */
#include "app/common/anonymous/view_models/anonymous_notifier.h"

namespace app {

const norv::NotifierProvider<AnonymousNotifier> anonymousProvider{
    {.autoDispose = false, .name = "anonymous"}};

void AnonymousNotifier::setAnonymous(bool isAnonymous, std::optional<QString> name) {
    setState(state().copyWith(isAnonymous, std::move(name)));
}

}  // namespace app
