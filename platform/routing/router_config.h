#pragma once

#include <memory>
#include <vector>

#include "platform/routing/listenable.h"
#include "platform/routing/route.h"

namespace norv {

struct RouterConfig {
    std::vector<RouteNode> routes{};
    QString initialLocation = QStringLiteral("/");
    // Runs first for every navigation, also for locations that match no route.
    Redirect redirect{};
    // Every notification re-runs the redirect for the current location.
    std::shared_ptr<Listenable> refreshListenable{};
    // Redirects allowed in a row before the navigation ends on the error page.
    int redirectLimit = 5;
    // Builds the page for an unknown location or a failed redirect (state.error says why);
    // empty: a plain page showing the error text.
    PageBuilder errorBuilder{};
};

}  // namespace norv
