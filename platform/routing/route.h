#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "platform/routing/route_state.h"

class QWidget;

namespace norv {

struct Route;
struct ShellRoute;

// A route list mixes plain routes and shells: `{Route{...}, ShellRoute{...}}`.
using RouteNode = std::variant<Route, ShellRoute>;

// Builds the page of a route; the router takes ownership of the returned widget.
using PageBuilder = std::function<QWidget*(const RouteState&)>;
// Builds the frame of a shell; the frame must place `navigator` (the shell's own page stack) in its layout.
using ShellBuilder = std::function<QWidget*(const RouteState&, QWidget* navigator)>;
// Tells a kept shell frame which location is now shown inside it.
using ShellListener = std::function<void(QWidget* shell, const RouteState&)>;
// Returns the location to go to instead, or nothing (or the visited location) to stay.
// The state stays alive until the returned task finishes.
using Redirect = std::function<QCoro::Task<std::optional<QString>>(const RouteState&)>;
// Awaited before the route's page leaves the stacks; false cancels the navigation.
using ExitHook = std::function<QCoro::Task<bool>(const RouteState&)>;

struct Route {
    // Absolute at top level ("/board"); sub-routes may be relative ("x", ":index"). ":name" segments are
    // parameters.
    QString path{};
    // May be empty for a route that only redirects or only groups sub-routes.
    PageBuilder builder{};
    Redirect redirect{};
    ExitHook onExit{};
    std::vector<RouteNode> routes{};
    QString name{};
};

struct ShellRoute {
    // Names the shell's page stack (also the objectName of the navigator widget).
    QString navigatorKey{};
    ShellBuilder builder{};
    ShellListener onLocationChanged{};
    // Paths of these routes are resolved as if the shell were not there.
    std::vector<RouteNode> routes{};
};

}  // namespace norv
