#pragma once

#include <QString>
#include <optional>

#include "platform/state/state.h"

namespace app {

// The last deep link or authentication link that the router must act on; none at start.
extern const norv::StateProvider<std::optional<QString>> urlStateProvider;

}  // namespace app
