#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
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

// Filled by the note screen while it is shown: writes the open note's temporary copy, then saves the note
// (the copy goes once the save has landed).
extern std::function<QCoro::Task<void>()> globalNoteCloseCallback;

// What closing (the window, the program, a sign-out) awaits first: the open note saved through
// globalNoteCloseCallback, waited for at most `bound`. Never throws.
QCoro::Task<void> saveBeforeClosing(std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace app
