// The cell editor's runs: its own session, the run rule (session, package install or process of its own),
// one cell and all cells, stopping, and the ends raised on the result stream.

#include <QDateTime>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/features/automation/services/cell_run_rules.h"
#include "app/features/automation/services/detached_execution.h"
#include "app/features/automation/services/pip_command.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "platform/async/delay.h"

namespace app {

namespace {

QString textOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A result text as a run's end carries it.
std::optional<QString> joined(const std::optional<CodeCell::Text>& text) {
    return text ? std::optional(text->text()) : std::nullopt;
}

}  // namespace

struct CustomScriptEditPanel::StartingRun {
    // The stop button was pressed while the process started.
    bool stopAsked = false;
};

struct CustomScriptEditPanel::DetachedRun {
    CodeCellPtr cell;
    std::shared_ptr<DetachedExecution> execution;
    // "Stopping process..." stands in the cell's error until the next piece of standard error.
    bool stoppingShown = false;
};

// The session.

QCoro::Task<bool> CustomScriptEditPanel::startSession() {
    const std::weak_ptr<int> alive = alive_;
    norv::python::PythonSession* session = session_.get();
    bool ok = false;
    try {
        auto preparing = VirtualEnvironmentManager::instance().getVirtualEnvironment();
        const std::shared_ptr<VirtualEnvironment> environment = co_await preparing;
        auto resolving = environment->getPythonExecutablePath();
        const QString interpreter = co_await resolving;
        if (alive.expired()) co_return false;
        auto starting = session->start(norv::python::SessionLaunch{interpreter, environment->getEnvironment(),
                                                                   environment->directory()});
        ok = co_await starting;
        if (!ok && !alive.expired())
            printLine(QStringLiteral("Failed to start Python session: ") + session->lastStartError());
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Failed to start Python session: ") + textOf(error));
    }
    if (alive.expired()) co_return false;
    isSessionActive_ = ok;
    redraw();
    co_return ok;
}

QCoro::Task<> CustomScriptEditPanel::closeSession() {
    const std::weak_ptr<int> alive = alive_;
    auto closing = session_->close();
    co_await closing;
    if (alive.expired()) co_return;
    isSessionActive_ = false;
}

QCoro::Task<> CustomScriptEditPanel::restartSession(Restart scope) {
    const std::weak_ptr<int> alive = alive_;
    auto closing = closeSession();
    co_await closing;
    if (alive.expired()) co_return;
    if (scope == Restart::Everything) stopAllDetachedRuns();
    auto starting = startSession();
    co_await starting;
    if (alive.expired()) co_return;
    if (scope == Restart::Everything) {
        for (const CodeCellPtr& cell : cells_) cell->clearResults();
        lastError_.reset();
    }
    redraw();
    message(QStringLiteral("Python session restarted. All variables cleared."), theme::size::snackBarDuration,
            theme::color::green);
}

QCoro::Task<> CustomScriptEditPanel::runInSession(CodeCellPtr cell) {
    if (!session_->hasProcess() || !isSessionActive_)
        throw std::runtime_error("Python session is not active");
    auto running = session_->execute(cell->code);
    const norv::python::SessionResult result = co_await running;
    if (!result.error.isEmpty()) {
        // The error box shows what the code printed before its error, then the error with its traceback.
        if (result.output.isEmpty()) {
            cell->setResults(std::nullopt, result.error);
        } else {
            const QString before = result.output.endsWith(u'\n') ? result.output : result.output + u'\n';
            cell->setResults(result.output, before + result.error);
        }
    } else
        cell->setResults(result.output.isEmpty() ? QStringLiteral("(실행 완료 - 출력 없음)") : result.output,
                         std::nullopt);
}

QCoro::Task<> CustomScriptEditPanel::runPip(CodeCellPtr cell) {
    auto installing = runPipCommand(cell->code);
    const PipCommandOutcome outcome = co_await installing;
    // A command without a package leaves the output as it was.
    std::optional<CodeCell::Text> output = cell->output;
    if (outcome.output)
        output = *outcome.output;
    else if (!outcome.error)
        output.reset();
    cell->setResults(std::move(output), outcome.error);
}

// One cell, all cells.

QCoro::Task<> CustomScriptEditPanel::runCell(int index) {
    if (index < 0 || index >= cells_.size()) co_return;
    const std::weak_ptr<int> alive = alive_;
    const CodeCellPtr cell = cells_[index];
    const bool pip = isPipCommand(cell->code);
    const bool detached =
        !pip && (cell->executionMode == PythonExecutionMode::Subprocess || isGraphicalWorkload(cell->code));
    if (detached) {
        // A cell that names a graphical toolkit stays a process from now on (and is saved so).
        cell->executionMode = PythonExecutionMode::Subprocess;
        cell->setResults(std::nullopt, std::nullopt);
        cell->isRunning = true;
        redraw();
        auto starting = startDetachedRun(index);
        co_await starting;
        co_return;
    }
    if (!isSessionActive_) {
        auto starting = startSession();
        co_await starting;
        if (alive.expired()) co_return;
        if (!isSessionActive_) {
            const QString text = QStringLiteral("Failed to start Python session.");
            cell->setResults(cell->output, text);
            cell->isRunning = false;
            lastError_ = text;
            redraw();
            co_return;
        }
    }
    cell->setResults(std::nullopt, std::nullopt);
    cell->isRunning = true;
    redraw();
    const quint64 stops = cell->inlineStops;
    std::optional<QString> failure;
    try {
        if (pip) {
            auto installing = runPip(cell);
            co_await installing;
        } else {
            auto running = runInSession(cell);
            co_await running;
        }
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (alive.expired()) co_return;
    if (cell->inlineStops != stops) {
        // Stopped by the user: the cell keeps what the stop wrote (until the restart clears it).
        raise(index, QStringLiteral("Execution stopped by user"));
        co_return;
    }
    cell->isRunning = false;
    if (failure) {
        const QString text = QStringLiteral("Execution error: ") + *failure;
        cell->setResults(cell->output, text);
        lastError_ = text;
        redraw();
        raise(index, text);
        co_return;
    }
    cell->executedAt = QDateTime::currentDateTime();
    if (cell->error) lastError_ = cell->error;
    redraw();
    raise(index, joined(cell->error));
}

QCoro::Task<> CustomScriptEditPanel::runAllCells() {
    const std::weak_ptr<int> alive = alive_;
    bool stillRunning = false;
    int failed = 0;
    for (int i = 0; i < cells_.size(); ++i) {
        const CodeCellPtr cell = cells_[i];
        if (cell->code.trimmed().isEmpty()) continue;
        auto running = runCell(i);
        co_await running;
        if (alive.expired()) co_return;
        if (cell->isRunning &&
            (cell->executionMode == PythonExecutionMode::Subprocess || hasDetachedRun(cell)))
            stillRunning = true;
        else if (cell->error)
            ++failed;
        auto pausing = norv::delay(kRunAllPause);
        co_await pausing;
        if (alive.expired()) co_return;
    }
    // Success is claimed only when no cell failed.
    if (failed > 0)
        message(QStringLiteral("Run All finished: %1 cell(s) failed.").arg(failed),
                theme::size::snackBarDuration, theme::color::orange);
    else if (stillRunning)
        message(QStringLiteral("Some cells are still running in detached mode."),
                theme::size::snackBarDuration, theme::color::orange);
    else
        message(QStringLiteral("All cells executed successfully!"), theme::size::snackBarDuration,
                theme::color::green);
}

void CustomScriptEditPanel::stopInlineRun(int index) {
    if (index < 0 || index >= cells_.size()) return;
    const CodeCellPtr cell = cells_[index];
    if (!cell->isRunning) return;
    ++cell->inlineStops;
    const QString text = QStringLiteral("Execution stopped by user");
    cell->isRunning = false;
    cell->setResults(std::nullopt, text);
    lastError_ = text;
    redraw();
    // What the other cells show stays; only the session's variables go with it.
    restartSession(Restart::SessionOnly);
    message(QStringLiteral("Execution stopped. Python session restarted."), std::chrono::seconds(2),
            theme::color::orange);
}

QCoro::Task<QString> CustomScriptEditPanel::onExecuteCode(QString code) {
    const std::weak_ptr<int> alive = alive_;
    const auto cell = std::make_shared<CodeCell>(code);
    std::optional<QString> failure;
    try {
        if (isPipCommand(code)) {
            auto installing = runPip(cell);
            co_await installing;
        } else {
            auto running = runInSession(cell);
            co_await running;
        }
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (alive.expired())
        co_return failure ? QStringLiteral("Error: ") + *failure
                          : (cell->output ? cell->output->text() : QString());
    if (failure) {
        lastError_ = *failure;
        raise(-1, *failure);
        co_return QStringLiteral("Error: ") + *failure;
    }
    const std::optional<QString> error = joined(cell->error);
    raise(-1, error);
    if (error) {
        lastError_ = cell->error;
        co_return QStringLiteral("Error: ") + *error;
    }
    co_return cell->output ? cell->output->text() : QStringLiteral("Executed successfully");
}

// Detached runs.

QCoro::Task<> CustomScriptEditPanel::startDetachedRun(int index) {
    if (index < 0 || index >= cells_.size()) co_return;
    const std::weak_ptr<int> alive = alive_;
    const CodeCellPtr cell = cells_[index];
    // The earlier run ends unseen: the new run's output takes the cell.
    if (hasDetachedRun(cell)) stopDetachedRun(cell, false);
    const CodeCell* key = cell.get();
    // So does one still starting: this start takes its place, and it is stopped once its process is up.
    const auto starting = std::make_shared<StartingRun>();
    startingDetached_.insert(key, starting);
    // Its stop button is the process's from now on.
    redraw();
    std::shared_ptr<DetachedExecution> execution;
    try {
        auto launching = DetachedExecution::start(cell->code);
        execution = co_await launching;
    } catch (const std::exception& error) {
        if (alive.expired() || startingDetached_.value(key) != starting) co_return;
        startingDetached_.remove(key);
        const QString text = QStringLiteral("Failed to start detached process: ") + textOf(error);
        cell->isRunning = false;
        cell->setResults(std::nullopt, text);
        lastError_ = text;
        redraw();
        raise(index, text);
        co_return;
    }
    if (alive.expired() || startingDetached_.value(key) != starting) {
        // The panel went while the process started, or a later start took the cell: it goes.
        execution->stop();
        co_return;
    }
    startingDetached_.remove(key);
    const auto run = std::make_shared<DetachedRun>(DetachedRun{cell, execution, false});
    connect(execution.get(), &DetachedExecution::stdoutAppended, this,
            [this, run](const QString& piece) { onDetachedPiece(run->cell, run, false, piece); });
    connect(execution.get(), &DetachedExecution::stderrAppended, this,
            [this, run](const QString& piece) { onDetachedPiece(run->cell, run, true, piece); });
    detachedExecutions_[key] = run;
    watchDetachedEnd(cell, run);
    // Stopped while it started: it ends as any stopped run does.
    if (starting->stopAsked) stopDetachedRun(cell);
    redraw();
}

void CustomScriptEditPanel::onDetachedPiece(const CodeCellPtr& cell, const std::shared_ptr<DetachedRun>& run,
                                            bool standardError, const QString& piece) {
    const auto entry = detachedExecutions_.find(cell.get());
    if (entry == detachedExecutions_.end() || entry->second != run) return;
    const CodeCell::Text& buffer =
        standardError ? run->execution->stderrBuffer() : run->execution->stdoutBuffer();
    std::optional<CodeCell::Text>& text = standardError ? cell->error : cell->output;
    // In step: the cell held the buffer up to this piece, so the piece is appended (to the cell's own copy
    // and to the view), never the whole text set anew. Out of step (after "Stopping process..."), the cell
    // takes the buffer's chunks, shared, and the view is drawn anew from them.
    const bool inStep = !(standardError && run->stoppingShown) &&
                        (text ? text->size() + piece.size() == buffer.size() : piece.size() == buffer.size());
    if (standardError) run->stoppingShown = false;
    if (inStep) {
        if (text)
            text->append(piece);
        else if (!buffer.isEmpty())
            text = CodeCell::Text(piece);
    } else {
        text = buffer.isEmpty() ? std::nullopt : std::optional(buffer);
        ++cell->resultsRevision;
    }
    const int index = indexOf(cell);
    if (index < 0) return;
    CodeCellCard* shown = card(index);
    if (!shown) return;
    if (standardError)
        shown->streamError(piece, inStep);
    else
        shown->streamOutput(piece, inStep);
}

QCoro::Task<> CustomScriptEditPanel::watchDetachedEnd(CodeCellPtr cell, std::shared_ptr<DetachedRun> run) {
    const std::weak_ptr<int> alive = alive_;
    // Its own reference: the run lives until its end is handled, also after the panel has gone.
    const std::shared_ptr<DetachedExecution> execution = run->execution;
    auto ending = execution->outcome();
    const DetachedEnd outcome = co_await ending;
    if (alive.expired()) co_return;
    const auto entry = detachedExecutions_.find(cell.get());
    if (entry == detachedExecutions_.end() || entry->second != run) co_return;
    detachedExecutions_.erase(entry);
    const int index = indexOf(cell);
    if (index < 0) co_return;
    cell->isRunning = false;
    cell->executedAt = QDateTime::currentDateTime();
    cell->setResults(outcome.output, outcome.error);
    if (outcome.error) lastError_ = outcome.error;
    redraw();
    raise(index, joined(outcome.error));
}

void CustomScriptEditPanel::stopDetachedRun(const CodeCellPtr& cell, bool showStopping) {
    const auto starting = startingDetached_.find(cell.get());
    if (starting != startingDetached_.end()) {
        (*starting)->stopAsked = true;
        if (alive_ && showStopping) {
            cell->setResults(cell->output, QStringLiteral("Stopping process..."));
            redraw();
        }
        return;
    }
    const auto entry = detachedExecutions_.find(cell.get());
    if (entry == detachedExecutions_.end()) return;
    const std::shared_ptr<DetachedRun> run = entry->second;
    if (alive_ && showStopping) {
        cell->setResults(cell->output, QStringLiteral("Stopping process..."));
        run->stoppingShown = true;
        redraw();
    }
    run->execution->stop();
}

qint64 CustomScriptEditPanel::detachedPid(const CodeCellPtr& cell) const {
    const auto entry = detachedExecutions_.find(cell.get());
    return entry == detachedExecutions_.end() ? 0 : entry->second->execution->pid();
}

void CustomScriptEditPanel::stopAllDetachedRuns() {
    std::vector<CodeCellPtr> running;
    for (const auto& [key, run] : detachedExecutions_) running.push_back(run->cell);
    for (const CodeCellPtr& cell : running) stopDetachedRun(cell);
}

}  // namespace app
