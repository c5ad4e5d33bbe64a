#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/automation/models/python_execution_mode.h"
#include "platform/python/chunked_text.h"

namespace app {

// One code cell of the cell editor. The editor's list and its detached runs refer to it by identity, so a
// run that ends after the cell moved or was deleted writes into the same object (or finds it gone). Its
// result texts are kept in chunks: a running process's output grows them piece by piece, however long.
struct CodeCell {
    using Text = norv::python::ChunkedText;

    QString code;
    std::optional<Text> output;
    std::optional<Text> error;
    std::optional<QDateTime> executedAt;
    bool isRunning = false;
    PythonExecutionMode executionMode = PythonExecutionMode::Inline;
    // Moved on whenever `output` or `error` is set as a whole, so a card draws its output view anew only
    // then (a detached run's pieces are appended to the view instead).
    quint64 resultsRevision = 0;
    // Moved on by every stop of a run in the session, so the stopped run leaves the cell as the stop set it.
    quint64 inlineStops = 0;

    explicit CodeCell(QString code = {}, PythonExecutionMode mode = PythonExecutionMode::Inline)
        : code(std::move(code)), executionMode(mode) {}

    // Sets both result texts as a whole.
    void setResults(std::optional<Text> newOutput, std::optional<Text> newError) {
        output = std::move(newOutput);
        error = std::move(newError);
        ++resultsRevision;
    }
    void clearResults() {
        setResults(std::nullopt, std::nullopt);
        executedAt.reset();
    }

    // Whether the code is a pip command (its first word is "pip" or "!pip").
    static bool isPipCommand(const QString& code);
    // The package word of "pip install <package>" (or "!pip install <package>"); none otherwise.
    static std::optional<QString> extractPackageName(const QString& code);
};

using CodeCellPtr = std::shared_ptr<CodeCell>;

// The end of one run, as the editor broadcasts it: the cell's position (-1 for code run without a cell) and
// its error, none when the run succeeded.
struct ExecutionResult {
    int cellIndex = -1;
    std::optional<QString> error;
};

// The editor's broadcast of run ends: every listener connected at the time an end is raised gets it; ends
// raised while nobody listens are lost. It goes with the editor.
class ExecutionResultStream : public QObject {
    Q_OBJECT
signals:
    void raised(const app::ExecutionResult& result);
};

}  // namespace app
