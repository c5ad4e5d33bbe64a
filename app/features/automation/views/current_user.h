#pragma once

#include <QString>
#include <optional>

namespace app {

// The signed-in user's id as authStateProvider holds it at this moment; none while nobody is signed in or
// before its first value.
std::optional<QString> currentUserId();

}  // namespace app
