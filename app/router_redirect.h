#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/features/authentication/models/auth_user.h"
#include "platform/state/async_value.h"

namespace app {

// Locations outside the navigation shell.
const QStringList& authRoutes();
// Locations of the main screens; a location lies under one when it begins with it.
const QStringList& mainRoutes();
// Pages a main screen pushes over itself (the settings screen's own posts and licences): shown inside the
// shell, but no destination of their own, so they are not remembered.
const QStringList& pushedPages();

// Where a visit to `location` must go instead, or nothing to stay. A signed-in visit under a main route,
// other than a pushed page, is recorded under `last_route` (without waiting for the write).
QCoro::Task<std::optional<QString>> redirectFor(norv::AsyncValue<std::optional<AuthUser>> authState,
                                                std::optional<QString> urlState, QString location);

// The preference that remembers the last main screen.
inline constexpr char kLastRouteKey[] = "last_route";
QCoro::Task<void> saveLastRoute(QString location);
QCoro::Task<std::optional<QString>> loadLastRoute();

}  // namespace app
