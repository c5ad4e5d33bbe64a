#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/routing/router.h"
#include "platform/state/state.h"

namespace app {

// The one router of the process, created on the first read (the root view's first build).
extern const norv::Provider<std::shared_ptr<norv::Router>> routerProvider;

// The route table, redirect and refresh signal of the application's router.
norv::RouterConfig routerConfig(norv::Ref& ref);

// Replaces the current location (the way screens move between routes).
void goToLocation(const QString& location);

// Filled by the note screen while it is shown; leaving /notes awaits it.
extern std::function<QCoro::Task<void>()> globalNoteSaveCallback;

}  // namespace app
