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

// How the words of a pip command are told apart: the cell editor splits at every single space (two blanks
// make an empty word), the scenario run at runs of white space.
enum class PipWords { SingleSpaces, WhiteSpaceRuns };

// The package of "pip install <package>" or "!pip install <package>": the code, untrimmed, split into words,
// the third word (up to a line break or other white space that ends it). None when the form does not hold
// or the word would be read by pip as an option (it begins with "-").
std::optional<QString> extractPackageName(const QString& code, PipWords words = PipWords::SingleSpaces);

// The scenario run's test: the trimmed code begins with "pip install" or "!pip install" ("pip list" runs as
// code).
bool isPipInstallCommand(const QString& code);

}  // namespace app
