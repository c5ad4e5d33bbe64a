/*
 * Picks the name an anonymous author is shown under, and derives changed states as new values.
 */
#include "app/common/anonymous/models/anonymous_state.h"

namespace app {

QString anonymousDisplayName(const std::optional<QString>& anonymousName) {
    if (anonymousName && !anonymousName->isEmpty()) return *anonymousName;
    return QStringLiteral("익명");
}

AnonymousState::AnonymousState(bool isAnonymous, std::optional<QString> name)
    : isAnonymous_(isAnonymous), name_(std::move(name)) {}

AnonymousState AnonymousState::copyWith(std::optional<bool> isAnonymous, std::optional<QString> name) const {
    // No name means "keep": from (true, "A"), copyWith(false) gives (false, "A"). A name can
    // therefore be replaced but not reset to none.
    return AnonymousState(isAnonymous.value_or(isAnonymous_), name ? std::move(name) : name_);
}

}  // namespace app
