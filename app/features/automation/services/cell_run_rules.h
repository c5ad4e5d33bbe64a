#pragma once

#include <QString>
#include <optional>

namespace app {

// How a cell's code is run, decided from its text: a package install, a detached process for graphical
// work and never-ending event loops, or the persistent session.

// The graphical-workload keywords, in this order.
inline constexpr const char* kGraphicalWorkloadKeywords[] = {
    "pyqt",      "qtwidgets.qapplication",
    "app.exec(", "launch_gui(",
    "tkinter",   "asyncio.get_event_loop().run_forever"};

// Whether the code, lower-cased, names a graphical workload (it then runs as a process of its own).
bool isGraphicalWorkload(const QString& code);

// Whether the code is a pip command: its first word is "pip" or "!pip" ("pipeline = 1" is code).
bool isPipCommand(const QString& code);

// The package of "pip install <package>" or "!pip install <package>": the code, untrimmed, split at runs
// of white space, the third word. None when the form does not hold or the word would be read by pip as
// an option (it begins with "-").
std::optional<QString> extractPackageName(const QString& code);

}  // namespace app
