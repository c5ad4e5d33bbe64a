#pragma once

#include <QString>

namespace app {

// How one code cell runs: in the scenario's persistent Python session, or as a detached process.
enum class PythonExecutionMode { Inline, Subprocess };

// The stored text of a mode: "inline" or "subprocess".
QString pythonExecutionModeToStorage(PythonExecutionMode mode);
// "subprocess" reads as Subprocess; every other text (other cases included) as Inline.
PythonExecutionMode pythonExecutionModeFromStorage(const QString& text);
// "PythonExecutionMode.inline" / "PythonExecutionMode.subprocess".
QString toString(PythonExecutionMode mode);

}  // namespace app
