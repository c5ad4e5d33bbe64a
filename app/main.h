#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

#include "app/common/env.h"

namespace norv {
class EngineView;
}

namespace app {

// Entry point of the application library: runs inside the host's engine view, starts main() and ends the
// event loop with main()'s exit status when start-up cannot go on.
void entry(norv::EngineView& engine);

// The start-up sequence: environment, backend, notifications, auto-updater, window, authentication
// events, deep link, root view — each step awaited before the next, as each reads what the ones before it
// set up, except the notification and updater set-ups, which run on beside the rest so that no outside
// service holds the window back, and the stored session's restore, which runs while the window is set up
// and is awaited before the root view. Completes once the root view is in place, or with the exit status
// when the process must end (a missing backend setting).
QCoro::Task<std::optional<int>> main(norv::EngineView& engine, QStringList arguments,
                                     QString envPath = defaultEnvPath());

// The URL state that a first program argument gives, if any.
std::optional<QString> deepLinkFromArguments(const QStringList& arguments);

// Handles `link` as a first program argument: a deep link becomes the URL state the router acts on.
// False, and nothing changes, for anything else.
bool openDeepLink(const QString& link);

}  // namespace app
