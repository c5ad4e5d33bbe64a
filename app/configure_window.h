#pragma once

#include <QCoro/QCoroTask>

namespace app {

// Sets the main window up through the window manager and shows it: normal title bar, no full-screen,
// maximised or minimised state, centred, at least 1300 × 700, see-through background, kept in the task
// switcher; completes once it is shown and focused.
QCoro::Task<void> configureWindow();

}  // namespace app
