/*
 * Runs a scenario's custom script nodes one after another as a coroutine on the screen's thread.
 * executeScripts() passes its gates (no other run, a working interpreter, a non-empty scenario,
 * consent for hidden code), orders the nodes, and awaits executeCustomScript() for each; that
 * sends every non-blank cell to a detached process, to pip or to the shared Python session. Cell
 * results flow back as a list and become the entries that the results dialog shows. The screen can
 * close during any await, so the code after one checks a guarded pointer before it touches a
 * member.
 */
#include "app/features/automation/views/new_scenario_screen/scenario_runner.h"

#include <QSet>
#include <QWidget>

#include "app/common/console.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/services/cell_run_rules.h"
#include "app/features/automation/services/detached_execution.h"
#include "app/features/automation/services/pip_command.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/python_variables_overlay.h"
#include "app/features/automation/views/unified_script_preview_dialog.h"
#include "platform/async/await.h"
#include "platform/async/delay.h"
#include "platform/python/logged_lines.h"
#include "platform/python/process_registry.h"

namespace app {

namespace {

// Characters of a cell's output and of its error that the console shows.
constexpr qsizetype kLoggedResult = 2000;

// Cells holding only white space do not count, which matches executeCustomScript(), where they are
// skipped. A node without runnable code therefore needs no consent.
bool hasCode(const ScriptNode& node) {
    for (const QString& cell : node.customScriptCells)
        if (!cell.trimmed().isEmpty()) return true;
    return false;
}

// Rethrows the stored exception to get at its type. Anything not derived from std::exception still
// yields a text, so the callers always have something to show.
QString errorText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

QList<HiddenCodeNode> hiddenCodeNodes(const QList<ScriptNodePtr>& nodes, const std::optional<QString>& viewer,
                                      const QHash<QString, QString>& templateCreators) {
    QList<HiddenCodeNode> hidden;
    for (const ScriptNodePtr& node : nodes) {
        if (!node->isCustomScript || !hasCode(*node)) continue;
        // Works on a separate data object, so replacing the owner below affects the permission
        // check and the name shown, not the node.
        UnifiedScriptData data = UnifiedScriptData::fromScriptNode(*node);
        const auto creator = templateCreators.constFind(node->id);
        // A template's nodes claim owners the template's creator wrote: only the creator answers for them.
        if (creator != templateCreators.constEnd() && *creator != viewer) data.userId = *creator;
        if (data.canViewCode(viewer)) continue;
        // A node without an owner id is still listed, under a placeholder name, rather than left
        // out of the question.
        hidden.append({node, data.userId.value_or(QStringLiteral("알 수 없음"))});
    }
    return hidden;
}

QList<ScriptNodePtr> getExecutionOrderedScripts(const ScriptNodePtr& root) {
    const QList<ScriptNodePtr> list = root->children;
    QList<ScriptNodePtr> order = ScriptNode::calculateExecutionOrder(list);
    // Membership goes by node object, not by id, so two nodes sharing an id are told apart. If the
    // children are A, B, C and the link order gives B, A, then C is appended and the result is B,
    // A, C. Every child thus appears in the result even when links are broken.
    QSet<const ScriptNode*> held;
    for (const ScriptNodePtr& node : order) held.insert(node.get());
    for (const ScriptNodePtr& node : list)
        if (!held.contains(node.get())) order.append(node);

    printLine(QStringLiteral("=== Execution Order ==="));
    printLine(QStringLiteral("Total nodes: %1").arg(order.size()));
    QStringList names;
    for (const ScriptNodePtr& node : order)
        names.append(node->name + u'(' +
                     (node->isCustomScript ? QStringLiteral("Custom") : QStringLiteral("Script")) + u')');
    printLine(QStringLiteral("Order: ") + names.join(QStringLiteral(" -> ")));
    for (const ScriptNodePtr& node : order)
        if (!node->nextNodeIds.isEmpty())
            printLine(node->name + QStringLiteral(" connects to: ") +
                      node->nextNodeIds.join(QStringLiteral(", ")));
    printLine(QStringLiteral("====================="));
    return order;
}

PythonExecutionMode inferExecutionModeForCode(const QString& code) {
    return isGraphicalWorkload(code) ? PythonExecutionMode::Subprocess : PythonExecutionMode::Inline;
}

ScenarioRunner::ScenarioRunner(QWidget* host, GlobalPythonSession* session,
                               PythonVariablesController* variables)
    : QObject(host), host_(host), session_(session), variables_(variables) {}

// True only if a path is set and "--version" ends normally with exit code 0. The path is copied to
// a local, and nothing after the await reads a member, so the check itself can finish even if the
// runner is destroyed meanwhile.
QCoro::Task<bool> ScenarioRunner::isPythonInstalled() {
    if (!pythonPath_) co_return false;
    const QString path = *pythonPath_;
    norv::python::ChildLaunch launch;
    launch.program = path;
    launch.arguments = {QStringLiteral("--version")};
    try {
        auto running = norv::python::runToCompletion(launch);
        const norv::python::CompletedRun run = co_await running;
        printLine(QStringLiteral("Python path: ") + path);
        printLine(QStringLiteral("Python version check result: ") + QString::fromUtf8(run.standardOutput));
        co_return !run.crashed && run.exitCode == 0;
    } catch (const std::exception& error) {
        // A launch that throws counts as not installed; the reason goes to the console and the
        // caller sees a plain false.
        printLine(QStringLiteral("Error checking Python installation: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// `root` is taken by value so that the coroutine frame shares ownership of the tree for as long as
// the run is suspended. The order of the gates matters: the old results are cleared only after the
// interpreter and empty-scenario checks, so a run refused by those leaves them in place.
QCoro::Task<> ScenarioRunner::executeScripts(ScriptNodePtr root) {
    if (!host_) co_return;
    if (running_) {
        printLine(QStringLiteral("Run refused: a scenario run is in progress"));
        co_return;
    }
    // Turns null when the runner is destroyed. The coroutine frame can outlive the runner, so
    // `this` may be used after an await only once this has been checked.
    QPointer<ScenarioRunner> self(this);
    // Set before the first await, so a second press that arrives while this run is suspended meets
    // the refusal above.
    running_ = true;
    emit changed();
    // Clears the flag however the run ends, unless the screen (and this runner) went with it.
    struct Finish {
        QPointer<ScenarioRunner> runner;
        // Runs on every co_return below as well as at the normal end, so no exit path has to reset
        // the flag itself.
        ~Finish() {
            if (!runner) return;
            runner->running_ = false;
            emit runner->changed();
        }
    } finish{self};

    auto checking = isPythonInstalled();
    const bool installed = co_await checking;
    if (!self || !host_) co_return;
    if (!installed) {
        showSnackBar(host_, QStringLiteral("Python is not installed..."), true);
        co_return;
    }
    if (root->children.isEmpty()) {
        showSnackBar(host_, QStringLiteral("실행할 스크립트를 선택해주세요."), theme::color::orange);
        co_return;
    }
    std::exception_ptr failure;
    try {
        results_.clear();
        emit changed();
        const QList<ScriptNodePtr> nodes = getExecutionOrderedScripts(root);
        // Consent is asked once for the whole list, before the first cell runs, so a refusal means
        // that nothing was executed. If the screen closed while the question was open, the check
        // at the top of the loop ends the run.
        auto asking = askConsent(nodes);
        if (!co_await asking) co_return;
        int failedCells = 0;
        for (const ScriptNodePtr& node : nodes) {
            if (!self || !host_) co_return;
            // Other nodes are part of the printed order but run nothing here and add no entries.
            if (!node->isCustomScript) continue;
            auto executing = executeCustomScript(node);
            const QList<CellResult> cells = co_await executing;
            if (!self || !host_) co_return;
            bool anyError = false;
            for (qsizetype i = 0; i < cells.size(); ++i) {
                // A node "Load" with two cells yields the entries "Load - Cell 1", "Load - Cell 2"
                // and "Load - Summary". The numbers come from list positions, which is why
                // executeCustomScript() must return one result per cell, blank ones included.
                results_.append(
                    {node->name + QStringLiteral(" - Cell %1").arg(i + 1), cells[i].output, cells[i].error});
                // A non-empty error text is the sole sign of a failed cell; there is no separate
                // flag.
                if (!cells[i].error.isEmpty()) {
                    anyError = true;
                    ++failedCells;
                }
            }
            results_.append(
                {node->name + QStringLiteral(" - Summary"),
                 QStringLiteral("Executed %1 cells successfully").arg(cells.size()),
                 anyError ? QStringLiteral("Some cells had errors - check individual cell results above")
                          : QString()});
            // Set after each node, not at the end, so the results so far can be opened while later
            // nodes run, and they stay available if a later node throws.
            resultsAvailable_ = true;
            emit changed();
        }
        printLine(QStringLiteral("🚀 Execute completed: Python session active: ") +
                  (session_->isReady() ? QStringLiteral("true") : QStringLiteral("false")));
        emit changed();
        if (variables_) {
            // Kept: the timer stops when its handle goes.
            PythonVariablesController* variables = variables_;
            variablesRefresh_ = norv::Timer::singleShot(kCellPause, [self, variables] {
                if (self) variables->refreshVariables();
            });
        }
        // Success is claimed only when no cell failed.
        if (failedCells == 0)
            showSnackBar(host_, QStringLiteral("모든 스크립트가 성공적으로 실행되었습니다."),
                         theme::color::green);
        else
            showSnackBar(host_,
                         QStringLiteral("스크립트 실행이 끝났습니다. 실패한 셀: %1개").arg(failedCells),
                         theme::color::orange);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached by failures outside a single cell, such as a session that does not start. Errors
    // inside a cell are stored as that cell's result and do not come here.
    if (failure && self && host_)
        showSnackBar(host_, QStringLiteral("스크립트 실행 중 오류가 발생했습니다: ") + errorText(failure),
                     true);
}

QCoro::Task<bool> ScenarioRunner::askConsent(QList<ScriptNodePtr> nodes) {
    const QList<HiddenCodeNode> hidden = hiddenCodeNodes(nodes, currentUserId(), templateCreators_);
    if (hidden.isEmpty()) co_return true;
    // The dialog belongs to the host and deletes itself on closing, so it needs no cleanup here.
    auto* dialog = new HiddenCodeConsentDialog(hidden, host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answering = norv::dialogAnswer(dialog);
    dialog->open();
    const std::optional<int> answer = co_await answering;
    // Both a missing answer and any code other than Accepted stop the run, so closing the question
    // counts as a refusal.
    co_return answer&&* answer == QDialog::Accepted;
}

// Runs the node's cells in order and returns one result for each. A cell that fails is recorded
// and the next one still runs; a failure to start the session ends the whole node and is rethrown
// to the caller. If the runner is destroyed midway, the results gathered so far are returned and
// no member is touched.
QCoro::Task<QList<CellResult>> ScenarioRunner::executeCustomScript(ScriptNodePtr node) {
    QList<CellResult> results;
    QPointer<ScenarioRunner> self(this);
    const qsizetype n = node->customScriptCells.size();
    std::exception_ptr outer;
    try {
        auto starting = session_->start();
        co_await starting;
        if (!self) co_return results;
        printLine(QStringLiteral("🐍 Custom script - Python session started: ") +
                  (session_->isReady() ? QStringLiteral("true") : QStringLiteral("false")));
        for (qsizetype i = 0; i < node->customScriptCells.size(); ++i) {
            const QString code = node->customScriptCells[i];
            if (code.trimmed().isEmpty()) {
                // The placeholder keeps result positions equal to cell positions. `continue` also
                // skips the progress window and the pause.
                results.append({QStringLiteral("(빈 셀 - 건너뜀)"), QString()});
                continue;
            }
            // The mode list may be shorter than the cell list; cells past its end run inline.
            const QString modeText = node->customScriptExecutionModes.value(i, QStringLiteral("inline"));
            const bool pip = isPipInstallCommand(code);
            // A pip cell goes to pip whatever its stored mode says. For the others, either the
            // stored mode or the code itself can ask for a detached process, so a cell stored as
            // "inline" is still detached when its code is a graphical workload.
            const bool detached =
                !pip && (modeText == QLatin1String("subprocess") ||
                         inferExecutionModeForCode(code) == PythonExecutionMode::Subprocess);
            const QString label = detached
                                      ? QStringLiteral("Launching (detached) Cell %1/%2...").arg(i + 1).arg(n)
                                      : QStringLiteral("Executing Cell %1/%2...").arg(i + 1).arg(n);
            std::exception_ptr cellFailure;
            try {
                // The bar counts the cell about to run: for cell 1 of 4 it already stands at 0.25,
                // and for the last one it is full.
                showProgress(label, double(i + 1) / double(n));
                emit cellStarted(label);
                // The code and the mode go into one arg() call on purpose. With separate calls, a
                // marker such as "%3" inside the cell's code would be taken for a placeholder and
                // replaced.
                printLine(QStringLiteral("Executing Cell %1: %2... (mode: %3)")
                              .arg(i + 1)
                              .arg(code.left(50),
                                   detached ? QStringLiteral("detached") : QStringLiteral("inline")));
                CellResult result;
                // The three routes report in different types; each is reduced to the same pair of
                // texts, with an absent error becoming an empty one, which the caller reads as
                // success.
                if (detached) {
                    auto launching = launchDetachedProcessCell(code);
                    const DetachedOutcome outcome = co_await launching;
                    result = {outcome.output, outcome.error.value_or(QString())};
                } else if (pip) {
                    auto installing = runPipCommand(code, PipWords::WhiteSpaceRuns);
                    const PipCommandOutcome outcome = co_await installing;
                    result = {outcome.output.value_or(QString()), outcome.error.value_or(QString())};
                } else {
                    auto executing = session_->execute(code);
                    const norv::python::SessionResult outcome = co_await executing;
                    result = {outcome.output, outcome.error};
                }
                if (!self) co_return results;
                // A result can hold megabytes: the console gets its beginning.
                printLine(QStringLiteral("Cell %1 Output: ").arg(i + 1) +
                          (result.output.isEmpty() ? QStringLiteral("(no output)")
                                                   : norv::python::headForLog(result.output, kLoggedResult)));
                printLine(QStringLiteral("Cell %1 Error: ").arg(i + 1) +
                          (result.error.isEmpty() ? QStringLiteral("(no error)")
                                                  : norv::python::headForLog(result.error, kLoggedResult)));
                // Replaced only after logging, so the console says "(no output)" while the results
                // dialog gets its own wording.
                if (result.output.isEmpty()) result.output = QStringLiteral("(실행 완료 - 출력 없음)");
                results.append(result);
            } catch (...) {
                // The exception is kept and handled below, outside the handler. This way a failed
                // cell also passes the runner check and the pause, and C++ allows no co_await
                // inside a handler.
                cellFailure = std::current_exception();
            }
            if (!self) co_return results;
            if (cellFailure) {
                const QString text =
                    QStringLiteral("Error executing Cell %1: ").arg(i + 1) + errorText(cellFailure);
                printLine(text);
                results.append({QString(), text});
            }
            // Follows failed cells too, and the progress window stays up during it until the next
            // cell replaces it or the node ends.
            auto pausing = norv::delay(kCellPause);
            co_await pausing;
            if (!self) co_return results;
        }
    } catch (...) {
        outer = std::current_exception();
    }
    if (self) closeProgress();
    // Rethrown only after the progress window is closed. That window is modal and ignores Escape,
    // so leaving it open would block the screen while the caller reports the error.
    if (outer) std::rethrow_exception(outer);
    co_return results;
}

void ScenarioRunner::showProgress(const QString& label, double progress) {
    if (!host_) return;
    // The progress dialog takes its label and value only in its constructor, so each cell gets a
    // new one and the previous one is removed first.
    closeProgress();
    progress_ = new PackageInstallProgress(label, progress, host_);
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    progress_->open();
}

void ScenarioRunner::closeProgress() {
    if (!progress_) return;
    // Hidden and deleted directly because the dialog's reject() does nothing, so an ordinary close
    // request would be ignored. Clearing the pointer makes a second call harmless before the
    // deferred deletion has happened.
    progress_->hide();
    progress_->deleteLater();
    progress_.clear();
}

void ScenarioRunner::clearResults() {
    results_.clear();
    resultsAvailable_ = false;
    emit changed();
}

void ScenarioRunner::showScriptResults() {
    if (!host_) return;
    // The dialog fills its model from the list in its constructor. Emptying results_ through the
    // close button therefore takes no text away from the dialog while it is still closing.
    auto* dialog = new ScriptResultsDialog(results_, host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ScriptResultsDialog::closedByButton, this, &ScenarioRunner::clearResults);
    // Not modal: a press on the screen around it reaches it, and dismisses it.
    dialog->show();
}

}  // namespace app
