/*
 * Maps a cell's run mode to its stored text and back; a mode that is stored and read again comes
 * out unchanged.
 */
#include "app/features/automation/models/python_execution_mode.h"

namespace app {

QString pythonExecutionModeToStorage(PythonExecutionMode mode) {
    return mode == PythonExecutionMode::Subprocess ? QStringLiteral("subprocess") : QStringLiteral("inline");
}

PythonExecutionMode pythonExecutionModeFromStorage(const QString& text) {
    return text == QLatin1String("subprocess") ? PythonExecutionMode::Subprocess
                                               : PythonExecutionMode::Inline;
}

// Built on the stored text, so changing that text changes this label too.
QString toString(PythonExecutionMode mode) {
    return QStringLiteral("PythonExecutionMode.") + pythonExecutionModeToStorage(mode);
}

}  // namespace app
