/*
 * Holds the pending link in one provider, whose builder starts it as an empty optional.
 */
#include "app/common/url_state.h"

namespace app {

const norv::StateProvider<std::optional<QString>> urlStateProvider{
    [](norv::Ref&) { return std::optional<QString>(); }, {.name = "urlStateProvider"}};

}  // namespace app
